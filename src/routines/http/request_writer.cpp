// SPDX-License-Identifier: MIT
#include "routines/http/request_writer.h"

namespace tzl::http
{

// Takes three bytes at a time as a 24-bit number and writes it as four 6-bit digits, highest
// first. Empty input gives an empty string.
std::string base64Encode(std::string_view bytes)
{
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups of three, the exact size of the result: 4 bytes give 6 / 3 * 4 = 8
    // characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts matter where char is signed: a byte from 0x80 up would otherwise widen to a
        // negative number and spoil the bits above it.
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += alphabet[v >> 6 & 63];
        out += alphabet[v & 63];
    }
    const std::size_t left = bytes.size() - i;
    if (left > 0) {
        // One or two bytes are left, placed as in a full group with zeros below. "M" (0x4D) gives
        // the digits 19 and 16 and so "TQ=="; two bytes fill a third digit and need one '='.
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (left == 2)
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += alphabet[v >> 18 & 63];
        out += alphabet[v >> 12 & 63];
        out += left == 2 ? alphabet[v >> 6 & 63] : '=';
        out += '=';
    }
    return out;
}

// Gathers six bits a digit and hands out a byte whenever eight are there. An empty text decodes to
// an empty string, which is not the same as the nothing returned for a bad one.
std::optional<std::string> base64Decode(std::string_view text)
{
    // Only signs at the end go; an '=' further in is met by the loop and fails the whole text.
    while (!text.empty() && text.back() == '=')
        text.remove_suffix(1);
    std::string out;
    out.reserve(text.size() * 3 / 4);
    unsigned value = 0;
    int bits = 0;
    for (const char c : text) {
        unsigned digit = 0;
        if (c >= 'A' && c <= 'Z')
            digit = static_cast<unsigned>(c - 'A');
        else if (c >= 'a' && c <= 'z')
            digit = static_cast<unsigned>(c - 'a' + 26);
        else if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0' + 52);
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else
            return std::nullopt;
        // The mask keeps old bits from piling up; no more than 12 are ever waiting. For "TQ", 19
        // << 6 | 16 is 1232 with 12 bits, and 1232 >> 4 gives 77, 'M', with 4 bits left over.
        value = (value << 6 | digit) & 0xFFFFFF;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>(value >> bits & 0xFF);
        }
    }
    // A last digit that carries a whole byte's worth of nothing is no
    // base64 at all.
    if (bits >= 6)
        return std::nullopt;
    return out;
}

namespace
{

// Sent up front, without waiting for a 407 (RFC 9110, 11.7.2).
void appendProxyAuthorization(std::string &out, const RequestOptions &options)
{
    // Keeps the proxy's credentials out of a request meant for the site itself. A CONNECT passes
    // through here as well, so its options need viaProxy set for any credentials to go out.
    if (!options.viaProxy)
        return;
    // A sign-on step is sent as given, scheme included, and excludes Basic: the request carries
    // one Proxy-Authorization at most.
    if (!options.proxyAuthorization.empty()) {
        out += "Proxy-Authorization: ";
        out += options.proxyAuthorization;
        out += "\r\n";
        return;
    }
    if (!options.basicAuthentication)
        return;
    out += "Proxy-Authorization: ";
    out += basicAuthorization(options.proxyUsername, options.proxyPassword);
    out += "\r\n";
}

} // namespace

std::string basicAuthorization(std::string_view username, std::string_view password)
{
    std::string credentials;
    credentials.reserve(username.size() + 1 + password.size());
    credentials += username;
    credentials += ':';
    credentials += password;
    return "Basic " + base64Encode(credentials);
}

// With viaProxy the target is the full address, otherwise the path alone, as a site expects it,
// also inside a tunnel.
std::string writeGetRequest(const Url &url, const RequestOptions &options)
{
    const std::string port = std::to_string(url.port);
    std::string out;
    out.reserve(256);

    out += "GET ";
    if (options.viaProxy) {
        // Absolute form (RFC 9112, 3.2.2); the port is always written out,
        // the default one included.
        out += url.scheme;
        out += "://";
        out += url.host;
        out += ':';
        out += port;
    }
    // Nothing is put between the port and the path, so pathAndQuery must bring its own leading
    // slash.
    out += url.pathAndQuery;
    out += " HTTP/1.1\r\n";

    // A GET has no body, yet the content type goes out on every request.
    out += "Content-Type: text/html\r\n";
    out += "Host: ";
    out += url.host;
    if (url.port != url.defaultPort()) {
        out += ':';
        out += port;
    }
    out += "\r\n";
    out += "Accept: text/html, */*\r\n";
    out += "User-Agent: ";
    out += options.userAgent;
    out += "\r\n";
    appendProxyAuthorization(out, options);
    // The range is open at its end: 500 gives "bytes=500-", everything from the 501st byte on.
    // If-Range stands inside this block because it has no meaning without a Range.
    if (options.rangeFrom >= 0) {
        out += "Range: bytes=";
        out += std::to_string(options.rangeFrom);
        out += "-\r\n";
        if (!options.ifRange.empty()) {
            out += "If-Range: ";
            out += options.ifRange;
            out += "\r\n";
        }
    }
    out += "\r\n";
    return out;
}

std::string writeConnectRequest(const Url &url, const RequestOptions &options)
{
    // The authority form (RFC 9112, 3.2.3): host and port, the port always
    // written out, an IPv6 literal in its brackets.
    std::string authority = url.host;
    // The same text serves the request line and Host, so the two cannot differ. No brackets are
    // added here; url.host must already hold them for an IPv6 literal.
    authority += ':';
    authority += std::to_string(url.port);

    std::string out;
    out.reserve(256);
    out += "CONNECT ";
    out += authority;
    out += " HTTP/1.1\r\n";
    out += "Host: ";
    out += authority;
    out += "\r\n";
    out += "User-Agent: ";
    out += options.userAgent;
    out += "\r\n";
    appendProxyAuthorization(out, options);
    // The empty line ends the head. Without it the proxy would go on waiting for more headers.
    out += "\r\n";
    return out;
}

} // namespace tzl::http
