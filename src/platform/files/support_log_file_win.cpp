// SPDX-License-Identifier: MIT
// The support log file on Windows. The handle may only append
// (FILE_APPEND_DATA without FILE_WRITE_DATA): every WriteFile goes to the
// end of the file as one step, so lines of two processes never mix, and
// the file is shared for reading and writing so that both can hold it
// open. A reparse point at the name (a symbolic link, a junction) is
// opened itself and refused, never followed. A file made here gets the
// private access list (the user, SYSTEM and the Administrators group) with
// its creation; one that is there keeps its own. Paths are UTF-8, handed
// to the wide call as UTF-16.
#if !defined(_WIN32)
#error "support_log_file_win.cpp is for Windows; POSIX systems build support_log_file_posix.cpp"
#endif

#include "platform/files/support_log_calls.h"

#include "platform/files/handle_guard_win.h"
#include "platform/files/private_access_win.h"
#include "platform/locale/system_text.h"
#include "routines/text/utf16.h"

#include <algorithm>
#include <memory>

#include <windows.h>

namespace tzl::platform::support_log_calls
{

namespace
{

HANDLE toHandle(Handle handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

// Why the open of what is at the path failed: the kind of entry where that
// tells more than the system's code.
std::string refusalOf(const std::wstring &path, DWORD error)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0
                   ? "it is a symbolic link or another reparse point"
                   : "it is a folder";
    return systemReason(error);
}

} // namespace

Handle openForAppending(const std::string &path)
{
    if (path.empty())
        failToOpen(path, "it has no name");
    const std::unique_ptr<void, LocalFreer> descriptor = privateDescriptor(false);
    if (!descriptor)
        failToOpen(path, "its access list cannot be made: " + systemReason(::GetLastError()));
    // Used only when the file is made.
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = descriptor.get();
    security.bInheritHandle = FALSE;

    const std::wstring widePath = text::wideFromUtf8(path);
    HandleGuard file(::CreateFileW(widePath.c_str(), FILE_APPEND_DATA,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &security, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file.valid()) {
        const DWORD error = ::GetLastError();
        failToOpen(path, refusalOf(widePath, error));
    }

    // Devices ("CON", "NUL") and pipes are no log files.
    if (::GetFileType(file.get()) != FILE_TYPE_DISK)
        failToOpen(path, "it is not a regular file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info))
        failToOpen(path, systemReason(::GetLastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        failToOpen(path, "it is a symbolic link or another reparse point");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        failToOpen(path, "it is a folder");
    // A second name, planted at the path by someone else in a shared
    // folder, would have the lines appended to another file of the user's.
    if (info.nNumberOfLinks > 1)
        failToOpen(path, "other names (hard links) lead to it");
    return reinterpret_cast<Handle>(file.release());
}

void append(Handle handle, std::string_view bytes) noexcept
{
    // One WriteFile: a line is never split among others. A line is far
    // below the most one call takes.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    ::WriteFile(toHandle(handle), bytes.data(), size, &written, nullptr);
}

void close(Handle handle) noexcept
{
    ::CloseHandle(toHandle(handle));
}

} // namespace tzl::platform::support_log_calls
