// SPDX-License-Identifier: MIT
// The proxy port typed on the Proxy page, as a number.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace tzl::proxy
{

// The port used when the typed text is not a number.
inline constexpr std::int32_t DefaultProxyPort = 8080;

// Converts a port text, or nothing when it is not a number. Accepted:
// leading blanks (spaces only), at most one "+" or "-", then decimal digits
// that fit a signed 32-bit integer, or after "$", "x", "X", "0x" or "0X" up
// to 8 significant hexadecimal digits taken as a 32-bit two's-complement
// pattern (negated after "-"); leading zeros allowed, nothing after the last
// digit. No range check: "0" and "-5" convert.
std::optional<std::int32_t> parsePortText(std::string_view text);

// The port of a port text: its value, or 8080 when it does not convert.
std::int32_t proxyPort(std::string_view text);

} // namespace tzl::proxy
