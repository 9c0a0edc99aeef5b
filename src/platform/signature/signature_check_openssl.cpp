// SPDX-License-Identifier: MIT
// The signature check on systems without a native Authenticode verifier:
// the OpenSSL-based verifier with the anchors compiled into this build.
#ifdef _WIN32
#error "signature_check_openssl.cpp is for systems other than Windows; use signature_check_win.cpp"
#endif

#include <exception>

#include "platform/signature/platform_signature_check.h"
#include "platform/signature/signature_anchors.h"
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
    SignatureResult check(const std::string &path) override
    {
        SignatureResult result;
        try {
            authenticode::VerifyOptions options;
            options.signingAnchors = anchorsOf(build::SigningAnchorsPem);
            options.timestampAnchors = anchorsOf(build::TimestampAnchorsPem);
            options.expectedPublisher = std::string(build::ExpectedPublisher);
            const authenticode::VerifyResult verdict = authenticode::verifyFile(path, options);
            result.ok = verdict.ok();
            result.verdict = verdict.verdict;
            result.message = verdict.message;
            result.signer = verdict.signer;
        } catch (const std::exception &e) {
            // Only a broken compiled-in bundle or a lack of memory lands here;
            // either way the file is not started.
            result.ok = false;
            result.verdict = authenticode::Verdict::Untrusted;
            result.message = std::string("The signature cannot be checked: ") + e.what() + ".";
        }
        return result;
    }
};

} // namespace

std::unique_ptr<launch::SignatureCheck> makePlatformSignatureCheck()
{
    return std::make_unique<OpenSslSignatureCheck>();
}

} // namespace tzl::platform
