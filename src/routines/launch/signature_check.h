// SPDX-License-Identifier: MIT
// The code-signature check that runs before a downloaded file is started.
// The platform layer implements it (the system's verifier on Windows, the
// portable verifier elsewhere); the window gets it from its constructor, so
// tests can hand in their own.
#pragma once

#include <string>

#include "routines/authenticode/verdict.h"

namespace tzl::launch
{

struct SignatureResult {
    bool ok = false;
    authenticode::Verdict verdict = authenticode::Verdict::CannotRead;
    // One English sentence naming the reason, fit to show to the user;
    // UTF-8, as it may quote the signer's name.
    std::string message;
    // The signer's name where one is known, also when it is refused; UTF-8
    // on every system.
    std::string signer;
};

class SignatureCheck
{
public:
    virtual ~SignatureCheck() = default;
    // Verifies the file at path (UTF-8); never throws for a
    // bad or missing file.
    virtual SignatureResult check(const std::string &path) = 0;
};

} // namespace tzl::launch
