// SPDX-License-Identifier: MIT
#include "routines/addressing/addressing.h"

#include <gtest/gtest.h>

namespace tzl::addressing
{
namespace
{

using namespace std::string_view_literals;

struct NameCase {
    // Becomes the last part of the test's name, as in
    // Urls/FileNameFromUrl.TakesTheLastSegmentOfThePath/Query. GoogleTest accepts only letters,
    // digits and underscores there, and each name must be unique within its table. The same holds
    // for the name field of the other case types.
    const char *name;
    std::string_view url;
    std::string_view fileName;
};

// The last segment of the path, before any query or fragment, as it stands.
const NameCase NameCases[] = {
    {"LastSegment", "http://downloads.example.test/files/setup/tarnwick.exe", "tarnwick.exe"},
    {"Query", "http://host.test/get/tarnwick.exe?v=2&src=stub", "tarnwick.exe"},
    {"Fragment", "http://host.test/get/tarnwick.exe#top", "tarnwick.exe"},
    {"QueryThenFragment", "http://host.test/get/tarnwick.exe?v=2#top", "tarnwick.exe"},
    {"QuestionMarkInFragment", "http://host.test/tarnwick.exe#a?b", "tarnwick.exe"},
    {"EmptyQuery", "http://host.test/tarnwick.exe?", "tarnwick.exe"},
    {"SlashInQueryDoesNotCount", "http://host.test/get.php?file=a/tarnwick.exe", "get.php"},
    {"SlashInFragmentDoesNotCount", "http://host.test/tarnwick.exe#a/b.exe", "tarnwick.exe"},
    {"EscapesKept", "http://host.test/tarn%20wick%2Fv2.exe?x=%41", "tarn%20wick%2Fv2.exe"},
    {"HighBytesKept", "http://host.test/\xE8\xA1\xA8\xE3\x83\xBC.exe",
     "\xE8\xA1\xA8\xE3\x83\xBC.exe"},
    {"PortBeforePath", "http://host.test:8080/tarnwick.exe", "tarnwick.exe"},
    {"TrailingSlashGivesEmpty", "http://downloads.example.test/files/", ""},
    {"TrailingSlashBeforeQuery", "http://host.test/files/?name=tarnwick.exe", ""},
    {"NoPathGivesEmpty", "http://host.test:8080", ""},
    {"QueryRightAfterHost", "http://host.test?file=a/tarnwick.exe", ""},
    {"FragmentRightAfterHost", "http://host.test#a/tarnwick.exe", ""},
    {"Empty", "", ""},
    {"PathAlone", "files/tarnwick.exe?v=2", "tarnwick.exe"},
    // What Windows would read as separators stays: the name check refuses it.
    {"BackslashKept", "http://host.test/a\\b\\c.exe", "a\\b\\c.exe"},
    {"ColonKept", "http://host.test/dir/a:b.exe", "a:b.exe"},
    {"DotDotKept", "http://host.test/a/..", ".."},
    {"CrLfKept", "http://host.test/tarnwick.exe\r\n", "tarnwick.exe\r\n"},
};

// Empty, but needed: TEST_P takes the type of its parameter from the fixture, and the fixture's
// name ties the test to its table. Each table below has such a class of its own.
class FileNameFromUrl : public ::testing::TestWithParam<NameCase>
{
};

TEST_P(FileNameFromUrl, TakesTheLastSegmentOfThePath)
{
    EXPECT_EQ(fileNameFromUrl(GetParam().url), GetParam().fileName);
}

// The lambda names each test after its case; without it GoogleTest would number them, and
// inserting a row would shift the names of those after it.
INSTANTIATE_TEST_SUITE_P(Urls, FileNameFromUrl, ::testing::ValuesIn(NameCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct SavableCase {
    const char *name;
    // A name with a null byte inside must be written with the sv suffix. "a\0b.exe"sv is seven
    // bytes long, while the plain literal would end at the null and become "a", an ordinary name.
    std::string_view fileName;
    bool savable;
};

// Whether Windows holds the name as it stands; the same answer on every
// system.
const SavableCase SavableCases[] = {
    {"Ordinary", "tarnwick.exe", true},
    {"Escapes", "tarn%20wick%2Fv2.exe", true},
    {"Utf8", "\xE8\xA1\xA8\xE3\x83\xBC.exe", true},
    {"SpacesAndDotsInside", " tarn wick..exe", true},
    {"LeadingDot", ".tarnwick", true},
    {"NoExtension", "tarnwick", true},
    {"AllowedPunctuation", "a#b$c%d&e'f(g)h+i,j;k=l@m[n]o^p_q`r{s}t~u!v-w.exe", true},
    {"Empty", "", false},
    // The characters Windows does not allow in a name.
    {"Backslash", "a\\b.exe", false},
    {"Slash", "a/b.exe", false},
    {"Colon", "c:b.exe", false},
    {"Star", "a*.exe", false},
    {"QuestionMark", "tarnwick.exe?v=2", false},
    {"Quote", "a\"b.exe", false},
    {"LessThan", "a<b.exe", false},
    {"GreaterThan", "a>b.exe", false},
    {"Bar", "a|b.exe", false},
    // Control characters, and the bytes on either side of their ranges.
    {"Nul", "a\0b.exe"sv, false},
    {"Tab", "a\tb.exe", false},
    {"Cr", "tarnwick.exe\r", false},
    {"Lf", "tarnwick.exe\n", false},
    {"UnitSeparator",
     "a\x1F"
     "b.exe",
     false},
    {"SpaceInside", "a b.exe", true},
    {"Tilde", "a~b.exe", true},
    {"Delete",
     "a\x7F"
     "b.exe",
     false},
    {"HighByte",
     "a\x80"
     "b.exe",
     true},
    // UTF-8 inside: 0x5C is a "\" wherever it stands, even after a byte
    // that would begin a double-byte character in an ANSI code page.
    {"BackslashAfterHighByte", "\x95\x5C.exe", false},
    // Device names, in any letter case, alone or before an extension.
    {"Con", "con", false},
    {"ConInCapitals", "CON", false},
    {"Prn", "Prn.exe", false},
    {"Aux", "aux.tar.gz", false},
    {"NulWithExtension", "nul.exe", false},
    {"Com1", "COM1", false},
    {"Com9", "com9.exe", false},
    {"Lpt1", "lpt1.exe", false},
    {"Lpt9", "LPT9", false},
    {"DeviceBeforeSpaces", "con .exe", false},
    // Names that only resemble them.
    {"Com0", "com0.exe", true},
    {"Com10", "com10.exe", true},
    {"ComLetter", "comx.exe", true},
    {"LptWithoutNumber", "lpt.exe", true},
    {"LongerWord", "console.exe", true},
    {"DeviceInsideTheStem", "nul-setup.exe", true},
    {"DeviceAsExtension", "setup.nul", true},
    {"DeviceAfterLetter", "xcon.exe", true},
    // A trailing dot or space Windows drops; the file would bear another name.
    {"TrailingDot", "tarnwick.exe.", false},
    {"TrailingSpace", "tarnwick.exe ", false},
    {"Dot", ".", false},
    {"DotDot", "..", false},
    {"ThreeDots", "...", false},
};

class SavableFileName : public ::testing::TestWithParam<SavableCase>
{
};

TEST_P(SavableFileName, AcceptsOnlyWhatWindowsHoldsAsItStands)
{
    // The device check looks at the stem before the first dot, with spaces at its end ignored:
    // "aux.tar.gz" and "con .exe" are refused, while "nul-setup.exe" and "setup.nul" pass. Only
    // the digits 1 to 9 make a device of COM or LPT, so "com0.exe" and "com10.exe" pass too.
    EXPECT_EQ(isSavableFileName(GetParam().fileName), GetParam().savable);
}

INSTANTIATE_TEST_SUITE_P(Names, SavableFileName, ::testing::ValuesIn(SavableCases),
                         [](const auto &info) { return std::string(info.param.name); });

// What a mirror file's body may hold: one address of a file whose name can
// be saved, with white space around it at most.
struct BodyCase {
    const char *name;
    std::string_view body;
    std::string_view address; // empty: refused
};

// An accepted address comes back with its query, fragment, escapes and letter case untouched; only
// the white space around it goes. The refused rows cover bodies that are no single http or https
// address, such as a web page or two lines, and addresses whose last path segment is empty or not
// savable.
const BodyCase BodyCases[] = {
    {"Plain", "http://dl.example.test/files/tarnwick.exe",
     "http://dl.example.test/files/tarnwick.exe"},
    {"Https", "https://dl.example.test:8443/tarnwick.exe",
     "https://dl.example.test:8443/tarnwick.exe"},
    {"SchemeInCapitals", "HTTP://dl.example.test/tarnwick.exe",
     "HTTP://dl.example.test/tarnwick.exe"},
    {"WhiteSpaceAround", " \t\r\nhttp://dl.example.test/tarnwick.exe\r\n\r\n",
     "http://dl.example.test/tarnwick.exe"},
    {"QueryAfterTheName", "http://dl.example.test/tarnwick.exe?v=2&src=stub",
     "http://dl.example.test/tarnwick.exe?v=2&src=stub"},
    {"FragmentAfterTheName", "http://dl.example.test/tarnwick.exe#top",
     "http://dl.example.test/tarnwick.exe#top"},
    {"EscapedSlashInTheName", "http://dl.example.test/a%2Fb.exe",
     "http://dl.example.test/a%2Fb.exe"},
    {"Empty", "", ""},
    {"OnlyWhiteSpace", " \r\n", ""},
    {"WebPage", "<html><head><title>Sign in</title></head></html>", ""},
    {"PageNamingAnAddress", "<a href=\"http://portal.test/x.exe\">http://portal.test/x.exe</a>",
     ""},
    {"TwoLines", "http://a.test/x.exe\r\nhttp://b.test/y.exe", ""},
    {"BlankInside", "http://a.test/x y.exe", ""},
    {"OtherScheme", "ftp://a.test/x.exe", ""},
    {"NoScheme", "a.test/x.exe", ""},
    {"NoHost", "http:///x.exe", ""},
    {"NoPath", "http://a.test", ""},
    {"NameOnlyInTheQuery", "http://a.test?file=x.exe", ""},
    {"Folder", "http://a.test/files/", ""},
    {"FolderWithQuery", "http://a.test/files/?file=x.exe", ""},
    {"DotDot", "http://a.test/files/..", ""},
    {"Dot", "http://a.test/files/.", ""},
    {"TrailingDot", "http://a.test/files/x.exe.", ""},
    {"BackslashEndsInFolder", "http://a.test/x.exe\\", ""},
    {"BackslashInTheName", "http://a.test/dir\\x.exe", ""},
    {"ForbiddenCharacter", "http://a.test/files/x*.exe", ""},
    {"DeviceName", "http://a.test/files/nul.exe?v=2", ""},
};

class DownloadAddressFromBody : public ::testing::TestWithParam<BodyCase>
{
};

TEST_P(DownloadAddressFromBody, TakesOnlyTheAddressOfAFile)
{
    EXPECT_EQ(downloadAddressFromBody(GetParam().body), GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Bodies, DownloadAddressFromBody, ::testing::ValuesIn(BodyCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct PlainNameCase {
    const char *name;
    std::string_view fileName;
    // Whether the name is accepted under PathStyle::Posix; the next field is the same for
    // PathStyle::Windows. They differ only for the backslash and the colon, which are ordinary
    // characters in a POSIX name.
    bool posix;
    bool windows;
};

// This check is looser than isSavableFileName: "tarnwick.exe?v=2" and "..." pass here under both
// styles but are refused in SavableCases. Refused under both are the empty name, "." and "..", a
// slash, and the control characters null, CR and LF.
const PlainNameCase PlainNameCases[] = {
    {"Ordinary", "tarnwick.exe", true, true},
    {"WithQuery", "tarnwick.exe?v=2", true, true},
    {"DotsInside", "a..b", true, true},
    {"ThreeDots", "...", true, true},
    {"Empty", "", false, false},
    {"Dot", ".", false, false},
    {"DotDot", "..", false, false},
    {"Slash", "a/b", false, false},
    {"Backslash", "a\\b", true, false},
    {"Colon", "c:x.exe", true, false},
    {"Nul", "a\0b"sv, false, false},
    {"Cr", "x.exe\r", false, false},
    {"Lf", "x.exe\n", false, false},
    {"CrLf", "x.exe\r\n", false, false},
};

class PlainFileName : public ::testing::TestWithParam<PlainNameCase>
{
};

TEST_P(PlainFileName, RefusesNamesThatLeaveTheFolder)
{
    // Both styles are checked for each row, so a change to one style's rules that alters the other
    // shows up here.
    const PlainNameCase &c = GetParam();
    EXPECT_EQ(isPlainFileName(c.fileName, PathStyle::Posix), c.posix);
    EXPECT_EQ(isPlainFileName(c.fileName, PathStyle::Windows), c.windows);
}

INSTANTIATE_TEST_SUITE_P(Names, PlainFileName, ::testing::ValuesIn(PlainNameCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct JoinCase {
    const char *name;
    PathStyle style;
    std::string_view folder;
    // The expected result of joining folder with the fixed name "tarnwick.exe".
    std::string_view path;
};

// A separator is added only if the folder does not already end in the one of its style. Under
// Windows rules that is the backslash alone, so "C:/Temp/" still gets one. An empty folder adds
// none, since "/tarnwick.exe" would point into the root instead of the current folder.
const JoinCase JoinCases[] = {
    {"WindowsWithSeparator", PathStyle::Windows, "C:\\Temp\\", "C:\\Temp\\tarnwick.exe"},
    {"WindowsWithoutSeparator", PathStyle::Windows, "C:\\Temp", "C:\\Temp\\tarnwick.exe"},
    {"WindowsSlashIsNoSeparator", PathStyle::Windows, "C:/Temp/", "C:/Temp/\\tarnwick.exe"},
    {"WindowsDriveRoot", PathStyle::Windows, "C:\\", "C:\\tarnwick.exe"},
    {"PosixWithSeparator", PathStyle::Posix, "/tmp/", "/tmp/tarnwick.exe"},
    {"PosixWithoutSeparator", PathStyle::Posix, "/tmp", "/tmp/tarnwick.exe"},
    {"PosixRoot", PathStyle::Posix, "/", "/tarnwick.exe"},
    {"PosixBackslashIsNoSeparator", PathStyle::Posix, "/tmp\\", "/tmp\\/tarnwick.exe"},
    {"EmptyFolderNameAlone", PathStyle::Posix, "", "tarnwick.exe"},
};

class JoinFolder : public ::testing::TestWithParam<JoinCase>
{
};

TEST_P(JoinFolder, OneSeparatorBetween)
{
    const JoinCase &c = GetParam();
    EXPECT_EQ(joinFolderAndName(c.folder, "tarnwick.exe", c.style), c.path);
}

INSTANTIATE_TEST_SUITE_P(Folders, JoinFolder, ::testing::ValuesIn(JoinCases),
                         [](const auto &info) { return std::string(info.param.name); });

struct FolderCase {
    const char *name;
    PathStyle style;
    std::string_view path;
    // Empty when the path has no folder part, as for a bare name.
    std::string_view folder;
};

// The separator before the name is dropped, as in "/tmp/x.exe" to "/tmp", except where that would
// change the meaning. "C:\x.exe" keeps "C:\", because "C:" alone means the current folder of that
// drive. "/x.exe" keeps "/", and the doubled separators in "/tmp//x.exe" and "\\x.exe" stay too.
const FolderCase FolderCases[] = {
    {"PosixFileInFolder", PathStyle::Posix, "/tmp/x.exe", "/tmp"},
    {"PosixDeepFolder", PathStyle::Posix, "/home/user/Downloads/x.exe", "/home/user/Downloads"},
    {"PosixFileInRoot", PathStyle::Posix, "/x.exe", "/"},
    {"PosixBareName", PathStyle::Posix, "x.exe", ""},
    {"PosixEmpty", PathStyle::Posix, "", ""},
    {"PosixDoubleSeparatorKept", PathStyle::Posix, "/tmp//x.exe", "/tmp//"},
    {"PosixTrailingSeparator", PathStyle::Posix, "/tmp/dir/", "/tmp/dir"},
    {"PosixColonIsOrdinary", PathStyle::Posix, "/a:/x.exe", "/a:"},
    {"PosixBackslashIsOrdinary", PathStyle::Posix, "/a\\b/x\\y.exe", "/a\\b"},
    {"WindowsFileInFolder", PathStyle::Windows, "C:\\a\\x.exe", "C:\\a"},
    {"WindowsFileInDriveRoot", PathStyle::Windows, "C:\\x.exe", "C:\\"},
    {"WindowsDriveRelative", PathStyle::Windows, "C:x.exe", "C:"},
    {"WindowsBareName", PathStyle::Windows, "x.exe", ""},
    {"WindowsRootOfCurrentDrive", PathStyle::Windows, "\\x.exe", "\\"},
    {"WindowsUncShare", PathStyle::Windows, "\\\\server\\share\\x.exe", "\\\\server\\share"},
    {"WindowsUncPrefixKept", PathStyle::Windows, "\\\\x.exe", "\\\\"},
    {"WindowsSlashIsOrdinary", PathStyle::Windows, "C:\\a\\b/x.exe", "C:\\a"},
};

class FolderOfPath : public ::testing::TestWithParam<FolderCase>
{
};

TEST_P(FolderOfPath, DerivesFolder)
{
    const FolderCase &c = GetParam();
    EXPECT_EQ(folderOfPath(c.path, c.style), c.folder);
}

INSTANTIATE_TEST_SUITE_P(Paths, FolderOfPath, ::testing::ValuesIn(FolderCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(FolderOfPathLong, NothingOfALongPathIsCut)
{
    // 5005 characters, more than the usual path limits of 260 on Windows and 4096 on Linux, so a
    // fixed buffer of such a size would cut it.
    const std::string folder = "/tmp/" + std::string(5000, 'd');
    EXPECT_EQ(folderOfPath(folder + "/x.exe", PathStyle::Posix), folder);
    // Joining the folder and the name again must give the path that was split above.
    EXPECT_EQ(joinFolderAndName(folder, "x.exe", PathStyle::Posix), folder + "/x.exe");
}

// ---- Double-byte characters ----------------------------------------------

// The lead bytes of code page 932: there the second byte of a character
// such as 0x95 0x5C can be the byte of "\\".
bool isCodePage932Lead(unsigned char byte)
{
    // The bytes between the two ranges, 0xA0 to 0xDF, do not begin a pair. The parameter is
    // unsigned because 0x95 in a signed char would be negative and fall outside both ranges. 0x5C
    // lies in neither, so a backslash never counts as a lead byte itself.
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// Carries the style together with the lead byte test, and stands where the other tests pass a bare
// PathStyle.
const PathRules Windows932(PathStyle::Windows, isCodePage932Lead);

TEST(DoubleByteCharacters, SecondByteBackslashIsNoSeparator)
{
    // "\x95\x5C" is one character; "\x5C" alone is a separator.
    EXPECT_TRUE(isPlainFileName("\x95\x5C.exe", Windows932));
    // The last 0x5C belongs to the character begun by 0x95, so the last real separator is the one
    // after "dir".
    EXPECT_EQ(folderOfPath("C:\\dir\\\x95\x5C.exe", Windows932), "C:\\dir");
    // The folder's last byte is 0x5C, but as the second half of a character, so a separator still
    // has to be added. Looking at the last byte alone would join the name straight onto that
    // character.
    EXPECT_EQ(joinFolderAndName("C:\\\x95\x5C", "x.exe", Windows932), "C:\\\x95\x5C\\x.exe");
    // A lead byte pairs with the byte after it only: the next "\\" counts.
    EXPECT_EQ(folderOfPath("C:\\\x95\x5C\\x.exe", Windows932), "C:\\\x95\x5C");
    // 0x95 takes the first 0x5C with it; the second one stands alone and separates, so this is no
    // plain name.
    EXPECT_FALSE(isPlainFileName("\x95\x5C\\x.exe", Windows932));
}

// The counterpart of the test above: the same bytes with a bare PathStyle::Windows, where no byte
// is a lead byte.
TEST(DoubleByteCharacters, WithoutTheTestEveryBackslashSeparates)
{
    EXPECT_FALSE(isPlainFileName("\x95\x5C.exe", PathStyle::Windows));
    // The split falls in the middle of the character and leaves its first byte, 0x95, at the end
    // of the folder. That is why paths in a double-byte code page need rules with a lead byte
    // test.
    EXPECT_EQ(folderOfPath("C:\\dir\\\x95\x5C.exe", PathStyle::Windows), "C:\\dir\\\x95");
    // POSIX rules never look at lead bytes.
    EXPECT_EQ(folderOfPath("/tmp/\x95/x.exe", PathRules(PathStyle::Posix, isCodePage932Lead)),
              "/tmp/\x95");
}

} // namespace
} // namespace tzl::addressing
