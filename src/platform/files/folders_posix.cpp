// SPDX-License-Identifier: MIT
// Folders and file removal on POSIX systems.
#if defined(_WIN32)
#error "folders_posix.cpp is for POSIX systems; Windows builds folders_win.cpp"
#endif

#include "platform/files/folder_calls.h"
#include "platform/files/folders.h"

#include "platform/files/path_rules.h"
#include "routines/addressing/addressing.h"

#include <cerrno>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace tzl::platform
{

namespace folder_calls
{

MakeResult makeOne(const std::string &path)
{
    // 0777: the umask takes from it what the user wants kept from others.
    if (::mkdir(path.c_str(), 0777) == 0)
        return {Outcome::Made, {}};
    const int error = errno;
    switch (error) {
    case EEXIST:
        return {Outcome::Exists, {}};
    case ENOENT:  // a folder above is missing
    case ENOTDIR: // something above is no folder: the walk up finds which
        return {Outcome::ParentMissing, {}};
    default:
        return {Outcome::Failed, std::generic_category().message(error)};
    }
}

bool isFolder(const std::string &path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string parentOf(const std::string &path)
{
    return addressing::folderOfPath(path, nativePathRules());
}

} // namespace folder_calls

bool removeFile(const std::string &path)
{
    // unlink() removes a link itself and refuses a folder.
    return !path.empty() && (::unlink(path.c_str()) == 0 || errno == ENOENT);
}

} // namespace tzl::platform
