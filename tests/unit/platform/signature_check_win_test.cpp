// SPDX-License-Identifier: MIT
// The signature check on Windows against the fixtures of the OpenSSL
// verifier's tests (tests/fixtures/authenticode): the system's verifier
// (WinVerifyTrust) with this program's format rules before it and its
// anchor and publisher rules after it.
//
// The fixtures are signed under a test root; the wine fixture makes that
// root trusted in the test prefix, and the look-alike root of the same
// names too, so that the system trusts both chains and only this
// program's own anchor rule tells them apart. A build compiles its anchors
// and publisher in, so each set of rules is a program of its own, with its
// own copy of the check (see CMakeLists.txt):
//
//   TZL_RULES_SYSTEM_ONLY       no anchors, no publisher: the system decides
//   TZL_RULES_OUR_ROOT          anchor: the fixtures' root;
//                               publisher: "Zolvane Test Publisher"
//   TZL_RULES_OTHER_PUBLISHER   anchor: the fixtures' code-signing CA;
//                               publisher: "Someone Else"
//
// Wine 8's WinVerifyTrust checks the format and the digest of a signature
// but makes no trust decision: an expired certificate, one for another
// usage, one under a root that is not trusted, weak hashes (MD5, SHA-1):
// all pass. The rows that meet this say what Windows does and what wine
// does. Weak hashes have no row: whether Windows accepts them depends on
// its version and policy.
#include "platform/signature/platform_signature_check.h"

#include <string>

#include <gtest/gtest.h>

#include "routines/authenticode/verdict.h"
#include "servers/wine.h"

#define TZL_RULES_SYSTEM_ONLY 1
#define TZL_RULES_OUR_ROOT 2
#define TZL_RULES_OTHER_PUBLISHER 3

namespace
{

using tzl::authenticode::Verdict;
using tzl::authenticode::verdictName;

const std::string fixtures = TZL_FIXTURES_DIR;
const std::string publisher = "Zolvane Test Publisher";

struct Case {
    const char *name;
    const char *file;
    Verdict verdict;
    // A part of the message that names the reason.
    const char *reason;
    // Whether the message names the signer (the check found the leaf).
    bool namesSigner = false;
    // Refused by Windows for its trust decision; accepted by wine 8, which
    // makes none.
    bool wineAccepts = false;
};

const char *const valid = "signature is valid";
const char *const notUnderOurs = "not issued under this program's trusted certificates";

#if TZL_SIGNATURE_RULES == TZL_RULES_SYSTEM_ONLY
const Case cases[] = {
    // Sound signatures under the trusted root.
    {"SignedPe32", "signed-pe32.exe", Verdict::Ok, valid, true},
    {"SignedPe32Plus", "signed-pe32plus.exe", Verdict::Ok, valid, true},
    {"SignedSha384", "signed-sha384.exe", Verdict::Ok, valid, true},
    {"SignedSha512", "signed-sha512.exe", Verdict::Ok, valid, true},
    {"ChecksumFieldIsNotHashed", "checksum-changed.exe", Verdict::Ok, valid, true},
    // Without anchors of its own the program goes by the system, which
    // trusts the look-alike root as well.
    {"SameNamesOtherKeysUnderATrustedRoot", "other-keys.exe", Verdict::Ok, valid, true},

    {"Unsigned", "unsigned.exe", Verdict::NotSigned, "no digital signature"},
    {"CodeByteChanged", "code-byte-changed.exe", Verdict::DigestMismatch, "changed after"},
    {"DosStubByteChanged", "stub-byte-changed.exe", Verdict::DigestMismatch, "changed after"},

    // The system's trust decisions (none under wine).
    {"ExpiredLeaf", "expired.exe", Verdict::Untrusted, "it has expired", false, true},
    {"ServerAuthUsage", "server-auth.exe", Verdict::WrongUsage, "not meant for code signing", false,
     true},

    // The format rules that the system verifier leaves out, and the
    // headers, checked before it runs.
    {"DataAppended", "appended.exe", Verdict::Malformed, "data follows the certificate table"},
    {"JunkInsideEntry", "entry-junk.exe", Verdict::Malformed, "data follows the signature inside"},
    {"NonZeroPadding", "padding-nonzero.exe", Verdict::Malformed, "padding"},
    {"TwoEntries", "two-entries.exe", Verdict::Malformed, "more than one entry"},
    {"DirectoryOverflows32Bits", "dir-overflow.exe", Verdict::Malformed, "outside the file"},
    {"DirectoryOverlapsHeaders", "dir-overlaps-headers.exe", Verdict::Malformed,
     "overlaps the headers"},
    {"HugeSizeOfHeaders", "huge-size-of-headers.exe", Verdict::Malformed, "SizeOfHeaders"},
    {"Truncated", "truncated.exe", Verdict::Malformed, "outside the file"},
    {"EmptyFile", "empty.exe", Verdict::Malformed, "too short"},
    {"NotAnExecutable", "certs/root-ca.pem", Verdict::Malformed, "MZ"},
    {"MissingFile", "no-such-file.exe", Verdict::CannotRead, "cannot be read"},
};
#elif TZL_SIGNATURE_RULES == TZL_RULES_OUR_ROOT
const Case cases[] = {
    {"SignedUnderOurRoot", "signed-pe32.exe", Verdict::Ok,
     "signed by \"Zolvane Test Publisher\" and the signature is valid", true},
    {"SignedPe32PlusUnderOurRoot", "signed-pe32plus.exe", Verdict::Ok, valid, true},
    // Trusted by the system, but not issued under our root.
    {"SameNamesOtherKeys", "other-keys.exe", Verdict::Untrusted, notUnderOurs, true},
    // The system judges the primary signature only; a sound nested one
    // does not rescue it.
    {"NestedSignatureDoesNotRescuePrimary", "nested-untrusted-primary.exe", Verdict::Untrusted,
     notUnderOurs, true},
    // The system's refusals come first.
    {"Unsigned", "unsigned.exe", Verdict::NotSigned, "no digital signature"},
    {"CodeByteChanged", "code-byte-changed.exe", Verdict::DigestMismatch, "changed after"},
};
#elif TZL_SIGNATURE_RULES == TZL_RULES_OTHER_PUBLISHER
const Case cases[] = {
    // The code-signing CA is anchor enough; the publisher is not the one
    // expected, and both names are given.
    {"WrongPublisher", "signed-pe32.exe", Verdict::PublisherMismatch,
     "signed by \"Zolvane Test Publisher\", not by the expected publisher \"Someone Else\"", true},
    // The anchor rule comes before the publisher rule.
    {"SameNamesOtherKeys", "other-keys.exe", Verdict::Untrusted, notUnderOurs, true},
};
#else
#error "TZL_SIGNATURE_RULES names no set of rules"
#endif

class SignatureCheck : public testing::TestWithParam<Case>
{
};

TEST_P(SignatureCheck, GivesVerdictReasonAndSigner)
{
    const Case &c = GetParam();
    const bool accepted = c.wineAccepts && tzl::test::underWine();
    const Verdict verdict = accepted ? Verdict::Ok : c.verdict;
    const std::string reason = accepted ? valid : c.reason;

    const auto check = tzl::platform::makePlatformSignatureCheck();
    const tzl::launch::SignatureResult r = check->check(fixtures + "/" + c.file);
    EXPECT_EQ(verdictName(r.verdict), verdictName(verdict)) << r.message;
    EXPECT_EQ(r.ok, verdict == Verdict::Ok);
    EXPECT_NE(r.message.find(reason), std::string::npos) << r.message;
    EXPECT_EQ(r.signer, c.namesSigner || accepted ? publisher : "") << r.message;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, SignatureCheck, testing::ValuesIn(cases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
