// SPDX-License-Identifier: MIT
// The temporary folder on Windows: GetTempPathA's order of variables and
// its trailing backslash.
#include "platform/files/temp_folder.h"

#include <iterator>
#include <optional>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

namespace
{

// Both loops of EnvironmentGuard walk this list, so saved_[i] belongs to variables[i]. A variable
// that a test changes has to be listed here to be put back.
const char *const variables[] = {"TMP", "TEMP", "USERPROFILE"};

std::optional<std::string> variable(const char *name)
{
    char value[32768];
    const DWORD length = ::GetEnvironmentVariableA(name, value, sizeof value);
    // GetEnvironmentVariableA returns 0 for a missing variable and also for an empty one, so both
    // come out as nullopt. When the buffer is too small it returns the size needed, and the buffer
    // must not be read then.
    if (length == 0 || length >= sizeof value)
        return std::nullopt;
    return std::string(value, length);
}

// A null value deletes the variable, so nullopt means unset here just as it does in the result of
// variable().
void setVariable(const char *name, const std::optional<std::string> &value)
{
    ::SetEnvironmentVariableA(name, value ? value->c_str() : nullptr);
}

// Puts the variables that GetTempPathA reads back as they were.
class EnvironmentGuard
{
public:
    EnvironmentGuard()
    {
        for (std::size_t i = 0; i < std::size(variables); ++i)
            saved_[i] = variable(variables[i]);
    }
    ~EnvironmentGuard()
    {
        for (std::size_t i = 0; i < std::size(variables); ++i)
            setVariable(variables[i], saved_[i]);
    }
    // A copy would write the saved values back a second time, when it is destroyed itself.
    EnvironmentGuard(const EnvironmentGuard &) = delete;
    EnvironmentGuard &operator=(const EnvironmentGuard &) = delete;

private:
    std::optional<std::string> saved_[std::size(variables)];
};

std::string windowsFolder()
{
    char folder[MAX_PATH + 1];
    const UINT length = ::GetWindowsDirectoryA(folder, sizeof folder);
    // The returned length leaves out the terminating null.
    return std::string(folder, length);
}

TEST(TemporaryFolder, IsTmpElseTempElseUserProfileWithOneTrailingBackslash)
{
    struct Case {
        const char *name;
        std::optional<std::string> tmp, temp, userProfile;
        std::string expected;
    };
    const Case cases[] = {
        {"TMP before TEMP", "C:\\tmp one", "C:\\temp", "C:\\Users\\u", "C:\\tmp one\\"},
        {"trailing backslash not doubled", "C:\\scratch\\", std::nullopt, std::nullopt,
         "C:\\scratch\\"},
        {"slashes made backslashes", "C:/x/y", std::nullopt, std::nullopt, "C:\\x\\y\\"},
        // An empty variable counts as none.
        {"TMP empty", std::string(), "D:\\t", std::nullopt, "D:\\t\\"},
        {"TMP unset", std::nullopt, "D:\\t", std::nullopt, "D:\\t\\"},
        {"only USERPROFILE", std::nullopt, std::nullopt, "C:\\Users\\u", "C:\\Users\\u\\"},
        {"none: the Windows folder", std::nullopt, std::nullopt, std::nullopt,
         windowsFolder() + "\\"},
    };
    EnvironmentGuard guard;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // All three variables are set or removed for each case, so neither the machine's own
        // values nor those of the case before can decide the result.
        setVariable("TMP", c.tmp);
        setVariable("TEMP", c.temp);
        setVariable("USERPROFILE", c.userProfile);
        EXPECT_EQ(tzl::platform::temporaryFolder(), c.expected);
    }
}

// A relative folder is taken relative to the current folder, as every
// relative path is.
TEST(TemporaryFolder, RelativeTmpBecomesAbsolute)
{
    EnvironmentGuard guard;
    // TMP comes first in the order, so TEMP and USERPROFILE can stay as they are.
    setVariable("TMP", "scratch");
    char current[MAX_PATH + 1];
    const DWORD length = ::GetCurrentDirectoryA(sizeof current, current);
    std::string expected(current, length);
    // The current folder ends in a backslash only at a drive's root: "C:\" stays, while "C:\work"
    // becomes "C:\work\", which gives "C:\work\scratch\".
    if (expected.back() != '\\')
        expected += '\\';
    EXPECT_EQ(tzl::platform::temporaryFolder(), expected + "scratch\\");
}

} // namespace
