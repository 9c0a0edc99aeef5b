// SPDX-License-Identifier: MIT
// The proxy parameters of the HTTP client.
#pragma once

#include <cstdint>
#include <string>

namespace tzl::proxy
{

// Read by the client at every request. An empty ProxyServer means that no
// proxy is in use; ProxyPort then goes unused.
struct ProxyParams {
    std::string ProxyServer;
    std::int32_t ProxyPort = 0;
    bool BasicAuthentication = false;
    std::string ProxyUsername;
    std::string ProxyPassword;
};

} // namespace tzl::proxy
