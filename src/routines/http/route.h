// SPDX-License-Identifier: MIT
// Where a request goes: the site itself, the Proxy page's proxy, or the one
// the system names for the address, and the credentials that go with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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

struct Route {
    bool viaProxy = false;
    // The peer of the connection: the proxy, or the site.
    std::string host;
    std::int32_t port = 0;
    // Basic credentials sent to the proxy up front.
    bool basicAuthentication = false;
    std::string username;
    std::string password;
};

// The Proxy page's proxy when it names one; else the one the system names
// for the address (when there is a way to ask), with the page's credentials
// when its box is ticked, else those named with the system's proxy; else
// the site. A proxy the system names but that cannot be used fails with
// HttpError and its text.
Route routeFor(std::string_view address, const Url &url, const proxy::ProxyParams &page,
               const SystemProxyLookup &systemProxy, std::chrono::steady_clock::time_point deadline,
               const WaitHook &hook);

} // namespace tzl::http
