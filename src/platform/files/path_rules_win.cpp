// SPDX-License-Identifier: MIT
// Windows paths: "\" separates and a drive colon ends the folder part; texts
// are in the ANSI code page, which may have double-byte characters.
#if !defined(_WIN32)
#error "path_rules_win.cpp is for Windows; POSIX systems build path_rules_posix.cpp"
#endif

#include "platform/files/path_rules.h"

#include <windows.h>

namespace tzl::platform
{

namespace
{

bool isAnsiLeadByte(unsigned char byte)
{
    return ::IsDBCSLeadByte(byte) != FALSE;
}

} // namespace

addressing::PathRules nativePathRules()
{
    return addressing::PathRules(addressing::PathStyle::Windows, isAnsiLeadByte);
}

} // namespace tzl::platform
