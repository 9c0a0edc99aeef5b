// SPDX-License-Identifier: MIT
// The local date and the system's text on POSIX systems, where file names
// are taken as UTF-8.
#if defined(_WIN32)
#error "locale_posix.cpp is for POSIX systems; Windows builds locale_win.cpp"
#endif

#include "platform/locale/local_date.h"
#include "platform/locale/system_text.h"

#include <ctime>

namespace tzl::platform
{

std::chrono::year_month_day localDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return std::chrono::year_month_day{
            std::chrono::floor<std::chrono::days>(std::chrono::system_clock::now())};
    return std::chrono::year_month_day{std::chrono::year(local.tm_year + 1900),
                                       std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                       std::chrono::day(static_cast<unsigned>(local.tm_mday))};
}

} // namespace tzl::platform
