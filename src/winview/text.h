// SPDX-License-Identifier: MIT
// Texts between the wizard (byte strings) and the Win32 calls (UTF-16).
// Every text the wizard composes is UTF-8; paths, failure texts and the
// proxy fields are in the system's bytes, the ANSI code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tzl::winview
{

inline std::wstring wideFrom(std::string_view bytes, UINT codePage)
{
    if (bytes.empty())
        return {};
    const int size = static_cast<int>(bytes.size());
    const int length = MultiByteToWideChar(codePage, 0, bytes.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, bytes.data(), size, wide.data(), length);
    return wide;
}

inline std::string bytesFrom(std::wstring_view wide, UINT codePage)
{
    if (wide.empty())
        return {};
    const int size = static_cast<int>(wide.size());
    const int length =
        WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), size, bytes.data(), length, nullptr, nullptr);
    return bytes;
}

inline std::wstring fromUtf8(std::string_view utf8)
{
    return wideFrom(utf8, CP_UTF8);
}

inline std::string toUtf8(std::wstring_view wide)
{
    return bytesFrom(wide, CP_UTF8);
}

inline std::wstring fromSystem(std::string_view bytes)
{
    return wideFrom(bytes, CP_ACP);
}

inline std::string toSystem(std::wstring_view wide)
{
    return bytesFrom(wide, CP_ACP);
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
