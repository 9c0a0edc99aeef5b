// SPDX-License-Identifier: MIT
// The target file on POSIX systems. The temporary folder is usually shared
// by every user (/tmp, mode 1777), so another user may have put a file, a
// link or a FIFO at either path before us. Everything after open() works on
// the descriptor, never on the path again, so nothing can be swapped in
// between the checks and the writes. The final path is touched once more,
// by the rename() that puts the part file in its place; rename() replaces
// whatever name is there and never follows it, and in a sticky folder it
// cannot replace another user's file.
#if defined(_WIN32)
#error "target_file_posix.cpp is for POSIX systems; Windows builds target_file_win.cpp"
#endif

#include "platform/files/descriptor_guard_posix.h"
#include "platform/files/target_file.h"

#include <cerrno>
#include <csignal>
#include <mutex>
#include <system_error>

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

[[noreturn]] void failCreate(const std::string &path, const std::string &reason)
{
    throw TargetFileError("Cannot create file \"" + path + "\": " + reason);
}

bool isSymbolicLink(const std::string &path)
{
    struct stat info {
    };
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// A write beyond the process's file-size limit (ulimit -f) raises SIGXFSZ,
// whose default action ends the program on the spot, with the window and
// without a word. Ignored, the write fails with EFBIG instead and the
// download ends in a failure that names the file. A handler someone else
// installed is left alone.
void ignoreFileSizeSignal()
{
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction current {
        };
        if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
            ::signal(SIGXFSZ, SIG_IGN);
    });
}

// The descriptor of a file at path, opened with flags and checked by the
// rules of a target file: a link is not followed, and the file must be a
// regular file of ours with one name that no other program holds a lock on.
// -1 when flags lack O_CREAT and there is no file at path. Each failure
// throws, naming path; a refused file keeps its contents.
int openChecked(const std::string &path, int flags)
{
    // O_NOFOLLOW: a symbolic link at the last component fails with ELOOP
    // instead of opening, creating or emptying whatever it points to. 0600
    // keeps a new file private from the first moment. O_NOCTTY: a terminal
    // at the path must not become ours.
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT && (flags & O_CREAT) == 0)
            return -1;
        // ELOOP also comes from a loop among the folders of the path; name
        // the link only when the last component is one.
        if (error == ELOOP && isSymbolicLink(path))
            failCreate(path, "it is a symbolic link");
        failCreate(path, systemReason(error));
    }
    DescriptorGuard guard(fd);

    // Shared with nobody while it is open: an exclusive lock that other
    // programs taking flock() locks respect. Taken before the file is
    // emptied, so a file in use keeps its contents.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        if (error == EWOULDBLOCK)
            failCreate(path, "it is in use by another program");
        failCreate(path, systemReason(error));
    }

    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        failCreate(path, systemReason(errno));
    if (!S_ISREG(info.st_mode))
        failCreate(path, "it is not a regular file");
    // Another user's file would stay theirs to read and replace later.
    if (info.st_uid != ::geteuid())
        failCreate(path, "it belongs to another user");
    // A second name would let whoever made it read or change the file
    // through a folder we do not control.
    if (info.st_nlink > 1)
        failCreate(path, "other names (hard links) lead to it");
    return guard.release();
}

} // namespace

TargetFile::TargetFile(const std::string &path)
    : path_(path), partPath_(path + ".part"), handle_(-1)
{
    ignoreFileSizeSignal();

    // A file at the final path is only checked, and left as it is until
    // commit() replaces it. Opened for writing, as a file we may not write
    // is no file to replace; O_NONBLOCK: a device at the path must not keep
    // the open waiting. The lock is released with the descriptor.
    const int existing = openChecked(path_, O_RDWR | O_NONBLOCK);
    if (existing >= 0)
        ::close(existing);

    DescriptorGuard guard(openChecked(partPath_, O_RDWR | O_CREAT));
    // Nobody else may read or change it between the download and its start;
    // the launch adds the owner's execute bit itself where it needs one.
    if (::fchmod(guard.get(), S_IRUSR | S_IWUSR) != 0)
        failCreate(partPath_, systemReason(errno));
    // A part file left by an earlier run starts again from nothing.
    if (::ftruncate(guard.get(), 0) != 0)
        failCreate(partPath_, systemReason(errno));

    handle_ = guard.release();
}

TargetFile::~TargetFile()
{
    if (handle_ >= 0)
        ::close(static_cast<int>(handle_));
}

void TargetFile::write(const char *data, std::size_t size)
{
    if (handle_ < 0)
        throw TargetFileError("Cannot write to file \"" + partPath_ + "\": it is closed");
    const int fd = static_cast<int>(handle_);
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw TargetFileError("Cannot write to file \"" + partPath_ +
                                  "\": " + systemReason(errno));
        }
        // A regular file takes at least one byte unless it fails; make sure
        // a zero can never spin here.
        if (written == 0)
            throw TargetFileError("Cannot write to file \"" + partPath_ +
                                  "\": " + systemReason(ENOSPC));
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

void TargetFile::restart()
{
    if (handle_ < 0)
        throw TargetFileError("Cannot empty file \"" + partPath_ + "\": it is closed");
    const int fd = static_cast<int>(handle_);
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        throw TargetFileError("Cannot empty file \"" + partPath_ + "\": " + systemReason(errno));
}

void TargetFile::commit()
{
    if (finished_)
        return;
    finished_ = true;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    // The descriptor is released even when close() reports an error, so it
    // is never closed twice. EINTR only says that a signal arrived while
    // the descriptor was being released: not a failure. EIO and the like
    // report a write that the file system could not complete (NFS); the
    // part file then stays where it is.
    if (fd >= 0 && ::close(fd) != 0 && errno != EINTR)
        throw TargetFileError("Cannot close file \"" + partPath_ + "\": " + systemReason(errno));
    // No fsync() before the rename. A crash right after it could, on some
    // file systems, leave the new name with blocks not yet written; ext4
    // (auto_da_alloc) writes a file renamed over another one out with the
    // rename. Either way the file is only ever started after its signature,
    // which covers every byte, has been checked: a torn file is refused
    // there, and a flush of the whole download would only slow every run
    // down.
    if (::rename(partPath_.c_str(), path_.c_str()) != 0)
        throw TargetFileError("Cannot rename file \"" + partPath_ + "\" to \"" + path_ +
                              "\": " + systemReason(errno));
}

void TargetFile::keepPartial() noexcept
{
    if (finished_)
        return;
    finished_ = true;
    const int fd = static_cast<int>(handle_);
    handle_ = -1;
    if (fd < 0)
        return;
    // Removed while it is still open and locked, and only when the name
    // still leads to this very file.
    struct stat open {
    };
    struct stat named {
    };
    if (::fstat(fd, &open) == 0 && open.st_size == 0 && ::lstat(partPath_.c_str(), &named) == 0 &&
        named.st_dev == open.st_dev && named.st_ino == open.st_ino)
        ::unlink(partPath_.c_str());
    ::close(fd);
}

} // namespace tzl::platform
