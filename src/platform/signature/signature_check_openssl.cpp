// SPDX-License-Identifier: MIT
// The signature check on systems without a native Authenticode verifier:
// the OpenSSL-based verifier with the trust it is handed.
#ifdef _WIN32
#error "signature_check_openssl.cpp is for systems other than Windows; use signature_check_win.cpp"
#endif

#include <exception>
#include <utility>

#include "platform/signature/platform_signature_check.h"
#include "routines/authenticode/authenticode.h"

namespace tzl::platform
{

namespace
{

using launch::SignatureCheck;
using launch::SignatureResult;

authenticode::TrustAnchors anchorsOf(std::string_view pem)
{
    return pem.empty() ? authenticode::TrustAnchors::systemStore()
                       : authenticode::TrustAnchors::fromPem(pem);
}

class OpenSslSignatureCheck final : public SignatureCheck
{
public:
    explicit OpenSslSignatureCheck(SigningTrust trust) : trust_(std::move(trust)) {}

    SignatureResult check(const std::string &path) override
    {
        SignatureResult result;
        try {
            authenticode::VerifyOptions options;
            options.signingAnchors = anchorsOf(trust_.signingAnchorsPem);
            options.timestampAnchors = anchorsOf(trust_.timestampAnchorsPem);
            options.expectedPublisher = trust_.expectedPublisher;
            const authenticode::VerifyResult verdict = authenticode::verifyFile(path, options);
            result.ok = verdict.ok();
            result.verdict = verdict.verdict;
            result.message = verdict.message;
            result.signer = verdict.signer;
        } catch (const std::exception &e) {
            // Only a broken anchor bundle or a lack of memory lands here;
            // either way the file is not started.
            result.ok = false;
            result.verdict = authenticode::Verdict::Untrusted;
            result.message = std::string("The signature cannot be checked: ") + e.what() + ".";
        }
        return result;
    }

private:
    SigningTrust trust_;
};

} // namespace

std::unique_ptr<launch::SignatureCheck> makePlatformSignatureCheck(SigningTrust trust)
{
    return std::make_unique<OpenSslSignatureCheck>(std::move(trust));
}

} // namespace tzl::platform
