// SPDX-License-Identifier: MIT
// The Proxy page's fields turned into the HTTP client's proxy parameters.
#pragma once

#include "routines/proxy/proxy_params.h"

#include <string>

namespace tzl::proxy
{

// The six fields of the Proxy page as they stand.
struct ProxyPageFields {
    bool useProxy = false;
    std::string server;
    std::string port;
    bool authenticate = false;
    std::string user;
    std::string password;
};

// The parameters the client uses until the page is applied again. The server
// is taken only while the proxy box is ticked (empty otherwise, which means
// no proxy; the port is then 0 and unused); the credentials only while the
// authentication box is ticked, whatever the proxy box says. No text is
// trimmed; a port text that is not a number gives 8080.
ProxyParams proxyParamsFrom(const ProxyPageFields &fields);

} // namespace tzl::proxy
