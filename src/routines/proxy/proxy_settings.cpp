// SPDX-License-Identifier: MIT
#include "routines/proxy/proxy_settings.h"

#include "routines/proxy/port_rule.h"

namespace tzl::proxy
{

ProxyParams proxyParamsFrom(const ProxyPageFields &fields)
{
    ProxyParams params;
    if (fields.useProxy) {
        params.ProxyServer = fields.server;
        params.ProxyPort = proxyPort(fields.port);
    }
    // The credentials follow their own box even while no proxy is in use;
    // the client sends them only on requests that go through a proxy.
    params.BasicAuthentication = fields.authenticate;
    if (fields.authenticate) {
        params.ProxyUsername = fields.user;
        params.ProxyPassword = fields.password;
    }
    return params;
}

} // namespace tzl::proxy
