// SPDX-License-Identifier: MIT
// The bytes of a GET request, exactly as they go on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "routines/http/url.h"
#include "routines/proxy/proxy_params.h"

namespace tzl::http
{

// RFC 4648, section 4: standard alphabet, "=" padding, no line breaks.
std::string base64Encode(std::string_view bytes);
// Its inverse, "=" padding optional; nothing for a text outside the
// alphabet.
std::optional<std::string> base64Decode(std::string_view text);

// The Proxy-Authorization value of Basic (RFC 7617): "Basic " and the
// base64 of "username:password".
std::string basicAuthorization(std::string_view username, std::string_view password);

struct RequestOptions {
    bool viaProxy = false;
    std::string_view userAgent;
    // Only read when viaProxy is set.
    bool basicAuthentication = false;
    std::string_view proxyUsername;
    std::string_view proxyPassword;
    // A step of a sign-on at the proxy ("NTLM TlRM..."): sent in place of
    // Basic when not empty.
    std::string_view proxyAuthorization;
    // A retry of a download that broke off asks for the rest: from this
    // byte on (none when negative), and only while the file is still the
    // one these validators name (If-Range; empty: none).
    std::int64_t rangeFrom = -1;
    std::string_view ifRange;
};

// The request line, the fixed headers in their fixed order, for a retry
// Range and If-Range after them, and the empty line that ends the head. A GET carries no body, so
// nothing follows. Host names the port only when it is not the scheme's default one.
std::string writeGetRequest(const Url &url, const RequestOptions &options);

// The request that asks a proxy for a tunnel to the address's host and port
// (RFC 9110, 9.3.6): the authority form in the request line and in Host, the
// same User-Agent as a GET, and the proxy's credentials when they are asked
// for. Only the proxy reads it; nothing of it enters the tunnel.
std::string writeConnectRequest(const Url &url, const RequestOptions &options);

} // namespace tzl::http
