// SPDX-License-Identifier: MIT
// The temporary folder on Windows: GetTempPathW, which reads TMP, TEMP,
// USERPROFILE and the Windows folder in that order and ends the path with a
// backslash; as UTF-8, so that a folder named in any letters is held whole.
#if !defined(_WIN32)
#error "temp_folder_win.cpp is for Windows; POSIX systems build temp_folder_posix.cpp"
#endif

#include "platform/files/temp_folder.h"
#include "routines/text/utf16.h"

#include <windows.h>

namespace tzl::platform
{

std::string temporaryFolder()
{
    // Room for MAX_PATH characters and the terminating NUL first. When the
    // folder is longer, GetTempPathW returns the size it needs (NUL
    // included) and writes nothing, so ask again with that size. The
    // environment may change between the calls; a few rounds settle it.
    std::wstring buffer(MAX_PATH + 1, L'\0');
    for (int round = 0; round < 4; ++round) {
        const DWORD length = ::GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return text::utf8FromWide(buffer);
        }
        buffer.assign(length, L'\0');
    }
    return {};
}

} // namespace tzl::platform
