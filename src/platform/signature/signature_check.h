// SPDX-License-Identifier: MIT
// The code-signature check that the window runs before it starts a
// downloaded file. One implementation per platform; the window gets it from
// its constructor, so tests can hand in their own.
#pragma once

#include <memory>
#include <string>

#include "routines/authenticode/verdict.h"

namespace tzl
{

struct SignatureResult {
    bool ok = false;
    authenticode::Verdict verdict = authenticode::Verdict::CannotRead;
    // One English sentence naming the reason, fit to show to the user.
    std::string message;
    // The signer's name where one is known, also when it is refused.
    std::string signer;
};

class SignatureCheck
{
public:
    virtual ~SignatureCheck() = default;
    // Verifies the file at path; never throws for a bad or missing file.
    virtual SignatureResult check(const std::string &path) = 0;
};

// The platform's check with the trust settings of this build: the system's
// own verifier on Windows, the OpenSSL-based verifier elsewhere.
std::unique_ptr<SignatureCheck> makePlatformSignatureCheck();

} // namespace tzl
