// SPDX-License-Identifier: MIT
// The local date and the system's text on Windows, where file names of the
// narrow calls are in the ANSI code page.
#if !defined(_WIN32)
#error "locale_win.cpp is for Windows; POSIX systems build locale_posix.cpp"
#endif

#include "platform/locale/local_date.h"
#include "platform/locale/system_text.h"

#include <windows.h>

#include <climits>
#include <string>

namespace tzl::platform
{

std::chrono::year_month_day localDate()
{
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return std::chrono::year_month_day{std::chrono::year(local.wYear),
                                       std::chrono::month(local.wMonth),
                                       std::chrono::day(local.wDay)};
}

std::string wideTextAsUtf8(std::wstring_view text)
{
    if (text.empty() || text.size() > INT_MAX / 4)
        return {};
    const int wide = static_cast<int>(text.size());
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::wstring utf8AsWideText(std::string_view text)
{
    if (text.empty() || text.size() > INT_MAX / 4)
        return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    if (length <= 0)
        return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), length);
    return wide;
}

std::string systemTextAsUtf8(std::string_view systemBytes)
{
    if (systemBytes.empty() || systemBytes.size() > INT_MAX / 4)
        return {};
    const int size = static_cast<int>(systemBytes.size());
    std::wstring wide(systemBytes.size(), L'\0');
    const int wideLength =
        MultiByteToWideChar(CP_ACP, 0, systemBytes.data(), size, wide.data(), size);
    if (wideLength <= 0)
        return {};
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string text(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, text.data(), length, nullptr, nullptr);
    return text;
}

std::string systemReason(unsigned long error)
{
    char *text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    std::string reason;
    if (length != 0 && text != nullptr)
        reason.assign(text, length);
    if (text != nullptr)
        ::LocalFree(text);
    while (!reason.empty() &&
           (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty())
        reason = "System error " + std::to_string(error);
    return reason;
}

} // namespace tzl::platform
