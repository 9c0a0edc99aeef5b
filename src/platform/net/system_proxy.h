// SPDX-License-Identifier: MIT
// The proxy the system names for an address, asked when the Proxy page names
// none.
#pragma once

#include "routines/http/transport.h"
#include "routines/proxy/system_route.h"

#include <chrono>
#include <string>

namespace tzl::platform
{

// How long the settings' own lookup (a PAC file, auto-detection, the
// desktop's settings) may take before the next source is asked.
inline constexpr std::chrono::seconds SettingsLookupBudget{5};

// Where a request for `address` (an absolute http or https address, the
// target its parts) goes when the Proxy page names no proxy, asking in
// turn, the first that says something deciding:
// 1. the proxy variables of the environment (http_proxy, https_proxy,
//    all_proxy, no_proxy), as command-line tools read them;
// 2. the system's settings: on Windows the user's Internet settings (an
//    automatic configuration, auto-detected or at the PAC address named,
//    then the proxy named), elsewhere the desktop's, through libproxy;
// 3. a direct connection.
// Never Unsaid. A lookup of the settings runs on a helper thread, the hook
// called meanwhile about every http::WaitHookInterval; one that fails or
// is not done by the deadline, or after SettingsLookupBudget, counts as
// saying nothing.
proxy::SystemRoute systemRouteFor(const std::string &address, const proxy::RouteTarget &target,
                                  std::chrono::steady_clock::time_point deadline,
                                  const http::WaitHook &hook);

// Step 2 alone, one file per OS: Unsaid when the settings name nothing or
// their lookup failed or ran out of time.
proxy::SystemRoute settingsRouteFor(const std::string &address, const proxy::RouteTarget &target,
                                    std::chrono::steady_clock::time_point deadline,
                                    const http::WaitHook &hook);

} // namespace tzl::platform
