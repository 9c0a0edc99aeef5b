// SPDX-License-Identifier: MIT
// Run folders on POSIX systems. The temporary folder is usually shared by
// every user (/tmp, mode 1777), so each step of the clean-up works relative
// to a descriptor of the folder it has checked, never on a path that a link
// planted by someone else could redirect: entries are examined with
// fstatat(AT_SYMLINK_NOFOLLOW), a folder is entered with
// openat(O_DIRECTORY | O_NOFOLLOW) and checked again on its descriptor, and
// files go with unlinkat() relative to it.
#if defined(_WIN32)
#error "run_folder_posix.cpp is for POSIX systems; Windows builds run_folder_win.cpp"
#endif

#include "platform/files/descriptor_guard_posix.h"
#include "platform/files/run_folder.h"

#include "platform/files/path_rules.h"
#include "routines/addressing/addressing.h"

#include <cerrno>
#include <ctime>
#include <mutex>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tzl::platform
{

namespace
{

std::string systemReason(int error)
{
    return std::generic_category().message(error);
}

// The names in the folder open at fd, "." and ".." left out. The
// descriptor itself stays open for the caller.
std::vector<std::string> namesIn(int folderFd)
{
    std::vector<std::string> names;
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return names;
    DIR *list = ::fdopendir(listFd);
    if (list == nullptr) {
        ::close(listFd);
        return names;
    }
    // fdopendir() reads from the descriptor's offset, shared with folderFd.
    ::rewinddir(list);
    while (const dirent *entry = ::readdir(list)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(list);
    return names;
}

// The lock files of this process's run folders, held open, and so locked,
// until the process ends. Closed on exec: the setup that is started does
// not hold the lock.
void keepLockForProcessLife(int fd)
{
    static std::mutex guard;
    static std::vector<int> *held = new std::vector<int>; // never freed: held until exit
    const std::lock_guard<std::mutex> lock(guard);
    held->push_back(fd);
}

bool olderThan(const struct stat &info, std::chrono::seconds lifetime)
{
    const std::time_t now = std::time(nullptr);
    return info.st_mtime < now - static_cast<std::time_t>(lifetime.count());
}

// Removes the run folder `name` in the folder open at parentFd when it is
// one of ours, old and unlocked; leaves it otherwise.
void removeIfOld(int parentFd, const std::string &name, std::chrono::seconds lifetime)
{
    struct stat entry {
    };
    if (::fstatat(parentFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    // A link with our prefix is not followed, another user's folder not
    // entered.
    if (!S_ISDIR(entry.st_mode) || entry.st_uid != ::geteuid() || !olderThan(entry, lifetime))
        return;
    const DescriptorGuard folder(::openat(
        parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!folder.valid())
        return;
    // The folder opened must be the one examined.
    struct stat opened {
    };
    if (::fstat(folder.get(), &opened) != 0 || opened.st_dev != entry.st_dev ||
        opened.st_ino != entry.st_ino || opened.st_uid != ::geteuid())
        return;

    // A run whose process lives holds the lock: its folder stays. The lock
    // is taken here too and held until the folder is gone, so that two
    // clean-ups at once take turns. O_NONBLOCK: a FIFO at the name must not
    // hold the open.
    const std::string lockName(RunFolderLockName);
    const DescriptorGuard lock(::openat(folder.get(), lockName.c_str(),
                                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (lock.valid()) {
        struct stat lockInfo {
        };
        if (::fstat(lock.get(), &lockInfo) != 0 || !S_ISREG(lockInfo.st_mode) ||
            ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0)
            return;
    } else if (errno != ENOENT) {
        return;
    }

    // Plain files go; anything else (a link, a folder, a device) stays, and
    // so does the folder then.
    for (const std::string &inside : namesIn(folder.get())) {
        struct stat info {
        };
        if (::fstatat(folder.get(), inside.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            ::unlinkat(folder.get(), inside.c_str(), 0);
    }
    ::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR);
}

} // namespace

void removeOldRunFolders(const std::string &parent, std::chrono::seconds lifetime)
{
    const DescriptorGuard folder(::open(parent.empty() ? "." : parent.c_str(),
                                        O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
    if (!folder.valid())
        return;
    for (const std::string &name : namesIn(folder.get()))
        if (name.starts_with(RunFolderPrefix))
            removeIfOld(folder.get(), name, lifetime);
}

std::string makeRunFolder(const std::string &parent)
{
    if (parent.empty())
        throw RunFolderError("Cannot create a folder for the download: the system names no "
                             "temporary folder");
    removeOldRunFolders(parent);

    const auto fail = [&](int error) -> RunFolderError {
        return RunFolderError("Cannot create a folder for the download in \"" + parent +
                              "\": " + systemReason(error));
    };
    // mkdtemp() makes a folder that did not exist, with mode 0700, and
    // never takes one over that someone else made at the name.
    std::string path = addressing::joinFolderAndName(
        parent, std::string(RunFolderPrefix) + "XXXXXX", nativePathRules());
    if (::mkdtemp(path.data()) == nullptr)
        throw fail(errno);

    const DescriptorGuard folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    if (!folder.valid()) {
        const int error = errno;
        ::rmdir(path.c_str());
        throw fail(error);
    }
    // The umask may have taken bits from 0700; the owner needs them all.
    if (::fchmod(folder.get(), S_IRWXU) != 0) {
        const int error = errno;
        ::rmdir(path.c_str());
        throw fail(error);
    }
    const std::string lockName(RunFolderLockName);
    DescriptorGuard lock(::openat(folder.get(), lockName.c_str(),
                                  O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                                  0600));
    if (!lock.valid() || ::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (lock.valid())
            ::unlinkat(folder.get(), lockName.c_str(), 0);
        ::rmdir(path.c_str());
        throw fail(error);
    }
    keepLockForProcessLife(lock.release());
    return path;
}

} // namespace tzl::platform
