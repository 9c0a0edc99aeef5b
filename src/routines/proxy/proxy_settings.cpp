// SPDX-License-Identifier: MIT
#include "routines/proxy/proxy_settings.h"

#include "routines/proxy/port_rule.h"

namespace tzl::proxy
{

ProxyParams proxyParamsFrom(const ProxyPageFields &fields)
{
    ProxyParams params;
    if (fields.useProxy) {
        params.proxyServer = fields.server;
        params.proxyPort = proxyPort(fields.port);
    }
    // The credentials follow their own box even while no proxy is in use;
    // the client sends them only on requests that go through a proxy.
    params.basicAuthentication = fields.authenticate;
    if (fields.authenticate) {
        params.proxyUsername = fields.user;
        params.proxyPassword = fields.password;
    }
    return params;
}

} // namespace tzl::proxy
