// SPDX-License-Identifier: MIT
// The support log file on POSIX systems. The name may be in a folder that
// others can write to (/tmp): open() does not follow a symbolic link there
// (O_NOFOLLOW), and whatever it opened is checked on the descriptor.
// O_APPEND moves every write() to the end of the file as one step, so
// lines of two processes never mix.
#if defined(_WIN32)
#error "support_log_file_posix.cpp is for POSIX systems; Windows builds support_log_file_win.cpp"
#endif

#include "platform/files/support_log_calls.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tzl::platform::support_log_calls
{

namespace
{

// What the name itself is, without following it: its st_mode's type bits,
// or 0 when it cannot be read.
::mode_t kindAt(const std::string &path)
{
    struct stat info {
    };
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

} // namespace

Handle openForAppending(const std::string &path)
{
    if (path.empty())
        failToOpen(path, "it has no name");
    // 0600: a file made here is the user's alone from the first moment; a
    // file that is there keeps its permissions. O_NONBLOCK: a FIFO at the
    // name must not hold the open (it is refused below; on a regular file
    // the flag does nothing). O_NOCTTY: a terminal must not become ours.
    int fd;
    do {
        fd = ::open(path.c_str(),
                    O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        // ELOOP also comes from a loop among the folders of the path; name
        // the link only when the last component is one.
        if (error == ELOOP && kindAt(path) == S_IFLNK)
            failToOpen(path, "it is a symbolic link");
        // ENXIO: a FIFO that nobody reads, or a socket.
        if (error == ENXIO && kindAt(path) != S_IFREG)
            failToOpen(path, "it is not a regular file");
        failToOpen(path, std::generic_category().message(error));
    }

    struct stat info {
    };
    const char *refusal = nullptr;
    if (::fstat(fd, &info) != 0)
        refusal = "its kind cannot be read";
    else if (!S_ISREG(info.st_mode))
        refusal = "it is not a regular file";
    // A second name, planted at the path by someone else in a shared
    // folder, would have the lines appended to another file of the user's.
    else if (info.st_nlink > 1)
        refusal = "other names (hard links) lead to it";
    if (refusal != nullptr) {
        ::close(fd);
        failToOpen(path, refusal);
    }
    return fd;
}

void append(Handle handle, std::string_view bytes) noexcept
{
    // One write(): a line is never split among others. A write that a
    // signal cuts in on before it moved any byte is made again.
    ssize_t written;
    do {
        written = ::write(static_cast<int>(handle), bytes.data(), bytes.size());
    } while (written < 0 && errno == EINTR);
}

void close(Handle handle) noexcept
{
    ::close(static_cast<int>(handle));
}

} // namespace tzl::platform::support_log_calls
