// SPDX-License-Identifier: MIT
// The target file on Windows. The file is opened without sharing, so no
// other program can open it while the download runs, and a file that
// another program holds open fails at once with a sharing violation. It is
// opened with OPEN_ALWAYS and emptied only after the checks, so a file
// that is refused (a link, a second name, a device) keeps its contents.
#if !defined(_WIN32)
#error "target_file_win.cpp is for Windows; POSIX systems build target_file_posix.cpp"
#endif

#include "platform/files/target_file.h"

#include <algorithm>

#include <windows.h>

namespace tzl::platform
{

namespace
{

// The system's text for an error code, in the system's language and code
// page, without the line break it ends with.
std::string systemReason(DWORD error)
{
    char *text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string reason;
    if (length != 0 && text != nullptr)
        reason.assign(text, length);
    if (text != nullptr)
        ::LocalFree(text);
    while (!reason.empty() &&
           (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty())
        reason = "System error " + std::to_string(error);
    return reason;
}

[[noreturn]] void failCreate(const std::string &path, const std::string &reason)
{
    throw TargetFileError("Cannot create file \"" + path + "\": " + reason);
}

// Closes a handle that the constructor has not handed over yet.
class HandleGuard
{
public:
    explicit HandleGuard(HANDLE handle) : handle_(handle) {}
    ~HandleGuard()
    {
        if (handle_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle_);
    }
    HandleGuard(const HandleGuard &) = delete;
    HandleGuard &operator=(const HandleGuard &) = delete;
    HANDLE release()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE handle_;
};

HANDLE toHandle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

TargetFile::TargetFile(const std::string &path) : path_(path), handle_(-1)
{
    // Share mode 0: shared with nobody while it is open.
    // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction at the path
    // is opened itself, not followed, and refused below. OPEN_ALWAYS rather
    // than CREATE_ALWAYS, which would empty the file before it is checked.
    const HANDLE handle =
        ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                      FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            failCreate(path, "it is in use by another program");
        failCreate(path, systemReason(error));
    }
    HandleGuard guard(handle);

    // Devices ("CON", "NUL", "COM1") and named pipes are no files to run.
    if (::GetFileType(handle) != FILE_TYPE_DISK)
        failCreate(path, "it is not a regular file");
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info))
        failCreate(path, systemReason(::GetLastError()));
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        failCreate(path, "it is a symbolic link or another reparse point");
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        failCreate(path, "it is not a regular file");
    // A second name would let whoever made it read or change the file
    // through a folder we do not control.
    if (info.nNumberOfLinks > 1)
        failCreate(path, "other names (hard links) lead to it");

    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handle, start, nullptr, FILE_BEGIN) || !::SetEndOfFile(handle))
        failCreate(path, systemReason(::GetLastError()));

    handle_ = reinterpret_cast<std::intptr_t>(guard.release());
}

TargetFile::~TargetFile()
{
    if (handle_ != -1)
        ::CloseHandle(toHandle(handle_));
}

void TargetFile::write(const char *data, std::size_t size)
{
    if (handle_ == -1)
        throw TargetFileError("Cannot write to file \"" + path_ + "\": it is closed");
    while (size > 0) {
        // WriteFile takes a DWORD count; larger blocks go in slices.
        const DWORD slice = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(toHandle(handle_), data, slice, &written, nullptr))
            throw TargetFileError("Cannot write to file \"" + path_ +
                                  "\": " + systemReason(::GetLastError()));
        if (written == 0)
            throw TargetFileError("Cannot write to file \"" + path_ +
                                  "\": " + systemReason(ERROR_DISK_FULL));
        data += written;
        size -= written;
    }
}

void TargetFile::close()
{
    if (handle_ == -1)
        return;
    const HANDLE handle = toHandle(handle_);
    handle_ = -1;
    if (!::CloseHandle(handle))
        throw TargetFileError("Cannot close file \"" + path_ +
                              "\": " + systemReason(::GetLastError()));
}

} // namespace tzl::platform
