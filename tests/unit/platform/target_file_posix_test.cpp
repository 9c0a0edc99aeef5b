// SPDX-License-Identifier: MIT
// The target file on POSIX systems, in a folder that others may share: what
// either file refuses, that a refused file keeps its contents, and what is
// the system's own (permissions, locks, a stale part file's inode, a full
// disk). The tests that every system runs are in target_file_test.cpp; the
// probes they use are defined here.
#include "platform/files/target_file.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"
#include "support/target_file_probes.h"

namespace
{

namespace fs = std::filesystem;

using tzl::platform::TargetFile;
using tzl::platform::test::At;
using tzl::platform::test::checkPathCases;
using tzl::platform::test::commitFailure;
using tzl::platform::test::creationFailure;
using tzl::platform::test::describeFolder;
using tzl::platform::test::Held;
using tzl::platform::test::inNameOrder;
using tzl::platform::test::PathCase;
using tzl::platform::test::readAll;
using tzl::platform::test::refusal;
using tzl::platform::test::refusedCases;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::TargetFileTest;
using tzl::platform::test::writeAll;
using tzl::platform::test::writeFailure;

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
Held lockElsewhere(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    EXPECT_EQ(::flock(fd, LOCK_SH), 0) << path;
    return Held([fd] { ::close(fd); });
}

} // namespace

// What a test can see of an entry here, links not followed: kind,
// permissions, inode, owner, modification time and contents (a link's
// target).
std::string tzl::platform::test::describeFolder(const std::string &folder, const std::string &skip)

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
    return inNameOrder(std::move(lines));
}

// Another program's exclusive lock stands for its use of the file.
bool tzl::platform::test::freeForOthers(const std::string &path)
{
    return canLockExclusively(path);
}

void tzl::platform::test::expectOwnerOnly(const std::string &path)
{
    EXPECT_EQ(permissionsOf(path), 0600u) << path;
}

Held tzl::platform::test::mostOpenDefaults()
{
    const mode_t previous = ::umask(0);
    return Held([previous] { ::umask(previous); });
}

std::vector<PathCase> tzl::platform::test::acceptedAtTarget()
{
    return {
        {"a file of ours that others may change",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "the previous download, longer than the new one");
             EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
             return Held{};
         },
         ""},
        {"a program of ours",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "the previous download");
             EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
             return Held{};
         },
         ""},
    };
}

// What both files refuse here; the file of ours that each one accepts
// differs (acceptedAtTarget, and the stale part file below).
std::vector<PathCase> tzl::platform::test::refusedCases()
{
    return {
        {"a symbolic link to a file of ours",
         [](const std::string &path, const ScratchFolder &folder) {
             writeAll(folder / "ours.txt", "keep me");
             EXPECT_EQ(::symlink((folder / "ours.txt").c_str(), path.c_str()), 0);
             return Held{};
         },
         "it is a symbolic link"},
        {"a relative symbolic link to a file of ours",
         [](const std::string &path, const ScratchFolder &folder) {
             writeAll(folder / "ours.txt", "keep me");
             EXPECT_EQ(::symlink("ours.txt", path.c_str()), 0);
             return Held{};
         },
         "it is a symbolic link"},
        {"a dangling symbolic link",
         [](const std::string &path, const ScratchFolder &folder) {
             EXPECT_EQ(::symlink((folder / "would be created").c_str(), path.c_str()), 0);
             return Held{};
         },
         "it is a symbolic link"},
        {"a folder",
         [](const std::string &path, const ScratchFolder &) {
             EXPECT_EQ(::mkdir(path.c_str(), 0700), 0);
             return Held{};
         },
         "Is a directory"},
        // Opening a FIFO for reading and writing does not wait for a peer;
        // it must be refused, not written into.
        {"a FIFO",
         [](const std::string &path, const ScratchFolder &) {
             EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
             return Held{};
         },
         "it is not a regular file"},
        // A second name made elsewhere would let its maker read the file.
        {"a file with a second name",
         [](const std::string &path, const ScratchFolder &folder) {
             writeAll(folder / "second name", "shared");
             EXPECT_EQ(::link((folder / "second name").c_str(), path.c_str()), 0);
             return Held{};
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
             return Held{};
         },
         "Permission denied", !isRoot()}, // root may write anything
        {"another user's file",
         [](const std::string &path, const ScratchFolder &) {
             writeAll(path, "theirs");
             EXPECT_EQ(::chmod(path.c_str(), 0666), 0);
             EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);
             return Held{};
         },
         "it belongs to another user", isRoot()}, // giving a file away needs root
    };
}

namespace
{

// The part file follows the rules the target file has: a stale one of ours
// is emptied and taken, anything else refused and left as it was, with the
// file at the final path.
TEST_F(TargetFileTest, PartFileOfAnEarlierRunIsReusedAndAnythingElseRefused)
{
    std::vector<PathCase> cases = {
        {"a part file of ours left by an earlier run",
         [](const std::string &part, const ScratchFolder &) {
             writeAll(part, "the first half of an earlier download");
             EXPECT_EQ(::chmod(part.c_str(), 0644), 0);
             return Held{};
         },
         ""},
    };
    for (const PathCase &c : refusedCases())
        cases.push_back(c);

    checkPathCases(cases, At::PartFile,
                   [](const ScratchFolder &, const std::string &target, const std::string &) {
                       const std::string stale = target + ".part";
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
                   });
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
    const std::string failure = writeFailure(file, std::string(100, 'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);

    EXPECT_EQ(failure, "Cannot write to file \"" + part + "\": File too large");
    file.keepPartial();
    EXPECT_EQ(readAll(part), std::string(10, 'x'));
    EXPECT_FALSE(fs::exists(path));
}

} // namespace
