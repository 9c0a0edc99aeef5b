// SPDX-License-Identifier: MIT
// The target file in a folder that others may share: the download goes into
// the part file beside it and replaces the file at the path only when it is
// complete; what either file refuses, and that a refused file, and the file
// at the path until the commit, keep their contents.
#include "platform/files/target_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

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

bool isRoot()
{
    return ::geteuid() == 0;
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

std::string refusal(const std::string &path, const std::string &reason)
{
    return "Cannot create file \"" + path + "\": " + reason;
}

// The text of a failed commit().
std::string commitFailure(TargetFile &file)
{
    try {
        file.commit();
    } catch (const TargetFileError &error) {
        return error.what();
    }
    return "committed";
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

// Another program's shared lock on the file, held until the descriptor is
// closed.
int lockElsewhere(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::flock(fd, LOCK_SH), 0) << path;
    return fd;
}

// Everything a test can see of the entries of a folder, links not followed:
// kind, permissions, inode, owner, modification time and contents (a link's
// target), one line per entry in name order. Two equal descriptions mean
// that nothing in the folder was created, removed, emptied or changed.
// An entry named `skip` is left out.
std::string describeFolder(const std::string &folder, const std::string &skip = {})
{
    std::vector<std::string> lines;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder)) {
        if (entry.path().filename() == skip)
            continue;
        const std::string path = entry.path().string();
        struct stat info {
        };
        if (::lstat(path.c_str(), &info) != 0) {
            lines.push_back(entry.path().filename().string() + ": gone");
            continue;
        }
        std::string line = entry.path().filename().string() + ": mode " +
                           std::to_string(info.st_mode) + ", inode " + std::to_string(info.st_ino) +
                           ", owner " + std::to_string(info.st_uid) + ", changed " +
                           std::to_string(info.st_mtim.tv_sec) + "." +
                           std::to_string(info.st_mtim.tv_nsec);
        if (S_ISREG(info.st_mode))
            line += ", \"" + readAll(path) + "\"";
        else if (S_ISLNK(info.st_mode))
            line += ", -> " + fs::read_symlink(path).string();
        lines.push_back(line);
    }
    std::sort(lines.begin(), lines.end());
    std::string description;
    for (const std::string &line : lines)
        description += line + "\n";
    return description;
}

// A case of what lies at a path before the target file is opened. make()
// puts it there and returns a descriptor that another program holds while
// the target file is opened, or -1.
struct Case {
    const char *name;
    std::function<int(const std::string &path, const ScratchFolder &folder)> make;
    std::string refusal; // the reason the file is refused; empty: accepted
    enum { Anyone, RootOnly, NotRoot } who = Anyone;
};

bool runsFor(const Case &c)
{
    return c.who == Case::Anyone || (c.who == Case::RootOnly) == isRoot();
}

// The cases that both files refuse, by the same rules and with the same
// texts; the file of ours that each one accepts differs.
std::vector<Case> refusedCases()
{
    return {
        {"a symbolic link to a file of ours",
         [](const std::string &path, const ScratchFolder &folder) {
             writeAll(folder / "ours.txt", "keep me");
             EXPECT_EQ(::symlink((folder / "ours.txt").c_str(), path.c_str()), 0);
             return -1;
         },
         "it is a symbolic link"},
        {"a relative symbolic link to a file of ours",
         [](const std::string &path, const ScratchFolder &folder) {
             writeAll(folder / "ours.txt", "keep me");
             EXPECT_EQ(::symlink("ours.txt", path.c_str()), 0);
             return -1;
         },
         "it is a symbolic link"},
        {"a dangling symbolic link",
         [](const std::string &path, const ScratchFolder &folder) {
             EXPECT_EQ(::symlink((folder / "would be created").c_str(), path.c_str()), 0);
             return -1;
         },
         "it is a symbolic link"},
        {"a folder",
         [](const std::string &path, const ScratchFolder &) {
             EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
             return -1;
         },
         "Is a directory"},
        // Opening a FIFO for reading and writing does not wait for a peer;
        // it must be refused, not written into.
        {"a FIFO",
         [](const std::string &path, const ScratchFolder &) {
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return -1;
         },
         "it is not a regular file"},
        // A second name made elsewhere would let its maker read the file.
        {"a file with a second name",
         [](const std::string &path, const ScratchFolder &folder) {
             writeAll(folder / "second name", "shared");
             EXPECT_EQ(::link((folder / "second name").c_str(), path.c_str()), 0);
             return -1;
         },
         "other names (hard links) lead to it"},
        {"a file that another program holds a lock on",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "being run");
             return lockElsewhere(path);
         },
         "it is in use by another program"},
        {"a read-only file of ours",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "read only");
             EXPECT_EQ(::chmod(path.c_str(), 0400), 0);
             return -1;
         },
         "Permission denied", Case::NotRoot}, // root may write anything
        {"another user's file",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "theirs");
             EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
             EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             return -1;
         },
         "it belongs to another user", Case::RootOnly}, // giving a file away needs root
    };
}

class TargetFileTest : public ::testing::Test
{
protected:
    ScratchFolder folder;
    std::string path = folder / "setup.exe";
    std::string part = path + ".part";
};

TEST_F(TargetFileTest, DownloadGoesIntoThePartFileAndTakesThePathAtTheCommit)
{
    const mode_t previous = ::umask(0);
    TargetFile file(path);
    ::umask(previous);
    EXPECT_EQ(file.path(), path);
    EXPECT_EQ(file.partPath(), part);
    EXPECT_EQ(permissionsOf(part), 0600u);
    EXPECT_EQ(readAll(part), "");
    EXPECT_FALSE(fs::exists(path));

    file.write("complete", 8);
    EXPECT_FALSE(fs::exists(path));
    file.commit();
    EXPECT_EQ(readAll(path), "complete");
    EXPECT_EQ(permissionsOf(path), 0600u);
    EXPECT_FALSE(fs::exists(part));

    // Later calls do nothing.
    file.commit();
    file.keepPartial();
    EXPECT_EQ(readAll(path), "complete");
    try {
        file.write("x", 1);
        ADD_FAILURE() << "a write after the commit went through";
    } catch (const TargetFileError &error) {
        EXPECT_EQ(std::string(error.what()), "Cannot write to file \"" + part + "\": it is closed");
    }
}

TEST_F(TargetFileTest, AnEmptyDownloadLeavesAnEmptyFile)
{
    writeAll(path, "the previous download");
    TargetFile file(path);
    file.commit();
    EXPECT_TRUE(fs::is_regular_file(path));
    EXPECT_EQ(readAll(path), "");
    EXPECT_FALSE(fs::exists(part));
}

TEST_F(TargetFileTest, WritesExactlyTheBytesInOrder)
{
    // Blocks of the sizes an HTTP body arrives in, with NULs and every byte
    // value, an empty block among them.
    std::string expected;
    TargetFile file(path);
    for (const std::size_t size : {1u, 0u, 32768u, 7u, 1u << 20}) {
        std::string block(size, '\0');
        for (std::size_t i = 0; i < size; ++i)
            block[i] = static_cast<char>((i * 131 + size) & 0xff);
        file.write(block.data(), block.size());
        expected += block;
    }
    file.commit();
    EXPECT_EQ(readAll(path), expected);
}

// What lies at the final path is checked and, when accepted, left byte for
// byte as it was (contents, permissions, inode, time) until the commit
// replaces it; a refused one stays so, and no part file is made for it.
TEST_F(TargetFileTest, FileAtThePathIsCheckedAndLeftAsItWasUntilTheCommit)
{
    std::vector<Case> cases = {
        {"no file", [](const std::string &, const ScratchFolder &) { return -1; }, ""},
        {"a file of ours that others may change",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "the previous download, longer than the new one");
             EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
             return -1;
         },
         ""},
        {"a program of ours",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "the previous download");
             EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
             return -1;
         },
         ""},
    };
    for (const Case &c : refusedCases())
        cases.push_back(c);

    for (const Case &c : cases) {
        if (!runsFor(c))
            continue;
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string target = scratch / "setup.exe";
        const int held = c.make(target, scratch);
        const std::string before = describeFolder(scratch.path());
        if (c.refusal.empty()) {
            TargetFile file(target);
            file.write("new", 3);
            EXPECT_EQ(describeFolder(scratch.path(), "setup.exe.part"), before);
            file.commit();
            EXPECT_EQ(readAll(target), "new");
            EXPECT_EQ(permissionsOf(target), 0600u);
            EXPECT_FALSE(fs::exists(target + ".part"));
        } else {
            EXPECT_EQ(creationFailure(target), refusal(target, c.refusal));
            EXPECT_EQ(describeFolder(scratch.path()), before);
        }
        if (held >= 0)
            ::close(held);
    }
}

// The part file follows the rules the target file has: a stale one of ours
// is emptied and taken, anything else refused and left as it was, with the
// file at the final path.
TEST_F(TargetFileTest, PartFileOfAnEarlierRunIsReusedAndAnythingElseRefused)
{
    std::vector<Case> cases = {
        {"a part file of ours left by an earlier run",
         [](const std::string &part, const ScratchFolder &) {
             writeAll(part, "the first half of an earlier download");
             EXPECT_EQ(::chmod(part.c_str(), 0644), 0);
             return -1;
         },
         ""},
    };
    for (const Case &c : refusedCases())
        cases.push_back(c);

    for (const Case &c : cases) {
        if (!runsFor(c))
            continue;
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string target = scratch / "setup.exe";
        const std::string stale = target + ".part";
        writeAll(target, "the previous download");
        const int held = c.make(stale, scratch);
        const std::string before = describeFolder(scratch.path());
        if (c.refusal.empty()) {
            struct stat old {
            };
            ASSERT_EQ(::lstat(stale.c_str(), &old), 0);
            TargetFile file(target);
            struct stat now {
            };
            ASSERT_EQ(::lstat(stale.c_str(), &now), 0);
            EXPECT_EQ(now.st_ino, old.st_ino);
            EXPECT_EQ(now.st_size, 0);
            EXPECT_EQ(now.st_mode & 07777, 0600u);
            EXPECT_EQ(readAll(target), "the previous download");
            file.keepPartial();
            EXPECT_FALSE(fs::exists(stale)); // nothing arrived this time
        } else {
            EXPECT_EQ(creationFailure(target), refusal(stale, c.refusal));
            EXPECT_EQ(describeFolder(scratch.path()), before);
        }
        if (held >= 0)
            ::close(held);
    }
}

TEST_F(TargetFileTest, PartFileIsSharedWithNobodyAndTheDestructorOnlyClosesIt)
{
    writeAll(path, "the previous download");
    {
        TargetFile file(path);
        file.write("abc", 3);
        EXPECT_FALSE(canLockExclusively(part));
        // A second download to the same path: the file at the path is free,
        // the part file is not.
        EXPECT_EQ(creationFailure(path), refusal(part, "it is in use by another program"));
    }
    EXPECT_TRUE(canLockExclusively(part));
    EXPECT_EQ(readAll(part), "abc");
    EXPECT_EQ(readAll(path), "the previous download");
}

// A commit that fails leaves both files as they were: the part file with
// every byte it received, the file at the path untouched.
TEST_F(TargetFileTest, CommitThatCannotReplaceTheFileKeepsBoth)
{
    struct CommitCase {
        const char *name;
        std::function<void(const ScratchFolder &, const std::string &target)> block;
        std::string reason;
        bool rootBypasses;
    };
    const CommitCase cases[] = {
        {"the path became a folder",
         [](const ScratchFolder &, const std::string &target) {
             fs::remove(target);
             ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
         },
         "Is a directory", false},
        {"the folder became read-only",
         [](const ScratchFolder &scratch, const std::string &) {
             ASSERT_EQ(::chmod(scratch.path().c_str(), 0500), 0);
         },
         "Permission denied", true},
    };
    for (const CommitCase &c : cases) {
        if (c.rootBypasses && isRoot())
            continue;
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        const std::string target = scratch / "setup.exe";
        writeAll(target, "the previous download");
        TargetFile file(target);
        file.write("complete", 8);
        c.block(scratch, target);
        const std::string before = describeFolder(scratch.path());

        const std::string failure = commitFailure(file);
        EXPECT_EQ(failure,
                  "Cannot rename file \"" + target + ".part\" to \"" + target + "\": " + c.reason);
        // Later calls do nothing, whatever came first.
        file.commit();
        file.keepPartial();
        EXPECT_EQ(describeFolder(scratch.path()), before);
        ::chmod(scratch.path().c_str(), 0700);
        EXPECT_EQ(readAll(target + ".part"), "complete");
    }
}

TEST_F(TargetFileTest, KeepPartialRemovesAnEmptyPartFileAndKeepsWhatArrived)
{
    for (const std::string received : {"", "the first half"}) {
        SCOPED_TRACE(received);
        writeAll(path, "the previous download");
        TargetFile file(path);
        file.write(received.data(), received.size());
        file.keepPartial();
        EXPECT_EQ(fs::exists(part) ? readAll(part) : "<none>",
                  received.empty() ? "<none>" : received);
        EXPECT_TRUE(canLockExclusively(path));
        // Later calls do nothing.
        file.commit();
        file.keepPartial();
        EXPECT_THROW(file.write("x", 1), TargetFileError);
        EXPECT_EQ(readAll(path), "the previous download");
        EXPECT_EQ(fs::exists(part), !received.empty());
        fs::remove(part);
    }
}

TEST_F(TargetFileTest, FolderThatCannotTakeThePartFileNamesItAndTheReason)
{
    const std::string missing = folder / "no such folder/setup.exe";
    EXPECT_EQ(creationFailure(missing), refusal(missing + ".part", "No such file or directory"));

    if (isRoot())
        GTEST_SKIP() << "root may write anywhere";
    writeAll(path, "the previous download");
    ASSERT_EQ(::chmod(folder.path().c_str(), 0500), 0);
    const std::string failure = creationFailure(path);
    ::chmod(folder.path().c_str(), 0700);
    EXPECT_EQ(failure, refusal(part, "Permission denied"));
    EXPECT_EQ(readAll(path), "the previous download");
}

// A file-size limit stands in for a full disk: the first write() takes part
// of the block, the next fails with EFBIG. The target file itself makes
// sure that the limit ends in that failure and not in SIGXFSZ, whose
// default action would end the whole program.
TEST_F(TargetFileTest, WriteFailureNamesThePartFileAfterAPartialWrite)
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

    EXPECT_EQ(failure, "Cannot write to file \"" + part + "\": File too large");
    file.keepPartial();
    EXPECT_EQ(readAll(part), std::string(10, 'x'));
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
