// SPDX-License-Identifier: MIT
// Folders and file removal on Windows. Paths are UTF-8, handed to the wide
// calls as UTF-16; "/" separates as "\" does.
#if !defined(_WIN32)
#error "folders_win.cpp is for Windows; POSIX systems build folders_posix.cpp"
#endif

#include "platform/files/folder_calls.h"
#include "platform/files/folders.h"

#include "platform/files/path_rules.h"
#include "platform/locale/system_text.h"
#include "routines/addressing/addressing.h"
#include "routines/text/utf16.h"

#include <algorithm>

#include <windows.h>

namespace tzl::platform
{

namespace folder_calls
{

MakeResult makeOne(const std::string &path)
{
    // No security attributes: the folder inherits the access list of the
    // folder above, as any folder the user makes there would.
    if (::CreateDirectoryW(text::wideFromUtf8(path).c_str(), nullptr))
        return {Outcome::Made, {}};
    const DWORD error = ::GetLastError();
    switch (error) {
    case ERROR_ALREADY_EXISTS:
        return {Outcome::Exists, {}};
    case ERROR_PATH_NOT_FOUND: // also when something above is no folder
        return {Outcome::ParentMissing, {}};
    default:
        return {Outcome::Failed, systemReason(error)};
    }
}

bool isFolder(const std::string &path)
{
    const DWORD attributes = ::GetFileAttributesW(text::wideFromUtf8(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string parentOf(const std::string &path)
{
    // The path rules know "\" alone; the calls take "/" as well, except in
    // a "\\?\" path, which goes to the file system as it is.
    std::string backslashed = path;
    if (!path.starts_with("\\\\?\\"))
        std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    return addressing::folderOfPath(backslashed, nativePathRules());
}

} // namespace folder_calls

bool removeFile(const std::string &path)
{
    if (path.empty())
        return false;
    // DeleteFileW removes a symbolic link itself and refuses a folder.
    if (::DeleteFileW(text::wideFromUtf8(path).c_str()))
        return true;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace tzl::platform
