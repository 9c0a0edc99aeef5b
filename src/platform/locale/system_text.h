// SPDX-License-Identifier: MIT
// Texts inside the program are UTF-8 on every system, file names and paths
// among them: on Windows they become UTF-16 only at the wide calls
// (routines/text/utf16.h), so that any user's path can be held.
#pragma once

#include "routines/text/utf16.h"

#include <string>
#include <string_view>

namespace tzl::platform
{

// A path or a name as the program keeps it, fit to be shown: UTF-8, with a
// sequence that is not UTF-8 replaced by U+FFFD.
inline std::string systemTextAsUtf8(std::string_view systemBytes)
{
    return text::validUtf8(systemBytes);
}

#ifdef _WIN32
// The system's text for an error code (GetLastError), in the system's
// language, as UTF-8, without the line break it ends with.
std::string systemReason(unsigned long error);
#endif

} // namespace tzl::platform
