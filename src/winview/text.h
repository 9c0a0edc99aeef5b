// SPDX-License-Identifier: MIT
// Texts between the wizard and the Win32 calls: every text of the wizard,
// paths, failure texts and the proxy fields among them, is UTF-8; the wide
// calls take UTF-16 (routines/text/utf16.h converts).
#pragma once

#include "routines/text/utf16.h"

#include <windows.h>

#include <string>
#include <string_view>

namespace tzl::winview
{

inline std::wstring fromUtf8(std::string_view utf8)
{
    return text::wideFromUtf8(utf8);
}

inline std::string toUtf8(std::wstring_view wide)
{
    return text::utf8FromWide(wide);
}

inline std::wstring windowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

} // namespace tzl::winview
