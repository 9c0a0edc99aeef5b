// SPDX-License-Identifier: MIT
// The fixture images of tests/fixtures/authenticode (make_fixtures.sh)
// whose verdict no trust setting changes, so that every signature verifier
// must give it: sound signatures under the fixtures' root, images without a
// signature or changed after signing, and images that break a rule of the
// format, which each verifier checks before any trust comes in.
#pragma once

#include "routines/authenticode/verdict.h"

namespace tzl::test
{

struct FixtureVerdict {
    const char *name;
    const char *file; // below the fixtures' folder
    authenticode::Verdict verdict;
    const char *reason; // a part of the message that names the reason
};

inline constexpr const char *SignatureIsValid = "signature is valid";

inline constexpr FixtureVerdict fixtureVerdicts[] = {
    // Sound signatures.
    {"SignedPe32", "signed-pe32.exe", authenticode::Verdict::Ok, SignatureIsValid},
    {"SignedPe32Plus", "signed-pe32plus.exe", authenticode::Verdict::Ok, SignatureIsValid},
    {"SignedSha384", "signed-sha384.exe", authenticode::Verdict::Ok, SignatureIsValid},
    {"SignedSha512", "signed-sha512.exe", authenticode::Verdict::Ok, SignatureIsValid},
    {"ChecksumFieldIsNotHashed", "checksum-changed.exe", authenticode::Verdict::Ok,
     SignatureIsValid},

    {"Unsigned", "unsigned.exe", authenticode::Verdict::NotSigned, "no digital signature"},
    {"CodeByteChanged", "code-byte-changed.exe", authenticode::Verdict::DigestMismatch,
     "changed after"},
    {"DosStubByteChanged", "stub-byte-changed.exe", authenticode::Verdict::DigestMismatch,
     "changed after"},

    // The certificate table.
    {"DataAppended", "appended.exe", authenticode::Verdict::Malformed,
     "data follows the certificate table"},
    {"JunkInsideEntry", "entry-junk.exe", authenticode::Verdict::Malformed,
     "data follows the signature inside"},
    {"NonZeroPadding", "padding-nonzero.exe", authenticode::Verdict::Malformed, "padding"},
    {"TwoEntries", "two-entries.exe", authenticode::Verdict::Malformed, "more than one entry"},
    {"DirectoryOverflows32Bits", "dir-overflow.exe", authenticode::Verdict::Malformed,
     "outside the file"},
    {"DirectoryOverlapsHeaders", "dir-overlaps-headers.exe", authenticode::Verdict::Malformed,
     "overlaps the headers"},

    // The headers.
    {"HugeSizeOfHeaders", "huge-size-of-headers.exe", authenticode::Verdict::Malformed,
     "SizeOfHeaders"},
    {"Truncated", "truncated.exe", authenticode::Verdict::Malformed, "outside the file"},
    {"EmptyFile", "empty.exe", authenticode::Verdict::Malformed, "too short"},
    {"NotAnExecutable", "certs/root-ca.pem", authenticode::Verdict::Malformed, "MZ"},

    {"MissingFile", "no-such-file.exe", authenticode::Verdict::CannotRead, "cannot be read"},
};

} // namespace tzl::test
