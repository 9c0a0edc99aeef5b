// SPDX-License-Identifier: MIT
#include "routines/proxy/port_rule.h"

namespace tzl::proxy
{

namespace
{

// Turns a typed port text into a number in one forward scan: blanks, a sign, a hexadecimal prefix,
// then digits to the very end. The prefix picks between a 32-bit pattern and a range-checked
// decimal value. Any failure yields nullopt, which proxyPort turns into the default port.
int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDecimalDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::int32_t> parsePortText(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    std::size_t prefix = 0;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X'))
        prefix = 1;
    else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X'))
        prefix = 2;

    const std::string_view digits = text.substr(i + prefix);
    // Catches an empty text as well as a sign or prefix with nothing after it, such as "-" or
    // "0x".
    if (digits.empty())
        return std::nullopt;

    if (prefix != 0) {
        // Up to 32 significant bits, read as a two's-complement pattern.
        std::uint32_t pattern = 0;
        int significant = 0;
        for (const char c : digits) {
            const int value = hexDigitValue(c);
            if (value < 0)
                return std::nullopt;
            // Counting starts at the first nonzero digit, so "$0000001F90" has four significant
            // digits and gives 8080, while a ninth significant digit is refused.
            if (significant > 0 || value != 0) {
                if (++significant > 8)
                    return std::nullopt;
            }
            pattern = (pattern << 4) | static_cast<std::uint32_t>(value);
        }
        // Negation and the conversion to signed are modulo 2^32.
        return static_cast<std::int32_t>(negative ? 0u - pattern : pattern);
    }

    // Decimal: the magnitude may reach 2^31 only for a negative value.
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    // 64 bits leave room for the digit that passes the limit, as the check comes after each one:
    // "2147483648" is refused, "-2147483648" converts.
    std::int64_t magnitude = 0;
    for (const char c : digits) {
        if (!isDecimalDigit(c))
            return std::nullopt;
        magnitude = magnitude * 10 + (c - '0');
        if (magnitude > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t proxyPort(std::string_view text)
{
    return parsePortText(text).value_or(DefaultProxyPort);
}

} // namespace tzl::proxy
