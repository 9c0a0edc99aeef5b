// SPDX-License-Identifier: MIT
// Where a request goes: the site itself, the Proxy page's proxy, or the one
// the system names for the address, and which credentials that proxy gets:
// up front, or only when it asks for them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "routines/http/transport.h"
#include "routines/http/url.h"
#include "routines/proxy/proxy_params.h"
#include "routines/proxy/system_route.h"

namespace tzl::http
{

// Asks the system where a request for the address goes, given its parts,
// the deadline of the lookup and the hook to call while it looks.
using SystemProxyLookup = std::function<proxy::SystemRoute(
    const std::string &address, const proxy::RouteTarget &target,
    std::chrono::steady_clock::time_point deadline, const WaitHook &hook)>;

struct ProxyCredentials {
    std::string username;
    std::string password;
};

struct Route {
    // Who sends the request on: the site itself, or the proxy that the
    // Proxy page names, or the one the system names.
    enum class Via { Site, ProxyPage, SystemProxy };
    Via via = Via::Site;
    bool viaProxy() const { return via != Via::Site; }
    // The peer of the connection: the proxy, or the site.
    std::string host;
    std::int32_t port = 0;
    // Sent with Basic in every request, before the proxy asks: the page's
    // to the page's proxy, those written with the system's proxy to it.
    std::optional<ProxyCredentials> upFront;
    // The credentials NTLM signs on with when the proxy's 407 asks for it:
    // the page's when ticked, else those that went up front.
    std::optional<ProxyCredentials> onRequest;
    // Whether Basic with them answers a 407 that offers it: only where they
    // did not go up front (the page's, to a proxy the system chose).
    bool basicOnRequest = false;
};

// The Proxy page's proxy when it names one, with the page's credentials up
// front when its box is ticked. Else the one the system names for the
// address (when there is a way to ask), with the credentials written with
// it up front and the page's only for a 407 that asks: a proxy found on
// the network (auto-detection, a PAC file) may be anybody's. Else the
// site. A proxy the system names but that cannot be used fails with
// HttpError and its text.
Route routeFor(std::string_view address, const Url &url, const proxy::ProxyParams &page,
               const SystemProxyLookup &systemProxy, std::chrono::steady_clock::time_point deadline,
               const WaitHook &hook);

} // namespace tzl::http
