// SPDX-License-Identifier: MIT
// The Authenticode verifier against the fixtures that make_fixtures.sh
// builds: signed, tampered and malformed images, at a fixed moment and with
// the fixtures' own anchors.
#include "routines/authenticode/authenticode.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "platform/signature/platform_signature_check.h"
#include "routines/authenticode/authenticode_detail.h"
#include "support/signature_fixtures.h"

namespace tzl::authenticode
{
namespace
{

// Checks an Authenticode verifier with tables of image files and their expected verdicts, with
// tests of time and block size, and with direct tests of the layout reader and the image hash.
// Table rows share a test body: optionsFor or pemFor turns a row's anchors into the trust passed
// in, and the result is compared by verdict and by a piece of its message. LayoutRules instead
// edits a good image in memory and expects a refusal. The last suites go through the platform's
// own check. TZL_FIXTURES_DIR must name the built fixtures at compile time.
const std::string fixtures = TZL_FIXTURES_DIR;

// 2026-06-01T00:00:00Z: every good certificate of the fixtures is valid.
constexpr std::time_t verifyTime = 1780272000;
// 2020-06-01T00:00:00Z: the moment the valid timestamp vouches for.
constexpr std::time_t pastTime = 1590969600;
constexpr const char *publisher = "Zolvane Test Publisher";

std::string fixture(const std::string &name)
{
    return fixtures + "/" + name;
}

// None leaves signingAnchors as VerifyOptions creates it; IntermediateOnly hands over the
// code-signing CA alone, without the root.
enum class Anchor { Root, IntermediateOnly, OtherRoot, None };
enum class TimestampAnchor { Ours, LookAlike };

VerifyOptions optionsFor(Anchor anchor, std::string expectedPublisher = {},
                         TimestampAnchor tsa = TimestampAnchor::Ours)
{
    VerifyOptions options;
    if (anchor == Anchor::Root)
        options.signingAnchors = TrustAnchors::fromPemFile(fixture("certs/root-ca.pem"));
    else if (anchor == Anchor::IntermediateOnly)
        options.signingAnchors = TrustAnchors::fromPemFile(fixture("certs/code-signing-ca.pem"));
    else if (anchor == Anchor::OtherRoot)
        options.signingAnchors = TrustAnchors::fromPemFile(fixture("certs/other-root-ca.pem"));
    options.timestampAnchors = TrustAnchors::fromPemFile(fixture(
        tsa == TimestampAnchor::Ours ? "certs/timestamp-ca.pem" : "certs/other-timestamp-ca.pem"));
    // A fixed moment keeps the verdicts the same on whatever day the tests run; a test that wants
    // another moment changes or resets it afterwards.
    options.now = verifyTime;
    options.expectedPublisher = std::move(expectedPublisher);
    return options;
}

// The trailing defaults are the usual trust, so a row names only what differs: four fields mean
// the fixtures' root, an empty expected publisher and the anchors of certs/timestamp-ca.pem.
struct VerifyCase {
    const char *name;
    const char *file;
    Verdict verdict;
    // A part of the message that names the reason.
    const char *reason;
    Anchor anchor = Anchor::Root;
    const char *expectedPublisher = "";
    TimestampAnchor tsa = TimestampAnchor::Ours;
};

// The verdicts that the trust decides; those that the fixtures' form
// decides are shared with the other verifiers.
const VerifyCase trustCases[] = {
    {"IntermediateAsOnlyAnchor", "signed-pe32.exe", Verdict::Ok, "signature is valid",
     Anchor::IntermediateOnly},
    {"ExpectedPublisher", "signed-pe32.exe", Verdict::Ok, "signature is valid", Anchor::Root,
     publisher},
    {"ExpiredLeafWithTrustedTimestamp", "expired-timestamped.exe", Verdict::Ok,
     "timestamped 2020-06-01"},

    {"SameNamesOtherKeys", "other-keys.exe", Verdict::Untrusted, "not trusted"},
    {"NestedSignatureDoesNotRescuePrimary", "nested-untrusted-primary.exe", Verdict::Untrusted,
     "not trusted"},
    {"NoAnchors", "signed-pe32.exe", Verdict::Untrusted, "not trusted", Anchor::None},
    // Its signing-time attribute claims a moment when it was valid.
    {"ExpiredLeaf", "expired.exe", Verdict::Untrusted, "certificate has expired"},
    {"ExpiredLeafWithUntrustedTimestamp", "expired-untrusted-tsa.exe", Verdict::Untrusted,
     "timestamp was not used"},
    // The look-alikes are sound under their own anchors: what fails above is
    // the trust alone.
    {"SameNamesOtherKeysUnderTheirRoot", "other-keys.exe", Verdict::Ok, "signature is valid",
     Anchor::OtherRoot},
    {"UntrustedPrimaryUnderItsRoot", "nested-untrusted-primary.exe", Verdict::Ok,
     "signature is valid", Anchor::OtherRoot},
    {"LookAlikeTimestampUnderItsAuthority", "expired-untrusted-tsa.exe", Verdict::Ok,
     "timestamped 2020-06-01", Anchor::Root, "", TimestampAnchor::LookAlike},
    {"ServerAuthUsage", "server-auth.exe", Verdict::WrongUsage, "not meant for code signing"},
    {"NoExtendedUsage", "no-eku.exe", Verdict::WrongUsage, "no extended key usage"},
    {"Md5", "md5.exe", Verdict::WeakAlgorithm, "MD5"},
    {"Sha1", "sha1.exe", Verdict::WeakAlgorithm, "SHA-1"},
    {"WrongPublisher", "signed-pe32.exe", Verdict::PublisherMismatch, "\"Someone Else\"",
     Anchor::Root, "Someone Else"},
};

// The fixtures' shared verdicts, under the fixtures' root, and the trust's.
std::vector<VerifyCase> verifyCases()
{
    // Names become test names, so one must not appear both in the shared list and in trustCases:
    // GoogleTest rejects duplicates within a suite instance.
    std::vector<VerifyCase> cases;
    for (const test::FixtureVerdict &f : test::fixtureVerdicts)
        cases.push_back({f.name, f.file, f.verdict, f.reason});
    cases.insert(cases.end(), std::begin(trustCases), std::end(trustCases));
    return cases;
}

class VerifyTable : public testing::TestWithParam<VerifyCase>
{
};

TEST_P(VerifyTable, GivesVerdictAndReason)
{
    const VerifyCase &c = GetParam();
    const VerifyResult r =
        verifyFile(fixture(c.file), optionsFor(c.anchor, c.expectedPublisher, c.tsa));
    // Verdicts are compared by name, so a failure prints words, and the message follows to show
    // the reason found.
    EXPECT_EQ(verdictName(r.verdict), verdictName(c.verdict)) << r.message;
    EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
    EXPECT_EQ(r.ok(), c.verdict == Verdict::Ok);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, VerifyTable, testing::ValuesIn(verifyCases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Verify, NamesTheSignerWhenTheCertificateIsKnown)
{
    // The last two files fail verification, with WrongUsage and Untrusted in the table above, yet
    // the signer must still be reported.
    for (const char *file : {"signed-pe32.exe", "server-auth.exe", "expired.exe"}) {
        const VerifyResult r = verifyFile(fixture(file), optionsFor(Anchor::Root));
        EXPECT_EQ(r.signer, publisher) << file;
    }
    EXPECT_EQ(verifyFile(fixture("unsigned.exe"), optionsFor(Anchor::Root)).signer, "");
}

TEST(Verify, TrustedTimestampSetsTheVerificationTime)
{
    const VerifyResult stamped =
        verifyFile(fixture("expired-timestamped.exe"), optionsFor(Anchor::Root));
    ASSERT_TRUE(stamped.timestamp.has_value());
    // The result carries the moment the timestamp vouches for, not options.now: 1590969600, which
    // the table sees in the message as 2020-06-01.
    EXPECT_EQ(*stamped.timestamp, pastTime);

    // Without the timestamp authority among the anchors the timestamp is
    // ignored, and the expired leaf fails at the current time.
    VerifyOptions options = optionsFor(Anchor::Root);
    // Only the timestamp anchors change; the signing root stays, so the lost timestamp alone turns
    // the verdict from Ok to Untrusted.
    options.timestampAnchors = TrustAnchors();
    const VerifyResult r = verifyFile(fixture("expired-timestamped.exe"), options);
    EXPECT_EQ(r.verdict, Verdict::Untrusted) << r.message;
    EXPECT_FALSE(r.timestamp.has_value());

    // The signing anchors do not vouch for timestamps.
    options.timestampAnchors = TrustAnchors::fromPemFile(fixture("certs/root-ca.pem"));
    EXPECT_EQ(verifyFile(fixture("expired-timestamped.exe"), options).verdict, Verdict::Untrusted);
}

TEST(Verify, UsesTheClockWhenNoTimeIsGiven)
{
    VerifyOptions options = optionsFor(Anchor::Root);
    // Without options.now the verifier takes the machine's clock, so the Ok below also needs that
    // clock to lie within the good certificate's validity.
    options.now.reset();
    EXPECT_EQ(verifyFile(fixture("signed-pe32.exe"), options).verdict, Verdict::Ok);
    EXPECT_EQ(verifyFile(fixture("expired.exe"), options).verdict, Verdict::Untrusted);
}

TEST(Verify, BeforeTheLeafIsValidIsUntrusted)
{
    VerifyOptions options = optionsFor(Anchor::Root);
    options.now = pastTime; // the good leaf starts in 2024
    EXPECT_EQ(verifyFile(fixture("signed-pe32.exe"), options).verdict, Verdict::Untrusted);
}

// The same verdict whatever the block size of the hash.
TEST(Verify, ChunkSizeDoesNotChangeTheVerdict)
{
    // Blocks of 1 and 7 bytes split header fields; 4096 takes in the 0x400 bytes before the signed
    // files' certificate table at once. The changed file is tried too, so that a hash that missed
    // bytes at some size would not pass.
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        EXPECT_EQ(
            detail::verifyFile(fixture("signed-pe32.exe"), optionsFor(Anchor::Root), chunk).verdict,
            Verdict::Ok)
            << chunk;
        EXPECT_EQ(
            detail::verifyFile(fixture("signed-pe32plus.exe"), optionsFor(Anchor::Root), chunk)
                .verdict,
            Verdict::Ok)
            << chunk;
        EXPECT_EQ(
            detail::verifyFile(fixture("stub-byte-changed.exe"), optionsFor(Anchor::Root), chunk)
                .verdict,
            Verdict::DigestMismatch)
            << chunk;
    }
}

std::vector<std::uint8_t> readAll(const std::string &path)
{
    // A file that does not open gives an empty vector here, with no error of its own.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every block size up to past the two left-out header fields, so that a
// block boundary falls before, inside and after each of them.
TEST(ImageHash, EveryBlockBoundaryGivesTheSameDigest)
{
    for (const char *file : {"signed-pe32.exe", "signed-pe32plus.exe"}) {
        const std::vector<std::uint8_t> bytes = readAll(fixture(file));
        detail::MemorySource source(bytes);
        detail::PeLayout layout;
        ASSERT_TRUE(detail::readPeLayout(source, layout).ok()) << file;
        std::vector<std::uint8_t> whole;
        ASSERT_TRUE(detail::hashImage(source, layout, EVP_sha256(), bytes.size(), whole));
        // The fields left out are the checksum, 4 bytes at 0xd8, and the certificate table entry,
        // 8 bytes at 0x118 or, in PE32+, 0x128. The latter ends at 0x130, which is 304, so blocks
        // up to 320 reach past both.
        for (std::size_t chunk = 1; chunk <= 320; ++chunk) {
            std::vector<std::uint8_t> digest;
            ASSERT_TRUE(detail::hashImage(source, layout, EVP_sha256(), chunk, digest));
            ASSERT_EQ(digest, whole) << file << " in blocks of " << chunk;
        }
    }
}

TEST(PeLayout, FindsTheFieldsOfBothFormats)
{
    // The optional header starts at 0x98. Its data directories follow after 0x60 bytes in PE32 and
    // 0x70 in PE32+, and the certificate entry is the fifth, 0x20 further on: 0x98 + 0x60 + 0x20 =
    // 0x118, and 0x98 + 0x70 + 0x20 = 0x128.
    struct Expect {
        const char *file;
        bool plus;
        std::uint64_t securityEntry;
    };
    for (const Expect &e :
         {Expect{"signed-pe32.exe", false, 0x118}, Expect{"signed-pe32plus.exe", true, 0x128}}) {
        const std::vector<std::uint8_t> bytes = readAll(fixture(e.file));
        detail::MemorySource source(bytes);
        detail::PeLayout layout;
        ASSERT_TRUE(detail::readPeLayout(source, layout).ok()) << e.file;
        EXPECT_EQ(layout.pe32Plus, e.plus);
        EXPECT_EQ(layout.checksumOffset, 0xd8u);
        EXPECT_EQ(layout.securityEntryOffset, e.securityEntry);
        EXPECT_EQ(layout.tableOffset, 0x400u);
        EXPECT_EQ(layout.tableOffset + layout.tableSize, bytes.size());
        // Past the 8-byte header of the table's entry, what the signature does not fill is padding
        // to a multiple of 8, hence 7 bytes at most.
        EXPECT_LE(layout.tableSize - 8 - layout.signature.size(), 7u);
    }
}

// Little-endian, as PE fields are: 0x107 is stored as 07 01. at() throws if an offset lies past
// the end, so a bad case fails instead of writing outside the vector.
void put16(std::vector<std::uint8_t> &b, std::size_t at, std::uint16_t v)
{
    b.at(at) = static_cast<std::uint8_t>(v);
    b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t> &b, std::size_t at, std::uint32_t v)
{
    put16(b, at, static_cast<std::uint16_t>(v));
    put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

// Header and table rules, each broken in a copy of signed-pe32.exe. Its
// layout: PE header at 0x80, optional header at 0x98, section table at
// 0x178, SizeOfHeaders 0x200, one section at 0x200 of 0x200 bytes, the
// certificate table at 0x400.
struct LayoutCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table must capture nothing.
    void (*edit)(std::vector<std::uint8_t> &);
    const char *reason;
};

// Offsets follow from the layout above. 0x3c holds the PE header's offset, 0x86 the number of
// sections, 0x94 the size of the optional header and 0xf4 the number of data directories, where 4
// stops just short of the certificate entry, the fifth. Twenty sections of 40 bytes end the
// section table at 0x178 + 800 = 1176, past the 512 of SizeOfHeaders. A section size of 0x400 at
// 0x188 makes the section end at 0x600, beyond the certificate table's start at 0x400.
const LayoutCase layoutCases[] = {
    {"NoMzHeader", [](auto &b) { b[0] = 'X'; }, "MZ header"},
    {"PeHeaderOffsetOutsideFile",
     [](auto &b) { put32(b, 0x3c, static_cast<std::uint32_t>(b.size() - 8)); },
     "PE header lies outside"},
    {"NoPeSignature", [](auto &b) { b[0x81] = 'X'; }, "PE signature is missing"},
    {"UnknownOptionalHeaderMagic", [](auto &b) { put16(b, 0x98, 0x107); },
     "neither PE32 nor PE32+"},
    {"OptionalHeaderOutsideFile",
     [](auto &b) {
         // A PE header in the last 24 bytes announces a full optional header.
         const std::size_t pe = b.size() - 24;
         // The signature and the file header take 4 + 20 = 24 bytes, so the optional header would
         // begin exactly at the end of the file. Its announced size of 0xe0, at pe + 20, is then
         // what cannot fit.
         b[pe] = 'P';
         b[pe + 1] = 'E';
         b[pe + 2] = b[pe + 3] = 0;
         put16(b, pe + 20, 0xe0);
         put32(b, 0x3c, static_cast<std::uint32_t>(pe));
     },
     "optional header lies outside"},
    {"OptionalHeaderTooShortForSecurityEntry", [](auto &b) { put16(b, 0x94, 96); },
     "too short for the certificate table entry"},
    {"FourDataDirectories", [](auto &b) { put32(b, 0xf4, 4); }, "too few data directories"},
    {"SectionTableBeyondSizeOfHeaders", [](auto &b) { put16(b, 0x86, 20); },
     "section table does not fit"},
    {"SectionOverlapsTable", [](auto &b) { put32(b, 0x188, 0x400); },
     "a section overlaps the certificate table"},
    {"HalfEmptyDirectory", [](auto &b) { put32(b, 0x118 + 4, 0); }, "half empty"},
    {"EntryLengthBeyondTable", [](auto &b) { put32(b, 0x400, 0x10000); }, "length does not fit"},
    {"WrongRevision", [](auto &b) { put16(b, 0x404, 0x0100); }, "revision 2.0"},
    {"NotPkcsSignedData", [](auto &b) { put16(b, 0x406, 0x0001); }, "PKCS#7 signed data"},
    {"IndefiniteLength", [](auto &b) { b[0x409] = 0x80; }, "DER length is invalid"},
    {"NotASequence", [](auto &b) { b[0x408] = 0x31; }, "DER length is invalid"},
    {"TableOver16MiB",
     [](auto &b) {
         // This is 8 bytes over the limit and still a multiple of 8. The file grows along with the
         // directory size at 0x11c, so the table still lies within the file and its size is what
         // must be refused.
         const std::uint32_t size = 16 * 1024 * 1024 + 8;
         b.resize(0x400 + size);
         put32(b, 0x118 + 4, size);
     },
     "implausibly large"},
};

class LayoutRules : public testing::TestWithParam<LayoutCase>
{
};

TEST_P(LayoutRules, RefuseTheImage)
{
    std::vector<std::uint8_t> bytes = readAll(fixture("signed-pe32.exe"));
    // Many edits also change hashed bytes, yet the expected verdict is Malformed and not
    // DigestMismatch: the form has to be judged before the digest.
    GetParam().edit(bytes);
    detail::MemorySource source(bytes);
    const VerifyResult r = detail::verifySource(source, optionsFor(Anchor::Root));
    EXPECT_EQ(verdictName(r.verdict), verdictName(Verdict::Malformed)) << r.message;
    EXPECT_NE(r.message.find(GetParam().reason), std::string::npos) << r.message;
}

INSTANTIATE_TEST_SUITE_P(SignedPe32, LayoutRules, testing::ValuesIn(layoutCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TrustAnchors, ReadsBundlesAndRefusesBrokenOnes)
{
    std::ifstream a(fixture("certs/root-ca.pem")), b(fixture("certs/code-signing-ca.pem"));
    const std::string bundle = std::string(std::istreambuf_iterator<char>(a), {}) +
                               std::string(std::istreambuf_iterator<char>(b), {});
    EXPECT_EQ(TrustAnchors::fromPem(bundle).size(), 2u);
    EXPECT_THROW(TrustAnchors::fromPem(""), std::invalid_argument);
    EXPECT_THROW(TrustAnchors::fromPem("not a certificate"), std::invalid_argument);
    std::string broken = bundle;
    broken[bundle.rfind("-----BEGIN") + 100] = '*'; // inside the second certificate's body
    // The first certificate stays intact, so the throw shows that a bundle is refused whole
    // instead of yielding its good part.
    EXPECT_THROW(TrustAnchors::fromPem(broken), std::invalid_argument);
    EXPECT_THROW(TrustAnchors::fromPemFile(fixture("no-such.pem")), std::runtime_error);

    const TrustAnchors copy = TrustAnchors::fromPem(bundle);
    TrustAnchors other = copy;
    EXPECT_EQ(other.size(), 2u);
    EXPECT_TRUE(TrustAnchors::systemStore().usesSystemStore());
}

// The platform check with the trust handed to it: what the trust names
// reaches the verifier, and nothing else does. An anchor field names a
// fixture bundle ("certs/..."), is empty (the system's store, which knows
// none of the fixtures' CAs) or is PEM text as it is.
struct PlatformCase {
    const char *name;
    const char *file;
    Verdict verdict;
    // A part of the message that names the reason.
    const char *reason;
    const char *signingAnchors = "certs/root-ca.pem";
    const char *timestampAnchors = "certs/timestamp-ca.pem";
    const char *expectedPublisher = "";
};

// In the two Broken rows the anchors do not parse; the check must then answer Untrusted with a
// message, although the file itself is well signed.
const PlatformCase platformCases[] = {
    {"SignedUnderTheAnchor", "signed-pe32.exe", Verdict::Ok, "signature is valid"},
    {"ExpectedPublisher", "signed-pe32.exe", Verdict::Ok, "signature is valid", "certs/root-ca.pem",
     "certs/timestamp-ca.pem", publisher},
    {"WrongPublisher", "signed-pe32.exe", Verdict::PublisherMismatch, "\"Someone Else\"",
     "certs/root-ca.pem", "certs/timestamp-ca.pem", "Someone Else"},
    {"OtherRootOnly", "signed-pe32.exe", Verdict::Untrusted, "not trusted",
     "certs/other-root-ca.pem"},
    {"SystemStore", "signed-pe32.exe", Verdict::Untrusted, "not trusted", ""},
    // The timestamp anchors are the trust's own, apart from the signing ones.
    {"TrustedTimestamp", "expired-timestamped.exe", Verdict::Ok, "timestamped 2020-06-01"},
    {"TimestampUnderSystemStore", "expired-timestamped.exe", Verdict::Untrusted, "expired",
     "certs/root-ca.pem", ""},
    {"BrokenAnchors", "signed-pe32.exe", Verdict::Untrusted, "cannot be checked",
     "-----BEGIN CERTIFICATE-----\n*\n-----END CERTIFICATE-----\n"},
    {"BrokenTimestampAnchors", "signed-pe32.exe", Verdict::Untrusted, "cannot be checked",
     "certs/root-ca.pem", "not a certificate"},
    {"Unsigned", "unsigned.exe", Verdict::NotSigned, "no digital signature", ""},
};

// The fixtures' shared verdicts, under the fixtures' root and timestamp
// authority.
std::vector<PlatformCase> formCases()
{
    // The shared verdicts run a second time here, through the platform check, so that both ways in
    // must agree on them.
    std::vector<PlatformCase> cases;
    for (const test::FixtureVerdict &f : test::fixtureVerdicts)
        cases.push_back({f.name, f.file, f.verdict, f.reason});
    return cases;
}

std::string pemFor(const std::string &anchors)
{
    // An empty string falls through here too and reaches the check unchanged, where it selects the
    // system's store.
    if (!anchors.starts_with("certs/"))
        return anchors;
    std::ifstream in(fixture(anchors), std::ios::binary);
    EXPECT_TRUE(in) << anchors;
    return {std::istreambuf_iterator<char>(in), {}};
}

class PlatformSignatureCheck : public testing::TestWithParam<PlatformCase>
{
};

TEST_P(PlatformSignatureCheck, GoesByTheTrustItIsHanded)
{
    const PlatformCase &c = GetParam();
    // No time is passed, unlike in optionsFor, so these verdicts are reached without the fixed
    // verifyTime.
    const std::unique_ptr<launch::SignatureCheck> check = platform::makePlatformSignatureCheck(
        {pemFor(c.signingAnchors), pemFor(c.timestampAnchors), c.expectedPublisher});
    const launch::SignatureResult r = check->check(fixture(c.file));
    EXPECT_EQ(verdictName(r.verdict), verdictName(c.verdict)) << r.message;
    EXPECT_EQ(r.ok, c.verdict == Verdict::Ok);
    EXPECT_NE(r.message.find(c.reason), std::string::npos) << r.message;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, PlatformSignatureCheck, testing::ValuesIn(platformCases),
                         [](const auto &info) { return std::string(info.param.name); });
// A separate prefix keeps these test names apart from the suite above, so a name may occur in both
// lists.
INSTANTIATE_TEST_SUITE_P(FormFixtures, PlatformSignatureCheck, testing::ValuesIn(formCases()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tzl::authenticode
