// SPDX-License-Identifier: MIT
// The signature check on Windows against the fixtures of the OpenSSL
// verifier's tests (tests/fixtures/authenticode): the system's verifier
// (WinVerifyTrust) with this program's format rules before it and the
// anchor and publisher rules of the trust it is handed after it.
//
// The fixtures are signed under a test root; the wine fixture makes that
// root trusted in the test prefix, and the look-alike root of the same
// names too, so that the system trusts both chains and only this
// program's own anchor rule tells them apart. Each table runs under one
// trust:
//
//   SystemOnly       no anchors, no publisher: the system decides
//   OurRoot          anchor: the fixtures' root;
//                    publisher: "Zolvane Test Publisher"
//   OtherPublisher   anchor: the fixtures' code-signing CA;
//                    publisher: "Someone Else"
//   BrokenAnchors    anchors named, but none of them a certificate
//
// Wine 8's WinVerifyTrust checks the format and the digest of a signature
// but makes no trust decision: an expired certificate, one for another
// usage, one under a root that is not trusted, weak hashes (MD5, SHA-1):
// all pass. The rows that meet this say what Windows does and what wine
// does. Weak hashes have no row: whether Windows accepts them depends on
// its version and policy.
#include "platform/signature/platform_signature_check.h"

#include <fstream>
#include <iterator>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <windows.h>

#include "routines/authenticode/verdict.h"
#include "routines/text/utf16.h"
#include "servers/wine.h"
#include "support/signature_fixtures.h"

namespace
{

using tzl::authenticode::Verdict;
using tzl::authenticode::verdictName;

using tzl::platform::SigningTrust;

const std::string fixtures = TZL_FIXTURES_DIR;
const std::string publisher = "Zolvane Test Publisher";

// Read when the tests are listed; a missing bundle stops the program there.
std::string pemOf(const std::string &name)
{
    std::ifstream in(fixtures + "/" + name, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + name);
    return {std::istreambuf_iterator<char>(in), {}};
}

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

const char *const valid = tzl::test::SignatureIsValid;
const char *const notUnderOurs = "not issued under this program's trusted certificates";

// Beside the fixtures' shared verdicts: the signatures under the trusted
// root, and the format rules that the system verifier leaves out and the
// headers, which are checked before it runs.
const Case systemOnlyCases[] = {
    // Without anchors of its own the program goes by the system, which
    // trusts the look-alike root as well.
    {"SameNamesOtherKeysUnderATrustedRoot", "other-keys.exe", Verdict::Ok, valid, true},

    // The system's trust decisions (none under wine).
    {"ExpiredLeaf", "expired.exe", Verdict::Untrusted, "it has expired", false, true},
    {"ServerAuthUsage", "server-auth.exe", Verdict::WrongUsage, "not meant for code signing", false,
     true},
};

const Case ourRootCases[] = {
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

const Case otherPublisherCases[] = {
    // The code-signing CA is anchor enough; the publisher is not the one
    // expected, and both names are given.
    {"WrongPublisher", "signed-pe32.exe", Verdict::PublisherMismatch,
     "signed by \"Zolvane Test Publisher\", not by the expected publisher \"Someone Else\"", true},
    // The anchor rule comes before the publisher rule.
    {"SameNamesOtherKeys", "other-keys.exe", Verdict::Untrusted, notUnderOurs, true},
};

const Case brokenAnchorsCases[] = {
    // Anchors that do not decode leave none to chain to; the check does
    // not fall back on the system's store.
    {"NoAnchorDecodes", "signed-pe32.exe", Verdict::Untrusted, notUnderOurs, true},
};

// A case with the trust it runs under.
struct Row {
    SigningTrust trust;
    Case c;
};

std::vector<Row> rowsOf(const SigningTrust &trust, std::span<const Case> cases)
{
    std::vector<Row> rows;
    for (const Case &c : cases)
        rows.push_back({trust, c});
    return rows;
}

// The fixtures' shared verdicts and the cases of the trust; a sound
// signature names its signer.
std::vector<Row> withFixtureVerdicts(const SigningTrust &trust, std::span<const Case> cases)
{
    std::vector<Row> rows;
    for (const tzl::test::FixtureVerdict &f : tzl::test::fixtureVerdicts)
        rows.push_back({trust, {f.name, f.file, f.verdict, f.reason, f.verdict == Verdict::Ok}});
    for (Row &row : rowsOf(trust, cases))
        rows.push_back(std::move(row));
    return rows;
}

class SignatureCheck : public testing::TestWithParam<Row>
{
};

TEST_P(SignatureCheck, GivesVerdictReasonAndSigner)
{
    const Case &c = GetParam().c;
    const bool accepted = c.wineAccepts && tzl::test::underWine();
    const Verdict verdict = accepted ? Verdict::Ok : c.verdict;
    const std::string reason = accepted ? valid : c.reason;

    const auto check = tzl::platform::makePlatformSignatureCheck(GetParam().trust);
    const tzl::launch::SignatureResult r = check->check(fixtures + "/" + c.file);
    EXPECT_EQ(verdictName(r.verdict), verdictName(verdict)) << r.message;
    EXPECT_EQ(r.ok, verdict == Verdict::Ok);
    EXPECT_NE(r.message.find(reason), std::string::npos) << r.message;
    EXPECT_EQ(r.signer, c.namesSigner || accepted ? publisher : "") << r.message;
}

const auto caseName = [](const auto &info) {
    return std::string(info.param.c.name);
};

INSTANTIATE_TEST_SUITE_P(SystemOnly, SignatureCheck,
                         testing::ValuesIn(withFixtureVerdicts(SigningTrust{}, systemOnlyCases)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(OurRoot, SignatureCheck,
                         testing::ValuesIn(rowsOf({pemOf("certs/root-ca.pem"), {}, publisher},
                                                  ourRootCases)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(
    OtherPublisher, SignatureCheck,
    testing::ValuesIn(rowsOf({pemOf("certs/code-signing-ca.pem"), {}, "Someone Else"},
                             otherPublisherCases)),
    caseName);
INSTANTIATE_TEST_SUITE_P(BrokenAnchors, SignatureCheck,
                         testing::ValuesIn(rowsOf({"-----BEGIN CERTIFICATE-----\n*\n"
                                                   "-----END CERTIFICATE-----\n",
                                                   {},
                                                   {}},
                                                  brokenAnchorsCases)),
                         caseName);

// The file as it was checked is held until the start: no other program
// may write, replace or remove it meanwhile, a program may still read (and
// so start) it, and once the hold ends it is free again. A path in Polish
// and Japanese letters is checked whole.
TEST(HeldFile, NobodyChangesItBetweenTheCheckAndTheStart)
{
    wchar_t base[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH + 1, base), 0u);
    const std::wstring folder = std::wstring(base) + L"tzl-held-\u0141ukasz-\u6771\u4EAC-" +
                                std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    const std::wstring file = folder + L"\\setup.exe";
    ASSERT_TRUE(CopyFileW(tzl::text::wideFromUtf8(fixtures + "/signed-pe32.exe").c_str(),
                          file.c_str(), FALSE));
    const auto openFor = [&](DWORD access) {
        const HANDLE h = CreateFileW(file.c_str(), access,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        const DWORD error = GetLastError();
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        return h != INVALID_HANDLE_VALUE ? DWORD{ERROR_SUCCESS} : error;
    };
    {
        const auto check = tzl::platform::makePlatformSignatureCheck(SigningTrust{});
        tzl::launch::SignatureResult r = check->check(tzl::text::utf8FromWide(file));
        ASSERT_TRUE(r.ok) << r.message;
        ASSERT_NE(r.held, nullptr);
        EXPECT_TRUE(r.held->unchanged());
        EXPECT_EQ(openFor(GENERIC_WRITE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_EQ(openFor(DELETE), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(DeleteFileW(file.c_str()));
        EXPECT_EQ(openFor(GENERIC_READ), static_cast<DWORD>(ERROR_SUCCESS));
        r.held.reset();
        EXPECT_EQ(openFor(GENERIC_WRITE), static_cast<DWORD>(ERROR_SUCCESS));
    }
    // A file another program is writing is not checked at all.
    {
        const HANDLE writer = CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        const auto check = tzl::platform::makePlatformSignatureCheck(SigningTrust{});
        const tzl::launch::SignatureResult r = check->check(tzl::text::utf8FromWide(file));
        CloseHandle(writer);
        EXPECT_EQ(verdictName(r.verdict), verdictName(Verdict::CannotRead));
        EXPECT_NE(r.message.find("in use by another program"), std::string::npos) << r.message;
        EXPECT_EQ(r.held, nullptr);
    }
    EXPECT_TRUE(DeleteFileW(file.c_str()));
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));
}

} // namespace
