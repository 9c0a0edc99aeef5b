// SPDX-License-Identifier: MIT
// The proxy parameters of the HTTP client.
#pragma once

#include <cstdint>
#include <string>

namespace tzl::proxy
{

// Read by the client at every request. An empty proxyServer means that no
// proxy is in use; proxyPort then goes unused.
struct ProxyParams {
    std::string proxyServer;
    std::int32_t proxyPort = 0;
    bool basicAuthentication = false;
    std::string proxyUsername;
    std::string proxyPassword;
};

} // namespace tzl::proxy
