// SPDX-License-Identifier: MIT
// Where the system says a request should go when the Proxy page names no
// proxy: the rules of the proxy environment variables, and of the proxy and
// bypass lists Windows keeps. The lookups themselves (the environment, the
// desktop's settings, WinHTTP) are the platform's; the reading is here, once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tzl::proxy
{

// The address a route is asked for.
struct RouteTarget {
    std::string scheme; // "http" or "https", lower case
    std::string host;   // a name, an IPv4 address, or an IPv6 one with or without brackets
    std::uint16_t port = 80;
};

// What one source of the system's configuration says of an address.
struct SystemRoute {
    enum class Kind {
        Unsaid,   // this source names nothing for the address: ask the next one
        Direct,   // connect to the site itself
        Proxy,    // go through the proxy at host:port
        Unusable, // a proxy is named that this program cannot use: failure says why
    };
    Kind kind = Kind::Unsaid;
    std::string host; // Proxy: the proxy's host, without brackets
    std::int32_t port = 0;
    // Proxy: the credentials named with the proxy ("http://user:pass@host"),
    // percent-decoded; empty when none were.
    std::string username;
    std::string password;
    // Unusable: a clear text that names the source and never a credential.
    std::string failure;
};

// Reads one environment variable; nothing when it is not set.
using EnvironmentReader = std::function<std::optional<std::string>(const char *name)>;

// A proxy address as the variables and the lists write it: "host",
// "host:port", "http://host:port/", "http://user:password@host:port",
// "[::1]:3128". The port defaults to 80, the port of http. Another scheme
// than http (https, socks...), a bad port or a missing host makes it
// Unusable, the text naming `source`.
SystemRoute proxyAddressRoute(std::string_view address, std::string_view source);

// What the environment says, the way command-line tools read it:
// - an http address takes `http_proxy` (lower case only: a web server hands
//   a CGI program the request's "Proxy:" header as HTTP_PROXY), an https
//   address `https_proxy` or `HTTPS_PROXY`; either falls back to
//   `all_proxy` or `ALL_PROXY`; the lower-case name first, an empty value
//   as if unset;
// - `no_proxy`, else `NO_PROXY`, then exempts hosts (see bypassesProxy).
// Unsaid when no variable names a proxy for the address.
SystemRoute environmentRouteFor(const RouteTarget &target, const EnvironmentReader &environment);

// Whether a no_proxy list exempts the target: entries apart by commas or
// blanks; "*" exempts every host; "site.test", ".site.test" and
// "*.site.test" exempt that name and every name under it; "host:port" only
// that port; an IP address only itself ("[::1]" or "::1"), an IPv4 block
// ("10.0.0.0/8") the addresses in it. Letter case and a last dot of the
// host do not matter.
bool bypassesProxy(std::string_view noProxyList, const RouteTarget &target);

// What Windows' lists say: the proxy list is one "host:port" for every
// scheme, or entries "scheme=host:port" apart by ';' or blanks (only the
// entry of the target's scheme counts; none means Direct), or, as an
// automatic configuration answers, "host:port" entries apart by ';', the
// first counting. The bypass list holds patterns apart by ';' or blanks,
// where '*' stands for any run of characters, matched against the host in
// any letter case; "<local>" stands for every name without a dot. Loopback
// (localhost, 127.0.0.0/8, ::1) goes direct unless the list holds
// "<-loopback>". `source` names the lists in a failure text.
SystemRoute listedRouteFor(std::string_view proxyList, std::string_view bypassList,
                           const RouteTarget &target, std::string_view source);

} // namespace tzl::proxy
