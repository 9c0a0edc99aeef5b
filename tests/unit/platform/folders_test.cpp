// SPDX-License-Identifier: MIT
// The folders a layout makes, files removed by name, and the free space of
// a folder, on every system. Paths are UTF-8 on both: a name outside ASCII
// must arrive whole (on Windows through the wide calls).
#include "platform/files/folders.h"
#include "platform/files/free_space.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace
{

namespace fs = std::filesystem;

using tzl::platform::FolderError;
using tzl::platform::freeSpace;
using tzl::platform::makeFolder;
using tzl::platform::removeFile;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::writeAll;

// The entry at a UTF-8 path, as the system sees it.
fs::path at(const std::string &utf8)
{
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

bool isFolder(const std::string &path)
{
    return fs::is_directory(at(path));
}

// A path as the walk up names it: on Windows with "\" for every "/".
std::string native(std::string path)
{
#if defined(_WIN32)
    std::replace(path.begin(), path.end(), '/', '\\');
#endif
    return path;
}

// The failure makeFolder throws for the folder; empty when it throws none.
std::string failureOf(const std::string &folder)
{
    try {
        makeFolder(folder);
    } catch (const FolderError &error) {
        return error.what();
    }
    return {};
}

TEST(MakeFolder, MakesTheFolderAndEveryMissingOneAboveIt)
{
    ScratchFolder scratch;
    struct Case {
        const char *name;
        std::string folder;
    };
    const Case cases[] = {
        {"one level", scratch / "layout"},
        {"three levels", scratch / "site/layouts/tarnwick"},
        {"a separator at the end", scratch / "trailing/"},
        {"blanks and letters outside ASCII",
         scratch / "caf\xc3\xa9 layouts/\xe6\x97\xa5\xe6\x9c\xac"},
        {"inside one made before", scratch / "site/layouts/tarnwick/again"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NO_THROW(makeFolder(c.folder));
        EXPECT_TRUE(isFolder(c.folder));
        // Again, over the folder made: nothing to do.
        EXPECT_NO_THROW(makeFolder(c.folder));
    }
}

TEST(MakeFolder, AFileInTheWayIsAFailureThatNamesTheFolderAndTheFile)
{
    ScratchFolder scratch;
    writeAll(scratch / "taken", "not a folder");
    struct Case {
        const char *name;
        std::string folder;
        std::string reason;
    };
    const Case cases[] = {
        {"at the name", scratch / "taken", "a file of that name is in the way"},
        {"right above", scratch / "taken/layout",
         "\"" + native(scratch / "taken") + "\": it is a file, not a folder"},
        {"further up", scratch / "taken/a/b",
         "\"" + native(scratch / "taken") + "\": it is a file, not a folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.folder),
                  "Cannot create the folder \"" + c.folder + "\": " + c.reason);
        EXPECT_EQ(tzl::platform::test::readAll(scratch / "taken"), "not a folder");
    }
    EXPECT_EQ(failureOf(""), "Cannot create a folder without a name");
}

TEST(RemoveFile, RemovesAFileAndNothingElse)
{
    ScratchFolder scratch;
    const std::string file = scratch / "caf\xc3\xa9 setup.exe";
    std::ofstream(at(file), std::ios::binary) << "MZ";
    ASSERT_TRUE(fs::exists(at(file)));
    EXPECT_TRUE(removeFile(file));
    EXPECT_FALSE(fs::exists(at(file)));
    // Gone already: nothing stands at the name.
    EXPECT_TRUE(removeFile(file));
    EXPECT_TRUE(removeFile(scratch / "no folder/setup.exe"));

    // A folder is no file.
    fs::create_directory(scratch / "folder");
    EXPECT_FALSE(removeFile(scratch / "folder"));
    EXPECT_TRUE(isFolder(scratch / "folder"));
    EXPECT_FALSE(removeFile(""));
}

TEST(FreeSpace, IsTheRoomOfARealFolderAndNothingForAMissingOne)
{
    ScratchFolder scratch;
    const std::optional<std::int64_t> room = freeSpace(scratch.path());
    ASSERT_TRUE(room.has_value());
    EXPECT_GT(*room, 0);
    // The same file system as the standard library sees it: what is free
    // to this user, give or take what others write meanwhile.
    const fs::space_info space = fs::space(scratch.path());
    const auto expected = static_cast<std::int64_t>(space.available);
    EXPECT_NEAR(static_cast<double>(*room), static_cast<double>(expected), 64.0 * 1024 * 1024);

    const std::string unicode = scratch / "caf\xc3\xa9";
    makeFolder(unicode);
    EXPECT_TRUE(freeSpace(unicode).has_value());

    EXPECT_EQ(freeSpace(scratch / "missing"), std::nullopt);
    EXPECT_EQ(freeSpace(scratch / "missing/deeper"), std::nullopt);
    EXPECT_EQ(freeSpace(""), std::nullopt);
}

#if !defined(_WIN32)
TEST(MakeFolder, PosixFoldersHaveTheDefaultPermissionsForOthersToRead)
{
    ScratchFolder scratch;
    const ::mode_t previous = ::umask(022);
    makeFolder(scratch / "site/layout");
    ::umask(previous);
    for (const std::string &folder : {scratch / "site", scratch / "site/layout"}) {
        struct stat info {
        };
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u) << folder;
    }
}

TEST(MakeFolder, PosixFolderAboveThatMayNotBeWrittenIsNamedWithTheReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser may write to any folder";
    ScratchFolder scratch;
    fs::create_directory(scratch / "locked");
    fs::permissions(scratch / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    const std::string folder = scratch / "locked/site/layout";
    EXPECT_EQ(failureOf(folder), "Cannot create the folder \"" + folder + "\": \"" +
                                     scratch / "locked/site" + "\": Permission denied");
    fs::permissions(scratch / "locked", fs::perms::owner_all);
}

// A symbolic link to a folder is taken as the folder, one that leads
// nowhere is in the way; removeFile takes a link away, not what it leads to.
TEST(MakeFolder, PosixLinksAreFollowedToFoldersAndRemovedThemselves)
{
    ScratchFolder scratch;
    fs::create_directory(scratch / "real");
    fs::create_directory_symlink(scratch / "real", scratch / "link");
    EXPECT_NO_THROW(makeFolder(scratch / "link"));
    EXPECT_NO_THROW(makeFolder(scratch / "link/inside"));
    EXPECT_TRUE(isFolder(scratch / "real/inside"));

    fs::create_symlink(scratch / "nowhere", scratch / "dangling");
    EXPECT_EQ(failureOf(scratch / "dangling"), "Cannot create the folder \"" +
                                                   scratch / "dangling" +
                                                   "\": a file of that name is in the way");
    EXPECT_FALSE(fs::exists(scratch / "nowhere"));

    EXPECT_TRUE(removeFile(scratch / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch / "link")));
    EXPECT_TRUE(isFolder(scratch / "real/inside"));
}
#endif

} // namespace
