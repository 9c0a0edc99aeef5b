// SPDX-License-Identifier: MIT
// Comparisons of protocol tokens (schemes, header names and values such as
// "close"), which are ASCII and case-insensitive whatever the user's locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace tzl::http
{

constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr bool iequals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i]))
            return false;
    }
    return true;
}

} // namespace tzl::http
