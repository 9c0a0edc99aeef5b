// SPDX-License-Identifier: MIT
// Free space on Windows: GetDiskFreeSpaceExW, whose first answer is what
// the caller may use (after a disk quota); the path is UTF-8 inside and
// UTF-16 at the call.
#if !defined(_WIN32)
#error "free_space_win.cpp is for Windows; POSIX systems build free_space_posix.cpp"
#endif

#include "platform/files/free_space.h"

#include "routines/text/utf16.h"

#include <limits>

#include <windows.h>

namespace tzl::platform
{

std::optional<std::int64_t> freeSpace(const std::string &folder)
{
    if (folder.empty())
        return std::nullopt;
    // A share ("\\server\share") must be named with a separator at the end;
    // any other folder may be.
    std::wstring path = text::wideFromUtf8(folder);
    if (path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    ULARGE_INTEGER availableToCaller{};
    if (!::GetDiskFreeSpaceExW(path.c_str(), &availableToCaller, nullptr, nullptr))
        return std::nullopt;
    constexpr auto most = static_cast<ULONGLONG>(std::numeric_limits<std::int64_t>::max());
    if (availableToCaller.QuadPart > most)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(availableToCaller.QuadPart);
}

} // namespace tzl::platform
