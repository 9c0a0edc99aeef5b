// SPDX-License-Identifier: MIT
// The code-signature check that runs before a downloaded file is started.
// The platform layer implements it (the system's verifier on Windows, the
// portable verifier elsewhere); the window gets it from its constructor, so
// tests can hand in their own.
#pragma once

#include <memory>
#include <string>

#include "routines/authenticode/verdict.h"

namespace tzl::launch
{

// The file as it was checked, held from the check until the start: while
// it lives no other program can change, replace or remove the file
// (Windows: it stays open, sharing neither writing nor deletion).
class CheckedFile
{
public:
    virtual ~CheckedFile() = default;
    // Whether the path still leads to the very file that was checked, as
    // it was then.
    virtual bool unchanged() const = 0;
};

struct SignatureResult {
    bool ok = false;
    authenticode::Verdict verdict = authenticode::Verdict::CannotRead;
    // One English sentence naming the reason, fit to show to the user;
    // UTF-8, as it may quote the signer's name.
    std::string message;
    // The signer's name where one is known, also when it is refused; UTF-8
    // on every system.
    std::string signer;
    // The file held as it was checked, when it passed; null where the
    // system needs no hold (a file in a folder that only the user can
    // write).
    std::shared_ptr<CheckedFile> held;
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
