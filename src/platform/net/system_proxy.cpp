// SPDX-License-Identifier: MIT
#include "platform/net/system_proxy.h"

#include <algorithm>
#include <cstdlib>

namespace tzl::platform
{

// Asks the environment, then the settings, and returns the first route whose kind is not Unsaid;
// if both are Unsaid, the route is made Direct.
proxy::SystemRoute systemRouteFor(const std::string &address, const proxy::RouteTarget &target,
                                  std::chrono::steady_clock::time_point deadline,
                                  const http::WaitHook &hook)
{
    // An unset variable reads as nothing, one set to an empty value as an empty string.
    const proxy::EnvironmentReader environment =
        [](const char *name) -> std::optional<std::string> {
        const char *value = std::getenv(name);
        if (!value)
            return std::nullopt;
        return std::string(value);
    };
    proxy::SystemRoute route = proxy::environmentRouteFor(target, environment);
    if (route.kind != proxy::SystemRoute::Kind::Unsaid)
        return route;

    // The earlier limit wins: with 30 s left the settings get 5 s, with 2 s left only those 2.
    deadline = std::min(deadline, std::chrono::steady_clock::now() + SettingsLookupBudget);
    route = settingsRouteFor(address, target, deadline, hook);
    if (route.kind != proxy::SystemRoute::Kind::Unsaid)
        return route;

    route.kind = proxy::SystemRoute::Kind::Direct;
    return route;
}

} // namespace tzl::platform
