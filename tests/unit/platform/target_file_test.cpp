// SPDX-License-Identifier: MIT
// The target file in a folder that others may share: what it creates, what
// it refuses, and that a refused file keeps its contents.
#include "platform/files/target_file.h"

#include <cerrno>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace
{

using tzl::platform::TargetFile;
using tzl::platform::TargetFileError;
using tzl::platform::test::readAll;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::writeAll;

mode_t permissionsOf(const std::string &path)
{
    struct stat info {
    };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The text of the failure to open a target file at path.
std::string creationFailure(const std::string &path)
{
    try {
        TargetFile file(path);
    } catch (const TargetFileError &error) {
        return error.what();
    }
    ADD_FAILURE() << "a target file was opened at " << path;
    return {};
}

// True when an exclusive flock on the file can be taken at once.
bool canLockExclusively(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return locked;
}

class TargetFileTest : public ::testing::Test
{
protected:
    ScratchFolder folder;
    std::string path = folder / "setup.exe";
};

TEST_F(TargetFileTest, NewFileIsEmptyAndOnlyTheOwnersWhateverTheUmask)
{
    const mode_t previous = ::umask(0);
    {
        TargetFile file(path);
        EXPECT_EQ(file.path(), path);
    }
    ::umask(previous);
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_EQ(readAll(path), "");
}

TEST_F(TargetFileTest, ExistingFileOfOursIsEmptiedAndMadePrivate)
{
    for (const mode_t mode : {0666u, 0755u, 0644u, 0600u}) {
        SCOPED_TRACE(mode);
        writeAll(path, "the previous download");
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        TargetFile file(path);
        file.write("new", 3);
        file.close();
        EXPECT_EQ(readAll(path), "new");
        EXPECT_EQ(permissionsOf(path), 0600u);
    }
}

TEST_F(TargetFileTest, WritesExactlyTheBytesInOrder)
{
    // Blocks of the sizes an HTTP body arrives in, with NULs and every byte
    // value, an empty block among them.
    std::string expected;
    {
        TargetFile file(path);
        for (const std::size_t size : {1u, 0u, 32768u, 7u, 1u << 20}) {
            std::string block(size, '\0');
            for (std::size_t i = 0; i < size; ++i)
                block[i] = static_cast<char>((i * 131 + size) & 0xff);
            file.write(block.data(), block.size());
            expected += block;
        }
        file.close();
        file.close(); // a second close does nothing
        EXPECT_THROW(file.write("x", 1), TargetFileError);
    }
    EXPECT_EQ(readAll(path), expected);
}

TEST_F(TargetFileTest, IsSharedWithNobodyWhileOpenAndReleasedByTheDestructor)
{
    {
        TargetFile file(path);
        file.write("abc", 3);
        EXPECT_FALSE(canLockExclusively(path));
        EXPECT_EQ(creationFailure(path),
                  "Cannot create file \"" + path + "\": it is in use by another program");
    }
    EXPECT_TRUE(canLockExclusively(path));
    EXPECT_EQ(readAll(path), "abc");
}

TEST_F(TargetFileTest, FileLockedByAnotherProgramIsRefusedAndKeepsItsContents)
{
    writeAll(path, "being run");
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_SH), 0);

    EXPECT_EQ(creationFailure(path),
              "Cannot create file \"" + path + "\": it is in use by another program");
    EXPECT_EQ(readAll(path), "being run");

    ::close(other);
    TargetFile file(path);
    EXPECT_EQ(readAll(path), "");
}

TEST_F(TargetFileTest, MissingFolderNamesThePathAndTheReason)
{
    const std::string missing = folder / "no such folder/setup.exe";
    EXPECT_EQ(creationFailure(missing),
              "Cannot create file \"" + missing + "\": No such file or directory");
}

TEST_F(TargetFileTest, NoRightToWriteNamesThePathAndTheReason)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write anywhere";
    ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
    const std::string failure = creationFailure(path);
    ::chmod(folder.path().c_str(), 0700);
    EXPECT_EQ(failure, "Cannot create file \"" + path + "\": Permission denied");

    writeAll(path, "read only");
    ASSERT_EQ(::chmod(path.c_str(), 0400), 0);
    EXPECT_EQ(creationFailure(path), "Cannot create file \"" + path + "\": Permission denied");
    EXPECT_EQ(readAll(path), "read only");
}

TEST_F(TargetFileTest, SymbolicLinkIsRefusedAndItsTargetLeftAlone)
{
    const std::string ours = folder / "ours.txt";
    writeAll(ours, "keep me");
    ASSERT_EQ(::chmod(ours.c_str(), 0644), 0);
    struct Case {
        const char *name;
        std::string target;
    };
    const Case cases[] = {
        {"to a file of ours", ours},
        {"dangling", folder / "would be created"},
        {"relative, to a file of ours", "ours.txt"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path);
        ASSERT_EQ(::symlink(c.target.c_str(), path.c_str()), 0);
        EXPECT_EQ(creationFailure(path),
                  "Cannot create file \"" + path + "\": it is a symbolic link");
        EXPECT_TRUE(std::filesystem::is_symlink(path));
    }
    EXPECT_EQ(readAll(ours), "keep me");
    EXPECT_EQ(permissionsOf(ours), 0644u);
    EXPECT_FALSE(std::filesystem::exists(folder / "would be created"));
}

TEST_F(TargetFileTest, AnythingButAPlainFileWithOneNameIsRefused)
{
    const std::string directory = folder / "a folder";
    ASSERT_EQ(::mkdir(directory.c_str(), 0700), 0);
    EXPECT_EQ(creationFailure(directory),
              "Cannot create file \"" + directory + "\": Is a directory");

    // Opening a FIFO for reading and writing does not wait for a peer; it
    // must be refused, not written into.
    const std::string fifo = folder / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(creationFailure(fifo),
              "Cannot create file \"" + fifo + "\": it is not a regular file");

    // A second name made elsewhere would let its maker read the file.
    const std::string elsewhere = folder / "second name";
    writeAll(elsewhere, "shared");
    ASSERT_EQ(::link(elsewhere.c_str(), path.c_str()), 0);
    EXPECT_EQ(creationFailure(path),
              "Cannot create file \"" + path + "\": other names (hard links) lead to it");
    EXPECT_EQ(readAll(path), "shared");
}

TEST_F(TargetFileTest, FileOfAnotherUserIsRefusedAndKeepsItsContents)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    writeAll(path, "theirs");
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_EQ(creationFailure(path),
              "Cannot create file \"" + path + "\": it belongs to another user");
    EXPECT_EQ(readAll(path), "theirs");
    EXPECT_EQ(permissionsOf(path), 0666u);
}

// A file-size limit stands in for a full disk: the first write() takes part
// of the block, the next fails with EFBIG. The target file itself makes
// sure that the limit ends in that failure and not in SIGXFSZ, whose
// default action would end the whole program.
TEST_F(TargetFileTest, WriteFailureNamesThePathAfterAPartialWrite)
{
    struct rlimit saved {
    };
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 10;

    TargetFile file(path);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string failure;
    try {
        file.write(std::string(100, 'x').data(), 100);
    } catch (const TargetFileError &error) {
        failure = error.what();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(failure, "Cannot write to file \"" + path + "\": File too large");
    file.close();
    EXPECT_EQ(readAll(path), std::string(10, 'x'));
}

} // namespace
