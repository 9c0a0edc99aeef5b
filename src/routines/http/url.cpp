// SPDX-License-Identifier: MIT
#include "routines/http/url.h"
#include "routines/http/ascii.h"

#include "routines/http/http_client.h"

#include <cctype>

namespace tzl::http
{

// Takes an absolute http or https address apart from left to right: scheme, authority, then path
// and query. Each step cuts views out of the text, and the first part that does not fit throws
// HttpError. The views point into the caller's text, so what the Url keeps is copied into its own
// strings. A bracketed IPv6 host is stored with its brackets and hostForResolver strips them on
// demand: "[::1]" gives "::1", any other host comes back as it is.
std::string Url::hostForResolver() const
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

Url parseUrl(std::string_view text)
{
    // A blank or a control character would end the request line early or
    // smuggle a header into the request (a mirror body ending in CR LF).
    for (char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and count as a control
        // character below; the cast lets bytes from 0x80 up pass.
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f)
            throw HttpError("Invalid character in address: blanks and control characters are "
                            "not allowed");
    }

    const auto colon = text.find("://");
    if (colon == std::string_view::npos)
        throw HttpError("Not an absolute http address");
    const std::string_view scheme = text.substr(0, colon);
    Url url;
    if (iequals(scheme, "http"))
        url.scheme = "http";
    else if (iequals(scheme, "https"))
        url.scheme = "https";
    else
        throw HttpError("Unsupported protocol \"" + std::string(scheme) +
                        "\": only http and https are supported");
    // Needs the scheme set above, since defaultPort reads it; a port in the address replaces this
    // value further down.
    url.port = url.defaultPort();
    std::string_view rest = text.substr(colon + 3);

    const auto authorityEnd = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authorityEnd);
    std::string_view tail =
        authorityEnd == std::string_view::npos ? std::string_view{} : rest.substr(authorityEnd);

    if (authority.find('@') != std::string_view::npos)
        throw HttpError("User information in the address is not supported");

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            throw HttpError("Invalid IPv6 literal in the address");
        // The closing bracket stays with the host, so "[::1]:8080" splits into "[::1]" and ":8080"
        // and the inner colons are not taken for the port's.
        host = authority.substr(0, close + 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                throw HttpError("Invalid host in the address");
            port = after.substr(1);
            if (port.empty())
                throw HttpError("Invalid port in the address: empty");
        }
    } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        port = authority.substr(c + 1);
        if (port.empty())
            throw HttpError("Invalid port in the address: empty");
    }
    if (host.empty() || host == "[]")
        throw HttpError("The address names no host");
    url.host = std::string(host);

    if (!port.empty()) {
        long value = 0;
        for (char c : port) {
            // Testing the range before adding a digit keeps value at 655359 or less, so a long run
            // of digits cannot overflow; "65536" leaves the loop and is refused after it.
            if (c < '0' || c > '9' || value > 65535)
                throw HttpError("Invalid port in the address: " + std::string(port));
            value = value * 10 + (c - '0');
        }
        if (value < 1 || value > 65535)
            throw HttpError("Invalid port in the address: " + std::string(port));
        url.port = static_cast<std::uint16_t>(value);
    }

    if (const auto hash = tail.find('#'); hash != std::string_view::npos)
        tail = tail.substr(0, hash);
    if (tail.empty() || tail.front() != '/')
        url.pathAndQuery.assign(1, '/').append(tail);
    else
        url.pathAndQuery = std::string(tail);
    return url;
}

} // namespace tzl::http
