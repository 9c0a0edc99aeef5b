// SPDX-License-Identifier: MIT
#include "platform/files/temp_folder.h"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace
{

// Puts TMPDIR back as it was.
class TmpdirGuard
{
public:
    TmpdirGuard()
    {
        // The value is copied into a string because the pointer from getenv may stop being valid
        // once the test calls setenv. An unset variable leaves saved_ without a value, which is
        // distinct from a variable set to an empty string.
        if (const char *value = std::getenv("TMPDIR"))
            saved_ = value;
    }
    ~TmpdirGuard()
    {
        if (saved_)
            ::setenv("TMPDIR", saved_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> saved_;
};

TEST(TemporaryFolder, IsTmpdirAsSetElseSlashTmp)
{
    struct Case {
        const char *name;
        std::optional<std::string> tmpdir;
        std::string expected;
    };
    const Case cases[] = {
        {"set, no trailing separator", "/var/tmp/user one", "/var/tmp/user one"},
        {"set, trailing separator kept", "/scratch/", "/scratch/"},
        {"set, relative kept as it is", "tmp", "tmp"},
        {"empty", std::string(), "/tmp"},
        {"unset", std::nullopt, "/tmp"},
    };
    // Must exist before the loop's first change, so that it holds the value from outside the test.
    TmpdirGuard guard;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty string sets TMPDIR to nothing, while nullopt removes it; both must give "/tmp".
        if (c.tmpdir)
            ::setenv("TMPDIR", c.tmpdir->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        EXPECT_EQ(tzl::platform::temporaryFolder(), c.expected);
    }
}

} // namespace
