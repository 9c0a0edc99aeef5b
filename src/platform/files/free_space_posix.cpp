// SPDX-License-Identifier: MIT
// Free space on POSIX systems: statvfs().
#if defined(_WIN32)
#error "free_space_posix.cpp is for POSIX systems; Windows builds free_space_win.cpp"
#endif

#include "platform/files/free_space.h"

#include <cerrno>
#include <limits>

#include <sys/statvfs.h>

namespace tzl::platform
{

std::optional<std::int64_t> freeSpace(const std::string &folder)
{
    if (folder.empty())
        return std::nullopt;
    struct statvfs info {
    };
    int result;
    do {
        result = ::statvfs(folder.c_str(), &info);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return std::nullopt;
    // f_bavail counts the blocks free to unprivileged users, in units of
    // f_frsize (f_bsize is only the preferred size of a write).
    const unsigned long long blocks = info.f_bavail;
    const unsigned long long blockSize = info.f_frsize;
    constexpr auto most = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
    if (blockSize != 0 && blocks > most / blockSize)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(blocks * blockSize);
}

} // namespace tzl::platform
