// SPDX-License-Identifier: MIT
// Absolute http addresses, as the client takes them apart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tzl::http
{

struct Url {
    std::string scheme; // always "http", lower case
    std::string host;   // as written, brackets of an IPv6 literal included
    std::uint16_t port = 80;
    std::string pathAndQuery; // never empty: "/" when the address names no path

    // The host as the resolver wants it: an IPv6 literal without brackets.
    std::string hostForResolver() const;
};

// Parses "http://host[:port][/path][?query]". The scheme is matched in any
// letter case; a fragment is dropped (RFC 3986, 3.5: it never goes on the
// wire). Throws HttpError with a clear text for another scheme, a missing
// host, a bad port, user information, or a blank or control character
// anywhere in the address.
Url parseUrl(std::string_view text);

} // namespace tzl::http
