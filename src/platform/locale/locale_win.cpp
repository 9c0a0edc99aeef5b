// SPDX-License-Identifier: MIT
// The local date and the system's text on Windows.
#if !defined(_WIN32)
#error "locale_win.cpp is for Windows; POSIX systems build locale_posix.cpp"
#endif

#include "platform/locale/local_date.h"
#include "platform/locale/system_text.h"
#include "routines/text/utf16.h"

#include <windows.h>

#include <string>

namespace tzl::platform
{

// Both functions turn what a Windows call gives into the program's own types. localDate() repacks
// the fields of GetLocalTime, whose year and month need no offsets. systemReason() has the system
// write its message, converts it to UTF-8, frees the system's buffer and trims the end; an error
// without a text, say 12345, becomes "System error 12345", so the result is never empty.
std::chrono::year_month_day localDate()
{
    SYSTEMTIME local{};
    GetLocalTime(&local);
    return std::chrono::year_month_day{std::chrono::year(local.wYear),
                                       std::chrono::month(local.wMonth),
                                       std::chrono::day(local.wDay)};
}

std::string systemReason(unsigned long error)
{
    wchar_t *wide = nullptr;
    // With ALLOCATE_BUFFER the call takes the address of a pointer, hence the cast. IGNORE_INSERTS
    // keeps marks such as %1 as they are, since no arguments are passed.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&wide), 0, nullptr);
    std::string reason;
    if (length != 0 && wide != nullptr)
        reason = text::utf8FromWide(std::wstring_view(wide, length));
    if (wide != nullptr)
        ::LocalFree(wide);
    while (!reason.empty() &&
           (reason.back() == '\r' || reason.back() == '\n' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty())
        reason = "System error " + std::to_string(error);
    return reason;
}

} // namespace tzl::platform
