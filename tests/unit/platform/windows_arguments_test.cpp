// SPDX-License-Identifier: MIT
// The Windows command line of a setup's arguments, built on every system:
// each argument must come out of CommandLineToArgvW whole. On Windows the
// line is also split by the system itself.
#include "platform/shell/windows_arguments.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "routines/text/utf16.h"

#include <windows.h>

#include <shellapi.h>
#endif

namespace
{

using tzl::platform::joinWindowsArguments;

struct Case {
    const char *name;
    std::vector<std::string> arguments;
    std::string line;
};

const Case Cases[] = {
    {"none", {}, ""},
    {"plain ones stay as they are",
     {"/quiet", "INSTALLDIR=C:\\Tools"},
     "/quiet INSTALLDIR=C:\\Tools"},
    {"an empty one is quoted", {"a", "", "b"}, "a \"\" b"},
    {"a space", {"C:\\Program Files\\Zolvane"}, "\"C:\\Program Files\\Zolvane\""},
    {"a tab", {"a\tb"}, "\"a\tb\""},
    {"a quote", {"say \"hi\""}, "\"say \\\"hi\\\"\""},
    {"a quote without a space is quoted too", {"a\"b"}, "\"a\\\"b\""},
    {"backslashes not before a quote are text",
     {"\\\\server\\share\\x y"},
     "\"\\\\server\\share\\x y\""},
    {"backslashes before a quote doubled", {"a\\\"b"}, "\"a\\\\\\\"b\""},
    {"backslashes before the closing quote doubled",
     {"C:\\Program Files\\"},
     "\"C:\\Program Files\\\\\""},
    {"unquoted backslashes at the end stay", {"C:\\Tools\\", "next"}, "C:\\Tools\\ next"},
    {"only backslashes and a space", {"\\\\ "}, "\"\\\\ \""},
    {"letters outside ASCII", {"caf\xc3\xa9 \xe6\x97\xa5"}, "\"caf\xc3\xa9 \xe6\x97\xa5\""},
};

TEST(WindowsArguments, AreQuotedOnlyWhereNeededAndBackslashesDoubledBeforeQuotes)
{
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joinWindowsArguments(c.arguments), c.line);
    }
}

#if defined(_WIN32)
// The system's own split of each line gives the arguments back. The line
// follows a program's name, as ShellExecute puts it there.
TEST(WindowsArguments, CommandLineToArgvWGivesEachArgumentBack)
{
    for (const Case &c : Cases) {
        SCOPED_TRACE(c.name);
        const std::wstring line =
            L"setup.exe " + tzl::text::wideFromUtf8(joinWindowsArguments(c.arguments));
        int count = 0;
        wchar_t **split = ::CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(split, nullptr);
        std::vector<std::string> arguments;
        for (int i = 1; i < count; ++i)
            arguments.push_back(tzl::text::utf8FromWide(split[i]));
        ::LocalFree(split);
        EXPECT_EQ(arguments, c.arguments);
    }
}
#endif

} // namespace
