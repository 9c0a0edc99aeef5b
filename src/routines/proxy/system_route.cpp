// SPDX-License-Identifier: MIT
#include "routines/proxy/system_route.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace tzl::proxy
{

namespace
{

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
    return out;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The pieces of a list apart by any of the separators, empty ones dropped.
std::vector<std::string_view> splitList(std::string_view list, std::string_view separators)
{
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = list.find_first_of(separators, at);
        const std::size_t stop = end == std::string_view::npos ? list.size() : end;
        if (stop > at)
            pieces.push_back(list.substr(at, stop - at));
        at = stop + 1;
    }
    return pieces;
}

// A host as compared: lower case, without brackets and without a last dot.
std::string comparableHost(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.size() > 1 && host.back() == '.')
        host.remove_suffix(1);
    return lowered(host);
}

std::optional<std::uint32_t> parseIpv4(std::string_view text)
{
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        std::size_t digits = 0;
        std::uint32_t part = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && digits < 4) {
            part = part * 10 + static_cast<std::uint32_t>(text[at] - '0');
            ++at;
            ++digits;
        }
        if (digits == 0 || digits > 3 || part > 255)
            return std::nullopt;
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (at >= text.size() || text[at] != '.')
                return std::nullopt;
            ++at;
        }
    }
    if (at != text.size())
        return std::nullopt;
    return value;
}

bool isLoopback(const std::string &host)
{
    if (host == "localhost" || host == "::1")
        return true;
    const auto address = parseIpv4(host);
    return address && (*address >> 24) == 127;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

SystemRoute unusable(std::string_view source, std::string_view why)
{
    SystemRoute route;
    route.kind = SystemRoute::Kind::Unusable;
    route.failure = "The proxy in " + std::string(source) + " cannot be used: " + std::string(why);
    return route;
}

SystemRoute direct()
{
    SystemRoute route;
    route.kind = SystemRoute::Kind::Direct;
    return route;
}

// The value of the first of the names that is set and not empty.
std::optional<std::pair<const char *, std::string>>
firstSet(std::initializer_list<const char *> names, const EnvironmentReader &environment)
{
    for (const char *name : names) {
        auto value = environment(name);
        if (value && !value->empty())
            return std::make_pair(name, std::move(*value));
    }
    return std::nullopt;
}

// Whether a name matches a pattern in which '*' stands for any run of
// characters; both lower case already.
bool globMatches(std::string_view pattern, std::string_view name)
{
    std::size_t p = 0, n = 0;
    std::size_t starAt = std::string_view::npos, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() && pattern[p] == name[n]) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

bool noProxyEntryMatches(std::string_view entry, const std::string &host, std::uint16_t port)
{
    std::string_view name = entry;
    std::optional<long> entryPort;
    // A port after the host: "[v6]:port", "name:port"; a bare IPv6 address
    // has colons of its own and no port.
    if (!name.empty() && name.front() == '[') {
        const std::size_t close = name.find(']');
        if (close == std::string_view::npos)
            return false;
        std::string_view rest = name.substr(close + 1);
        name = name.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':' || rest.size() == 1)
                return false;
            long value = 0;
            for (char c : rest.substr(1)) {
                if (c < '0' || c > '9' || value > 65535)
                    return false;
                value = value * 10 + (c - '0');
            }
            entryPort = value;
        }
    } else if (std::count(name.begin(), name.end(), ':') == 1) {
        const std::size_t colon = name.find(':');
        long value = 0;
        const std::string_view digits = name.substr(colon + 1);
        if (digits.empty())
            return false;
        for (char c : digits) {
            if (c < '0' || c > '9' || value > 65535)
                return false;
            value = value * 10 + (c - '0');
        }
        entryPort = value;
        name = name.substr(0, colon);
    }
    if (entryPort && *entryPort != port)
        return false;

    // An IPv4 block.
    const std::size_t slash = name.find('/');
    if (slash != std::string_view::npos) {
        const auto network = parseIpv4(name.substr(0, slash));
        const auto address = parseIpv4(host);
        int bits = 0;
        const std::string_view length = name.substr(slash + 1);
        if (!network || !address || length.empty() || length.size() > 2)
            return false;
        for (char c : length) {
            if (c < '0' || c > '9')
                return false;
            bits = bits * 10 + (c - '0');
        }
        if (bits > 32)
            return false;
        const std::uint32_t mask = bits == 0 ? 0 : ~std::uint32_t{0} << (32 - bits);
        return (*network & mask) == (*address & mask);
    }

    if (name.substr(0, 2) == "*.")
        name.remove_prefix(2);
    else if (!name.empty() && name.front() == '.')
        name.remove_prefix(1);
    const std::string wanted = comparableHost(name);
    if (wanted.empty())
        return false;
    if (host == wanted)
        return true;
    // A name exempts the names under it; an address is exempt only by
    // itself.
    const bool hostIsAddress = parseIpv4(host).has_value() || host.find(':') != std::string::npos;
    return !hostIsAddress && host.size() > wanted.size() &&
           host.compare(host.size() - wanted.size(), wanted.size(), wanted) == 0 &&
           host[host.size() - wanted.size() - 1] == '.';
}

} // namespace

SystemRoute proxyAddressRoute(std::string_view address, std::string_view source)
{
    std::string_view rest = address;
    while (!rest.empty() && isBlank(rest.front()))
        rest.remove_prefix(1);
    while (!rest.empty() && isBlank(rest.back()))
        rest.remove_suffix(1);

    const std::size_t schemeEnd = rest.find("://");
    if (schemeEnd != std::string_view::npos) {
        const std::string scheme = lowered(rest.substr(0, schemeEnd));
        if (scheme != "http")
            return unusable(source, "this program speaks to a proxy only in plain HTTP, not " +
                                        (scheme.empty() ? std::string("an empty scheme")
                                                        : "\"" + scheme + "\""));
        rest.remove_prefix(schemeEnd + 3);
    }
    // The authority ends at the path.
    const std::size_t pathAt = rest.find_first_of("/?#");
    if (pathAt != std::string_view::npos)
        rest = rest.substr(0, pathAt);

    SystemRoute route;
    route.kind = SystemRoute::Kind::Proxy;
    const std::size_t at = rest.rfind('@');
    if (at != std::string_view::npos) {
        const std::string_view userInfo = rest.substr(0, at);
        const std::size_t colon = userInfo.find(':');
        route.username = percentDecoded(userInfo.substr(0, colon));
        if (colon != std::string_view::npos)
            route.password = percentDecoded(userInfo.substr(colon + 1));
        rest.remove_prefix(at + 1);
    }

    std::string_view portText;
    if (!rest.empty() && rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            return unusable(source, "its address has no closing bracket");
        route.host = std::string(rest.substr(1, close - 1));
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return unusable(source, "its address has characters after the bracket");
            portText = after.substr(1);
            if (portText.empty())
                return unusable(source, "its port is empty");
        }
    } else {
        const std::size_t colon = rest.rfind(':');
        route.host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) {
            portText = rest.substr(colon + 1);
            if (portText.empty())
                return unusable(source, "its port is empty");
        }
    }
    if (route.host.empty())
        return unusable(source, "it names no host");

    route.port = 80;
    if (!portText.empty()) {
        long value = 0;
        for (char c : portText) {
            if (c < '0' || c > '9' || value > 65535)
                return unusable(source, "its port is not a number from 1 to 65535");
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535)
            return unusable(source, "its port is not a number from 1 to 65535");
        route.port = static_cast<std::int32_t>(value);
    }
    return route;
}

SystemRoute environmentRouteFor(const RouteTarget &target, const EnvironmentReader &environment)
{
    const auto named =
        target.scheme == "https"
            ? firstSet({"https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}, environment)
            : firstSet({"http_proxy", "all_proxy", "ALL_PROXY"}, environment);
    if (!named)
        return {};
    const auto exempt = firstSet({"no_proxy", "NO_PROXY"}, environment);
    if (exempt && bypassesProxy(exempt->second, target))
        return direct();
    return proxyAddressRoute(named->second, named->first);
}

bool bypassesProxy(std::string_view noProxyList, const RouteTarget &target)
{
    const std::string host = comparableHost(target.host);
    for (std::string_view entry : splitList(noProxyList, ", \t\r\n")) {
        if (entry == "*")
            return true;
        if (noProxyEntryMatches(entry, host, target.port))
            return true;
    }
    return false;
}

SystemRoute listedRouteFor(std::string_view proxyList, std::string_view bypassList,
                           const RouteTarget &target, std::string_view source)
{
    const std::string host = comparableHost(target.host);
    bool loopbackDirect = true;
    for (std::string_view entry : splitList(bypassList, "; \t\r\n")) {
        const std::string pattern = lowered(entry);
        if (pattern == "<-loopback>") {
            loopbackDirect = false;
            continue;
        }
        if (pattern == "<local>") {
            if (host.find('.') == std::string::npos && host.find(':') == std::string::npos)
                return direct();
            continue;
        }
        if (globMatches(comparableHost(pattern), host))
            return direct();
    }
    if (loopbackDirect && isLoopback(host))
        return direct();

    std::optional<std::string_view> chosen;
    for (std::string_view entry : splitList(proxyList, "; \t\r\n")) {
        const std::size_t equals = entry.find('=');
        if (equals == std::string_view::npos) {
            // One proxy for every scheme, or the first of an automatic
            // configuration's answer.
            if (!chosen)
                chosen = entry;
            continue;
        }
        if (lowered(entry.substr(0, equals)) == target.scheme) {
            chosen = entry.substr(equals + 1);
            break;
        }
    }
    if (!chosen || chosen->empty())
        return direct();
    return proxyAddressRoute(*chosen, source);
}

} // namespace tzl::proxy
