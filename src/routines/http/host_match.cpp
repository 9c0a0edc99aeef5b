// SPDX-License-Identifier: MIT
#include "routines/http/host_match.h"
#include "routines/http/ascii.h"

#include <algorithm>
#include <cstdint>

namespace tzl::http
{

namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetterOrDigit(char c)
{
    const char lower = asciiLower(c);
    return isDigit(c) || (lower >= 'a' && lower <= 'z');
}

int hexValue(char c)
{
    const char lower = asciiLower(c);
    if (isDigit(c))
        return c - '0';
    if (lower >= 'a' && lower <= 'f')
        return lower - 'a' + 10;
    return -1;
}

// Dotted decimal: four numbers from 0 to 255, without leading zeros, which
// a resolver may read as octal.
bool appendIpv4(std::string_view text, std::string &bytes)
{
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
        const std::size_t start = i;
        unsigned value = 0;
        while (i < text.size() && isDigit(text[i]) && i - start < 3)
            value = value * 10 + static_cast<unsigned>(text[i++] - '0');
        const std::size_t digits = i - start;
        if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0'))
            return false;
        bytes += static_cast<char>(value);
    }
    return i == text.size();
}

// Groups of one to four hex digits between colons; the last may be an IPv4
// address where lastMayBeIpv4.
bool appendIpv6Groups(std::string_view text, bool lastMayBeIpv4, std::string &bytes)
{
    if (text.empty())
        return true;
    for (;;) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && lastMayBeIpv4 &&
            group.find('.') != std::string_view::npos)
            return appendIpv4(group, bytes);
        if (group.empty() || group.size() > 4)
            return false;
        unsigned value = 0;
        for (char c : group) {
            const int digit = hexValue(c);
            if (digit < 0)
                return false;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        bytes += static_cast<char>(value >> 8);
        bytes += static_cast<char>(value & 0xff);
        if (colon == std::string_view::npos)
            return true;
        text.remove_prefix(colon + 1);
    }
}

std::string ipv6Bytes(std::string_view text)
{
    std::string head;
    std::string tail;
    const std::size_t gap = text.find("::");
    if (gap == std::string_view::npos) {
        if (!appendIpv6Groups(text, true, head) || head.size() != 16)
            return {};
        return head;
    }
    // "::" stands for one group of zeros or more, and comes once.
    if (text.find("::", gap + 1) != std::string_view::npos ||
        !appendIpv6Groups(text.substr(0, gap), false, head) ||
        !appendIpv6Groups(text.substr(gap + 2), true, tail) || head.size() + tail.size() > 14)
        return {};
    return head + std::string(16 - head.size() - tail.size(), '\0') + tail;
}

// "*." and then two labels or more of letters, digits and hyphens, none
// empty, none beginning or ending with a hyphen. Anything else with a star
// is no wildcard: "*.test" would stand for a whole top-level domain.
bool isWildcard(std::string_view pattern)
{
    if (pattern.size() < 2 || pattern.substr(0, 2) != "*.")
        return false;
    std::string_view rest = pattern.substr(2);
    int labels = 0;
    for (;;) {
        const std::size_t dot = rest.find('.');
        const std::string_view label = rest.substr(0, dot);
        if (label.empty() || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(),
                         [](char c) { return isLetterOrDigit(c) || c == '-'; }))
            return false;
        ++labels;
        if (dot == std::string_view::npos)
            return labels >= 2;
        rest.remove_prefix(dot + 1);
    }
}

// A name of the certificate against the host name.
bool nameMatches(std::string_view pattern, std::string_view host)
{
    if (pattern.find('\0') != std::string_view::npos)
        return false;
    if (!isWildcard(pattern) || host.front() == '.')
        return iequals(pattern, host);
    const std::string_view suffix = pattern.substr(1); // ".site.test"
    if (host.size() <= suffix.size() || !iequals(host.substr(host.size() - suffix.size()), suffix))
        return false;
    const std::string_view label = host.substr(0, host.size() - suffix.size());
    // A host that is the pattern itself matches it, as any name matches
    // its equal.
    return label == "*" || std::all_of(label.begin(), label.end(),
                                       [](char c) { return isLetterOrDigit(c) || c == '-'; });
}

} // namespace

std::string_view withoutRootDot(std::string_view host)
{
    if (host.size() > 1 && host.back() == '.')
        host.remove_suffix(1);
    return host;
}

std::string addressBytes(std::string_view host)
{
    std::string bytes;
    if (host.find(':') != std::string_view::npos)
        return ipv6Bytes(host);
    if (!appendIpv4(host, bytes))
        return {};
    return bytes;
}

bool issuedFor(const CertificateNames &names, std::string_view host)
{
    host = withoutRootDot(host);
    if (host.empty())
        return false;
    const std::string address = addressBytes(host);
    if (!address.empty())
        return std::find(names.ipAddresses.begin(), names.ipAddresses.end(), address) !=
               names.ipAddresses.end();
    const std::vector<std::string> &patterns =
        names.dnsNames.empty() ? names.commonNames : names.dnsNames;
    return std::any_of(patterns.begin(), patterns.end(),
                       [host](const std::string &pattern) { return nameMatches(pattern, host); });
}

} // namespace tzl::http
