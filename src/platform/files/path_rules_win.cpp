// SPDX-License-Identifier: MIT
// Windows paths: "\" separates and a drive colon ends the folder part.
// Paths are UTF-8 inside the program, where no byte of a letter outside
// ASCII can read as a separator.
#if !defined(_WIN32)
#error "path_rules_win.cpp is for Windows; POSIX systems build path_rules_posix.cpp"
#endif

#include "platform/files/path_rules.h"

namespace tzl::platform
{

addressing::PathRules nativePathRules()
{
    return addressing::PathRules(addressing::PathStyle::Windows);
}

} // namespace tzl::platform
