// SPDX-License-Identifier: MIT
// The support log's file on POSIX systems, whose name may be in a folder
// that others write to: a file made is the user's alone, and the name is
// never followed when it is a link; a FIFO or a file with a second name is
// refused, and what is there keeps its contents.
#include "platform/files/support_log_file.h"

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

using tzl::platform::openSupportLog;
using tzl::platform::SupportLogError;
using tzl::platform::test::readAll;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::writeAll;

std::string failureOf(const std::string &path)
{
    try {
        openSupportLog(path);
    } catch (const SupportLogError &error) {
        return error.what();
    }
    return {};
}

::mode_t modeOf(const std::string &path)
{
    struct stat info {
    };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST(SupportLogFilePosix, AFileMadeIsTheUsersAloneAndOneThereKeepsItsMode)
{
    ScratchFolder scratch;
    // Even with a umask that lets everybody read.
    const ::mode_t previous = ::umask(0);
    openSupportLog(scratch / "new.log")->write("made");
    ::umask(previous);
    EXPECT_EQ(modeOf(scratch / "new.log"), 0600u);

    // An administrator's file for everybody to read stays so.
    writeAll(scratch / "shared.log", "");
    ::chmod((scratch / "shared.log").c_str(), 0644);
    openSupportLog(scratch / "shared.log")->write("appended");
    EXPECT_EQ(modeOf(scratch / "shared.log"), 0644u);
}

TEST(SupportLogFilePosix, WhatIsNoPlainFileOfItsOwnIsRefusedAndLeftAlone)
{
    ScratchFolder scratch;
    writeAll(scratch / "target", "someone's file\n");
    fs::create_symlink(scratch / "target", scratch / "link.log");
    fs::create_symlink(scratch / "made by following", scratch / "dangling.log");
    ASSERT_EQ(::mkfifo((scratch / "fifo.log").c_str(), 0600), 0);
    fs::create_hard_link(scratch / "target", scratch / "second name.log");
    struct Case {
        const char *name;
        std::string reason;
    };
    const Case cases[] = {
        {"link.log", "it is a symbolic link"},
        {"dangling.log", "it is a symbolic link"},
        {"fifo.log", "it is not a regular file"},
        {"second name.log", "other names (hard links) lead to it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = scratch / c.name;
        EXPECT_EQ(failureOf(path),
                  "The log file " + path + " cannot be written: " + c.reason + ".");
    }
    EXPECT_EQ(readAll(scratch / "target"), "someone's file\n");
    EXPECT_FALSE(fs::exists(scratch / "made by following"));
    EXPECT_TRUE(fs::is_symlink(scratch / "link.log"));
}

} // namespace
