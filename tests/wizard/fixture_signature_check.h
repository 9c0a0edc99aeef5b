// SPDX-License-Identifier: MIT
// The portable signature verifier over the signed fixtures: it trusts the
// fixtures' test CAs at a fixed time inside their validity. Built where the
// portable verifier is (not on Windows, whose verifier is the system's).
#pragma once

#include "routines/authenticode/authenticode.h"
#include "routines/launch/signature_check.h"
#include "wizard/test_files.h"

#include <string>
#include <vector>

namespace tzl::test
{

// A file of the signed fixtures, as its bytes ("" when there is none).
inline std::string signingFixture(const std::string &name)
{
    return fileBytes(std::string(TZL_SIGNING_FIXTURES) + "/" + name);
}

class FixtureSignatureCheck : public launch::SignatureCheck
{
public:
    launch::SignatureResult check(const std::string &path) override
    {
        checked.push_back(path);
        authenticode::VerifyOptions options;
        options.signingAnchors =
            authenticode::TrustAnchors::fromPem(signingFixture("certs/root-ca.pem"));
        options.timestampAnchors =
            authenticode::TrustAnchors::fromPem(signingFixture("certs/timestamp-ca.pem"));
        options.now = 1780272000; // 2026-06-01, inside the fixtures' validity
        const authenticode::VerifyResult r = authenticode::verifyFile(path, options);
        return {r.ok(), r.verdict, r.message, r.signer, nullptr};
    }

    std::vector<std::string> checked;
};

} // namespace tzl::test
