// SPDX-License-Identifier: MIT
#include "routines/http/route.h"

#include "routines/http/http_error.h"

#include <utility>

namespace tzl::http
{

Route routeFor(std::string_view address, const Url &url, const proxy::ProxyParams &page,
               const SystemProxyLookup &systemProxy, std::chrono::steady_clock::time_point deadline,
               const WaitHook &hook)
{
    Route route;
    if (!page.proxyServer.empty()) {
        route.viaProxy = true;
        route.host = page.proxyServer;
        route.port = page.proxyPort;
    } else if (systemProxy) {
        const proxy::RouteTarget target{url.scheme, url.hostForResolver(), url.port};
        proxy::SystemRoute system = systemProxy(std::string(address), target, deadline, hook);
        if (system.kind == proxy::SystemRoute::Kind::Unusable)
            throw HttpError(system.failure);
        if (system.kind == proxy::SystemRoute::Kind::Proxy) {
            route.viaProxy = true;
            route.host = std::move(system.host);
            route.port = system.port;
            if (!page.basicAuthentication && !system.username.empty()) {
                route.basicAuthentication = true;
                route.username = std::move(system.username);
                route.password = std::move(system.password);
            }
        }
    }
    if (!route.viaProxy) {
        route.host = url.hostForResolver();
        route.port = url.port;
        return route;
    }
    if (page.basicAuthentication) {
        route.basicAuthentication = true;
        route.username = page.proxyUsername;
        route.password = page.proxyPassword;
    }
    return route;
}

} // namespace tzl::http
