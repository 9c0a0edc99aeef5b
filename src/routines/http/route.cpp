// SPDX-License-Identifier: MIT
#include "routines/http/route.h"

#include "routines/http/http_error.h"

#include <utility>

namespace tzl::http
{

// Settles the route by early returns: a proxy named on the page wins without the system being
// asked, then the system's answer counts, and the site is what remains. The lookup may wait, up to
// the deadline and with the hook passed on to it.
Route routeFor(std::string_view address, const Url &url, const proxy::ProxyParams &page,
               const SystemProxyLookup &systemProxy, std::chrono::steady_clock::time_point deadline,
               const WaitHook &hook)
{
    Route route;
    std::optional<ProxyCredentials> pageCredentials;
    // Built before any proxy is chosen, because a ticked box matters for a system proxy too.
    if (page.basicAuthentication)
        pageCredentials = ProxyCredentials{page.proxyUsername, page.proxyPassword};
    if (!page.proxyServer.empty()) {
        route.via = Route::Via::ProxyPage;
        route.host = page.proxyServer;
        route.port = page.proxyPort;
        route.upFront = pageCredentials;
        // basicOnRequest stays false here, since Basic has already gone up front.
        route.onRequest = pageCredentials;
        return route;
    }
    if (systemProxy) {
        const proxy::RouteTarget target{url.scheme, url.hostForResolver(), url.port};
        proxy::SystemRoute system = systemProxy(std::string(address), target, deadline, hook);
        // Throwing here keeps an unusable proxy from falling through to a direct connection.
        if (system.kind == proxy::SystemRoute::Kind::Unusable)
            throw HttpError(system.failure);
        if (system.kind == proxy::SystemRoute::Kind::Proxy) {
            route.via = Route::Via::SystemProxy;
            route.host = std::move(system.host);
            route.port = system.port;
            // Written with the proxy by the user, so meant for it.
            if (!system.username.empty())
                route.upFront =
                    ProxyCredentials{std::move(system.username), std::move(system.password)};
            // Must follow the filling of upFront, the fallback here. With the box ticked and a
            // system proxy written with its own username, upFront holds that pair, onRequest the
            // page's, and basicOnRequest is true.
            route.onRequest = pageCredentials ? pageCredentials : route.upFront;
            route.basicOnRequest = pageCredentials.has_value();
            return route;
        }
    }
    route.host = url.hostForResolver();
    route.port = url.port;
    return route;
}

} // namespace tzl::http
