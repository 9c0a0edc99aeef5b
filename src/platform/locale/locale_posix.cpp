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

namespace
{

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0.
std::size_t sequenceLength(std::string_view bytes)
{
    const auto byte = [&](std::size_t i) {
        return static_cast<unsigned char>(bytes[i]);
    };
    const auto continuation = [&](std::size_t i) {
        return i < bytes.size() && (byte(i) & 0xC0) == 0x80;
    };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return continuation(1) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2))
            return 0;
        // No overlong forms, no surrogates.
        if ((lead == 0xE0 && byte(1) < 0xA0) || (lead == 0xED && byte(1) > 0x9F))
            return 0;
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3))
            return 0;
        if ((lead == 0xF0 && byte(1) < 0x90) || (lead == 0xF4 && byte(1) > 0x8F))
            return 0;
        return 4;
    }
    return 0;
}

} // namespace

std::string systemTextAsUtf8(std::string_view systemBytes)
{
    std::string text;
    text.reserve(systemBytes.size());
    while (!systemBytes.empty()) {
        const std::size_t length = sequenceLength(systemBytes);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            systemBytes.remove_prefix(1);
        } else {
            text.append(systemBytes.substr(0, length));
            systemBytes.remove_prefix(length);
        }
    }
    return text;
}

} // namespace tzl::platform
