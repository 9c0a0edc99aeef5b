// SPDX-License-Identifier: MIT
// The target file on Windows. Both files are opened without sharing, so no
// other program can open the part file while the download runs, and a file
// that another program holds open fails at once with a sharing violation.
// Both must be the user's own (or, when the program runs elevated, the
// Administrators group's, which then owns what it makes). The part file is
// made with a private access list (the user, SYSTEM and the Administrators
// group), and one left by an earlier run gets it again; it is opened with
// OPEN_ALWAYS and emptied only after the checks, so a file that is refused
// (a link, a second name, a device, another user's) keeps its contents.
// Paths are UTF-8, handed to the wide calls as UTF-16.
#if !defined(_WIN32)
#error "target_file_win.cpp is for Windows; POSIX systems build target_file_posix.cpp"
#endif

#include "platform/files/handle_guard_win.h"
#include "platform/files/private_access_win.h"
#include "platform/files/target_file.h"
#include "platform/locale/system_text.h"
#include "routines/text/utf16.h"

#include <algorithm>
#include <memory>

#include <windows.h>

namespace tzl::platform
{

namespace
{

[[noreturn]] void failCreate(const std::string &path, const std::string &reason)
{
    throw TargetFileError("Cannot create file \"" + path + "\": " + reason);
}

// A handle to the file at path, opened for reading and writing with the
// given disposition and shared with nobody, and checked by the rules of a
// target file: a reparse point is opened itself, not followed, and the file
// must be a plain file on a disk with one name, the user's own. A file that
// OPEN_ALWAYS makes is private from the start. INVALID_HANDLE_VALUE when
// the disposition is OPEN_EXISTING and there is no file at path. Each
// failure throws, naming path; a refused file keeps its contents.
HANDLE openChecked(const std::string &path, DWORD disposition)
{
    const std::unique_ptr<void, LocalFreer> descriptor = privateDescriptor(false);
    if (!descriptor)
        failCreate(path, "its access list cannot be made: " + systemReason(::GetLastError()));
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof security;
    security.lpSecurityDescriptor = descriptor.get();
    // Share mode 0: shared with nobody while it is open.
    // FILE_FLAG_OPEN_REPARSE_POINT: a symbolic link or junction at the path
    // is opened itself, not followed, and refused below. OPEN_ALWAYS rather
    // than CREATE_ALWAYS, which would empty the file before it is checked.
    const HANDLE handle = ::CreateFileW(
        text::wideFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE | READ_CONTROL | WRITE_DAC,
        0, &security, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        // A missing folder is reported by the part file, which needs it.
        if (disposition == OPEN_EXISTING &&
            (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND))
            return INVALID_HANDLE_VALUE;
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
    std::string notOurs;
    if (!ownedByThisUser(handle, notOurs))
        failCreate(path, notOurs);
    return guard.release();
}

HANDLE toHandle(std::intptr_t handle)
{
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

TargetFile::TargetFile(const std::string &path)
    : path_(path), partPath_(path + ".part"), handle_(-1)
{
    // A file at the final path is only checked, and left as it is until
    // commit() replaces it. Opened for writing, as a file we may not write
    // (read-only, in use) is no file to replace.
    const HANDLE existing = openChecked(path_, OPEN_EXISTING);
    if (existing != INVALID_HANDLE_VALUE)
        ::CloseHandle(existing);

    HandleGuard guard(openChecked(partPath_, OPEN_ALWAYS));
    // A part file left by an earlier run is made private again, as one made
    // now is, and starts again from nothing.
    if (!makePrivate(guard.get()))
        failCreate(partPath_, "its access list cannot be set: " + systemReason(::GetLastError()));
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(guard.get(), start, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(guard.get()))
        failCreate(partPath_, systemReason(::GetLastError()));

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
        throw TargetFileError("Cannot write to file \"" + partPath_ + "\": it is closed");
    while (size > 0) {
        // WriteFile takes a DWORD count; larger blocks go in slices.
        const DWORD slice = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(toHandle(handle_), data, slice, &written, nullptr))
            throw TargetFileError("Cannot write to file \"" + partPath_ +
                                  "\": " + systemReason(::GetLastError()));
        if (written == 0)
            throw TargetFileError("Cannot write to file \"" + partPath_ +
                                  "\": " + systemReason(ERROR_DISK_FULL));
        data += written;
        size -= written;
    }
}

void TargetFile::restart()
{
    if (handle_ == -1)
        throw TargetFileError("Cannot empty file \"" + partPath_ + "\": it is closed");
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(toHandle(handle_), start, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(toHandle(handle_)))
        throw TargetFileError("Cannot empty file \"" + partPath_ +
                              "\": " + systemReason(::GetLastError()));
}

void TargetFile::commit()
{
    if (finished_)
        return;
    finished_ = true;
    // The part file is opened without sharing, which a move refuses: it is
    // closed first.
    const HANDLE handle = toHandle(handle_);
    handle_ = -1;
    if (handle != INVALID_HANDLE_VALUE && !::CloseHandle(handle))
        throw TargetFileError("Cannot close file \"" + partPath_ +
                              "\": " + systemReason(::GetLastError()));
    // No FlushFileBuffers() before the move. A crash right after it could
    // leave the new name with data not yet written (NTFS reads that as
    // zeros, never as another file's bytes), but the file is only ever
    // started after its signature, which covers every byte, has been
    // checked: a torn file is refused there, and a flush of the whole
    // download would only slow every run down.
    if (!::MoveFileExW(text::wideFromUtf8(partPath_).c_str(), text::wideFromUtf8(path_).c_str(),
                       MOVEFILE_REPLACE_EXISTING))
        throw TargetFileError("Cannot rename file \"" + partPath_ + "\" to \"" + path_ +
                              "\": " + systemReason(::GetLastError()));
}

void TargetFile::keepPartial() noexcept
{
    if (finished_)
        return;
    finished_ = true;
    const HANDLE handle = toHandle(handle_);
    handle_ = -1;
    if (handle == INVALID_HANDLE_VALUE)
        return;
    LARGE_INTEGER size{};
    const bool empty = ::GetFileSizeEx(handle, &size) && size.QuadPart == 0;
    ::CloseHandle(handle);
    // Removed by its name once closed: the handle was opened without the
    // right to delete through it.
    if (empty)
        ::DeleteFileW(text::wideFromUtf8(partPath_).c_str());
}

} // namespace tzl::platform
