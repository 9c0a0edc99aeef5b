// SPDX-License-Identifier: MIT
// The outcome of a code-signature check. Shared by the portable verifier and
// the platform checks, so it names no cryptographic library.
#pragma once

#include <string_view>

namespace tzl::authenticode
{

enum class Verdict {
    Ok,                // signed, unchanged, by a trusted code-signing certificate
    NotSigned,         // a well-formed image that carries no signature
    Malformed,         // the image or its signature area breaks the format rules
    DigestMismatch,    // the image was changed after it was signed
    BadSignature,      // the signature itself does not verify
    Untrusted,         // the signer's chain does not end at a trusted anchor at the time used
    WrongUsage,        // the signer's certificate is not meant for code signing
    WeakAlgorithm,     // a digest other than SHA-256, SHA-384 or SHA-512
    CannotRead,        // the file could not be opened or read
    PublisherMismatch, // trusted, but not signed by the expected publisher
};

// A short English name of the verdict ("digest mismatch").
std::string_view verdictName(Verdict verdict);

} // namespace tzl::authenticode
