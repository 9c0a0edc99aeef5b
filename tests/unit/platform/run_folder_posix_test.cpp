// SPDX-License-Identifier: MIT
// The run folder on POSIX systems: a new private folder each time, its lock
// held, and the clean-up of earlier runs' folders in a folder that others
// may share: what it removes, and what it leaves (fresh, locked, another
// name, another owner, links and what they point to).
#include "platform/files/run_folder.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/scratch_folder.h"

namespace
{

namespace fs = std::filesystem;

using tzl::platform::makeRunFolder;
using tzl::platform::RunFolderError;
using tzl::platform::RunFolderLockName;
using tzl::platform::RunFolderPrefix;
using tzl::platform::test::readAll;
using tzl::platform::test::ScratchFolder;
using tzl::platform::test::writeAll;

const std::string LockName(RunFolderLockName);

struct stat statOf(const std::string &path)
{
    struct stat info {
    };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info;
}

// Whether a lock on the file can be had now, from a descriptor of its own.
bool lockIsFree(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// The descriptors of this process open on the file, with whether each is
// closed on exec; read from /proc (Linux), empty where there is none.
std::vector<bool> closedOnExec(const std::string &path)
{
    std::vector<bool> found;
    std::error_code error;
    for (const auto &entry : fs::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (fs::read_symlink(entry.path(), unreadable) != fs::path(path))
            continue;
        const int fd = std::stoi(entry.path().filename().string());
        found.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    return found;
}

// Sets the time the folder last changed to so many hours ago.
void ageBy(const std::string &path, std::chrono::hours age)
{
    const auto then = std::chrono::system_clock::now() - age;
    const timespec stamp{std::chrono::system_clock::to_time_t(then), 0};
    const timespec times[2] = {stamp, stamp};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Sets the process's umask for the life of the guard.
class UmaskGuard
{
public:
    explicit UmaskGuard(mode_t mask) : saved_(::umask(mask)) {}
    ~UmaskGuard() { ::umask(saved_); }
    UmaskGuard(const UmaskGuard &) = delete;
    UmaskGuard &operator=(const UmaskGuard &) = delete;

private:
    mode_t saved_;
};

// A folder of the user's alone, with a lock held until the process ends:
// the umask takes nothing from it, and each call makes another.
TEST(RunFolder, NewPrivateFolderWithItsLockHeld)
{
    ScratchFolder temp;
    UmaskGuard mask(0277); // would leave mkdtemp()'s folder 0500
    const std::string first = makeRunFolder(temp.path());
    const std::string second = makeRunFolder(temp.path());

    EXPECT_NE(first, second);
    for (const std::string &folder : {first, second}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(fs::path(folder).parent_path(), fs::path(temp.path()));
        EXPECT_TRUE(fs::path(folder).filename().string().starts_with(RunFolderPrefix));
        const struct stat info = statOf(folder);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(info.st_uid, ::geteuid());
        // The lock file and nothing else; held, so another lock fails.
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
        EXPECT_FALSE(lockIsFree(folder + "/" + LockName));
        // The setup that is started does not inherit the lock.
        if (fs::exists("/proc/self/fd"))
            EXPECT_EQ(closedOnExec(folder + "/" + LockName), std::vector<bool>{true});
    }
}

TEST(RunFolder, FailureNamesTheTemporaryFolderAndLeavesNothing)
{
    ScratchFolder temp;
    struct Case {
        const char *name;
        std::string parent;
        std::string expected;
    };
    writeAll(temp / "a-file", "x");
    const Case cases[] = {
        {"missing", temp / "missing", "\"" + (temp / "missing") + "\": No such file or directory"},
        {"a file", temp / "a-file", "\"" + (temp / "a-file") + "\": Not a directory"},
        {"none named", "", "the system names no temporary folder"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            makeRunFolder(c.parent);
            ADD_FAILURE() << "made a folder";
        } catch (const RunFolderError &failure) {
            EXPECT_NE(std::string(failure.what()).find(c.expected), std::string::npos)
                << failure.what();
        }
    }
    EXPECT_EQ(readAll(temp / "a-file"), "x");
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path()), fs::directory_iterator()), 1);
}

// What a clean-up at the start of a Run does with each entry in the
// temporary folder: an entry is named after its case, with the prefix
// unless the case is about the name.
TEST(RunFolder, CleanUpRemovesOnlyTheUsersOldUnlockedFolders)
{
    ScratchFolder temp;
    ScratchFolder elsewhere; // a folder the clean-up must never reach
    const std::chrono::hours old(25);
    const std::chrono::hours fresh(23);
    std::vector<int> heldLocks;

    // An earlier run's folder: its lock file (not held), the setup file and
    // a part file, changed `age` ago.
    const auto runFolder = [&](const std::string &path, std::chrono::hours age) {
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
        writeAll(path + "/" + LockName, "");
        writeAll(path + "/tarnwick.exe", "MZ");
        writeAll(path + "/other.exe.part", "MZ");
        ageBy(path, age);
    };
    struct Case {
        const char *name;
        std::function<void(const std::string &path)> make;
        bool removed;
    };
    const std::string prefix(RunFolderPrefix);
    const Case cases[] = {
        {"old-unlocked", [&](const std::string &path) { runFolder(path, old); }, true},
        {"old-without-lock-file",
         [&](const std::string &path) {
             runFolder(path, old);
             ASSERT_EQ(::unlink((path + "/" + LockName).c_str()), 0);
             ageBy(path, old);
         },
         true},
        {"fresh", [&](const std::string &path) { runFolder(path, fresh); }, false},
        {"old-locked",
         [&](const std::string &path) {
             runFolder(path, old);
             const int fd = ::open((path + "/" + LockName).c_str(), O_RDONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
             heldLocks.push_back(fd);
         },
         false},
        // Anything but a plain file inside keeps the folder: a link is not
        // followed to what it names, a folder not entered.
        {"old-with-a-link-inside",
         [&](const std::string &path) {
             runFolder(path, old);
             writeAll(elsewhere / "linked-file", "theirs");
             ASSERT_EQ(::symlink((elsewhere / "linked-file").c_str(), (path + "/link").c_str()), 0);
             ageBy(path, old);
         },
         false},
        {"old-with-a-folder-inside",
         [&](const std::string &path) {
             runFolder(path, old);
             ASSERT_EQ(::mkdir((path + "/inner").c_str(), 0700), 0);
             writeAll(path + "/inner/kept", "kept");
             ageBy(path, old);
         },
         false},
        // A link with the prefix, to an old folder of the user's elsewhere:
        // neither it nor what it points to is touched.
        {"old-link-to-a-folder",
         [&](const std::string &path) {
             runFolder(elsewhere / "target", old);
             ASSERT_EQ(::symlink((elsewhere / "target").c_str(), path.c_str()), 0);
             ageBy(path, old);
         },
         false},
        {"old-plain-file",
         [&](const std::string &path) {
             writeAll(path, "MZ");
             ageBy(path, old);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make(temp / (prefix + c.name));
    }
    // Another program's folder, named otherwise.
    runFolder(temp / "tarnwick-other", old);

    const std::string made = makeRunFolder(temp.path());

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp / (prefix + c.name);
        EXPECT_EQ(!fs::exists(fs::symlink_status(path)), c.removed);
    }
    EXPECT_TRUE(fs::exists(temp / "tarnwick-other/tarnwick.exe"));
    EXPECT_TRUE(fs::exists(made));
    // What the links point to is as it was.
    EXPECT_EQ(readAll(elsewhere / "linked-file"), "theirs");
    EXPECT_EQ(readAll(elsewhere / "target/tarnwick.exe"), "MZ");
    EXPECT_TRUE(fs::exists(elsewhere / ("target/" + LockName)));
    EXPECT_EQ(readAll(temp / (prefix + "old-with-a-folder-inside/inner/kept")), "kept");
    // The locked folder's lock is still the test's alone.
    EXPECT_FALSE(lockIsFree(temp / (prefix + "old-locked/" + LockName)));
    for (const int fd : heldLocks)
        ::close(fd);
}

// Another user's folder with the prefix is never entered, however old.
// Only root can make one.
TEST(RunFolder, CleanUpLeavesAnotherUsersFolder)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's folder needs root";
    ScratchFolder temp;
    const std::string theirs = temp / (std::string(RunFolderPrefix) + "theirs");
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    writeAll(theirs + "/tarnwick.exe", "MZ");
    ASSERT_EQ(::chown((theirs + "/tarnwick.exe").c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
    ageBy(theirs, std::chrono::hours(48));

    tzl::platform::removeOldRunFolders(temp.path());

    EXPECT_EQ(readAll(theirs + "/tarnwick.exe"), "MZ");
}

} // namespace
