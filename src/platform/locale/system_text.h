// SPDX-License-Identifier: MIT
// File names and paths are kept in the system's bytes: the ANSI code page on
// Windows, the locale's encoding (taken as UTF-8) elsewhere. They go to the
// file system unchanged and are decoded only to become part of a text.
#pragma once

#include <string>
#include <string_view>

namespace tzl::platform
{

// The system's bytes as UTF-8; a byte that cannot be decoded becomes
// U+FFFD, so the result is always valid UTF-8.
std::string systemTextAsUtf8(std::string_view systemBytes);

#ifdef _WIN32
// A text of the system's wide calls as UTF-8, and back.
std::string wideTextAsUtf8(std::wstring_view text);
std::wstring utf8AsWideText(std::string_view text);

// The system's text for an error code (GetLastError), in the system's
// language and code page, without the line break it ends with.
std::string systemReason(unsigned long error);
#endif

} // namespace tzl::platform
