// SPDX-License-Identifier: MIT
#include "routines/text/utf16.h"

#include <gtest/gtest.h>

namespace tzl::text
{
namespace
{

struct Utf8Case {
    const char *name;
    std::string_view bytes;
    // What the bytes stand for, as UTF-16; and the bytes made valid.
    std::u16string_view utf16;
    std::string_view valid;
};

// Polish and Japanese letters, a letter outside the basic plane, and each
// kind of sequence that is not UTF-8, which gives one U+FFFD per broken
// part and keeps what follows it.
const Utf8Case Utf8Cases[] = {
    {"Empty", "", u"", ""},
    {"Ascii", "C:\\Temp\\tarnwick.exe", u"C:\\Temp\\tarnwick.exe", "C:\\Temp\\tarnwick.exe"},
    {"Polish", "\xC5\x81ukasz", u"\u0141ukasz", "\xC5\x81ukasz"},
    {"Japanese", "\xE6\x9D\xB1\xE4\xBA\xAC", u"\u6771\u4EAC", "\xE6\x9D\xB1\xE4\xBA\xAC"},
    {"OutsideTheBasicPlane", "\xF0\x9F\x93\xA6", u"\U0001F4E6", "\xF0\x9F\x93\xA6"},
    {"HighestCodePoint", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", "\xF4\x8F\xBF\xBF"},
    {"StrayContinuation", "a\x80z", u"a\uFFFDz", "a\xEF\xBF\xBDz"},
    {"CutShortInTheMiddle",
     "\xE6\x9D"
     "z",
     u"\uFFFDz", "\xEF\xBF\xBDz"},
    {"CutShortAtTheEnd", "z\xF0\x9F\x93", u"z\uFFFD", "z\xEF\xBF\xBD"},
    {"Overlong", "\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"OverlongThreeBytes", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"AboveTheHighest", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"AnsiByte", "Caf\xE9.exe", u"Caf\uFFFD.exe", "Caf\xEF\xBF\xBD.exe"},
};

class Utf8Text : public ::testing::TestWithParam<Utf8Case>
{
};

TEST_P(Utf8Text, BecomesUtf16AndValidUtf8)
{
    const Utf8Case &c = GetParam();
    EXPECT_EQ(utf16FromUtf8(c.bytes), c.utf16);
    EXPECT_EQ(validUtf8(c.bytes), c.valid);
    // Back from UTF-16, the valid form.
    EXPECT_EQ(utf8FromUtf16(c.utf16), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Text, ::testing::ValuesIn(Utf8Cases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Utf16Text, AnUnpairedSurrogateBecomesTheReplacement)
{
    EXPECT_EQ(utf8FromUtf16(std::u16string{u'a', char16_t(0xD83D), u'b'}), "a\xEF\xBF\xBD"
                                                                           "b");
    EXPECT_EQ(utf8FromUtf16(std::u16string{char16_t(0xDCA6), u'b'}), "\xEF\xBF\xBD"
                                                                     "b");
    EXPECT_EQ(utf8FromUtf16(std::u16string{u'a', char16_t(0xD83D)}), "a\xEF\xBF\xBD");
}

#if WCHAR_MAX <= 0xFFFF
TEST(WideText, TheWideCallsTextRoundTrips)
{
    const std::string path = "C:\\Users\\\xC5\x81ukasz\\\xE6\x9D\xB1\xE4\xBA\xAC\\tarnwick.exe";
    EXPECT_EQ(wideFromUtf8(path), L"C:\\Users\\\u0141ukasz\\\u6771\u4EAC\\tarnwick.exe");
    EXPECT_EQ(utf8FromWide(wideFromUtf8(path)), path);
}
#endif

} // namespace
} // namespace tzl::text
