// SPDX-License-Identifier: MIT
// The temporary folder on Windows: GetTempPathA, which reads TMP, TEMP,
// USERPROFILE and the Windows folder in that order and ends the path with a
// backslash.
#if !defined(_WIN32)
#error "temp_folder_win.cpp is for Windows; POSIX systems build temp_folder_posix.cpp"
#endif

#include "platform/files/temp_folder.h"

#include <windows.h>

namespace tzl::platform
{

std::string temporaryFolder()
{
    // Room for MAX_PATH characters and the terminating NUL first. When the
    // folder is longer, GetTempPathA returns the size it needs (NUL
    // included) and writes nothing, so ask again with that size. The
    // environment may change between the calls; a few rounds settle it.
    std::string buffer(MAX_PATH + 1, '\0');
    for (int round = 0; round < 4; ++round) {
        const DWORD length = ::GetTempPathA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return buffer;
        }
        buffer.assign(length, '\0');
    }
    return {};
}

} // namespace tzl::platform
