// SPDX-License-Identifier: MIT
// The temporary folder on POSIX systems: $TMPDIR (POSIX, XBD 8.3), else
// /tmp, which every POSIX system provides.
#if defined(_WIN32)
#error "temp_folder_posix.cpp is for POSIX systems; Windows builds temp_folder_win.cpp"
#endif

#include "platform/files/temp_folder.h"

#include <cstdlib>

namespace tzl::platform
{

std::string temporaryFolder()
{
    const char *folder = std::getenv("TMPDIR");
    if (folder != nullptr && *folder != '\0')
        return folder;
    return "/tmp";
}

} // namespace tzl::platform
