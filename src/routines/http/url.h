// SPDX-License-Identifier: MIT
// Absolute http and https addresses, as the client takes them apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tzl::http
{

struct Url {
    std::string scheme; // "http" or "https", lower case
    std::string host;   // as written, brackets of an IPv6 literal included
    std::uint16_t port = 80;
    std::string pathAndQuery; // never empty: "/" when the address names no path

    // The host as the resolver wants it: an IPv6 literal without brackets.
    std::string hostForResolver() const;
    // Whether the bytes go inside TLS (RFC 9110, 4.2.2).
    bool secure() const { return scheme == "https"; }
    // The port an address of this scheme names when it names none: 80 for
    // http, 443 for https (RFC 9110, 4.2.1 and 4.2.2).
    std::uint16_t defaultPort() const { return secure() ? 443 : 80; }
};

// Parses "http://host[:port][/path][?query]", or the same with "https". The
// scheme is matched in any letter case; a fragment is dropped (RFC 3986,
// 3.5: it never goes on the wire). Throws HttpError with a clear text for
// another scheme, a missing host, a bad port, user information, or a blank
// or control character anywhere in the address.
Url parseUrl(std::string_view text);

} // namespace tzl::http
