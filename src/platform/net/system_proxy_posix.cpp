// SPDX-License-Identifier: MIT
// The desktop's proxy settings through libproxy, which reads them where its
// plug-ins for the desktop are installed (and the environment, already read
// before it). Its answer may need a PAC file fetched and run, so it runs on
// a helper thread, each lookup with a factory of its own: a lookup left
// behind at its deadline shares nothing with the next.
#if defined(_WIN32)
#error "system_proxy_posix.cpp is for POSIX systems; Windows builds system_proxy_win.cpp"
#endif

#include "platform/net/system_proxy.h"

#include "platform/net/helper_thread.h"

#include <proxy.h>

#include <string_view>
#include <system_error>
#include <vector>

namespace tzl::platform
{

namespace
{

// The answers of libproxy for an address, in its order of preference:
// "direct://", "http://host:port", "socks://host:port", ...
std::vector<std::string> askLibproxy(const std::string &address)
{
    std::vector<std::string> answers;
    pxProxyFactory *factory = px_proxy_factory_new();
    if (!factory)
        return answers;
    char **proxies = px_proxy_factory_get_proxies(factory, address.c_str());
    for (char **entry = proxies; entry && *entry; ++entry)
        answers.emplace_back(*entry);
    px_proxy_factory_free_proxies(proxies);
    px_proxy_factory_free(factory);
    return answers;
}

} // namespace

proxy::SystemRoute settingsRouteFor(const std::string &address, const proxy::RouteTarget &,
                                    std::chrono::steady_clock::time_point deadline,
                                    const http::WaitHook &hook)
{
    std::optional<std::vector<std::string>> answers;
    try {
        answers = runOnHelperThread<std::vector<std::string>>(
            [address] { return askLibproxy(address); }, deadline, hook);
    } catch (const std::system_error &) {
        return {};
    }
    if (!answers)
        return {};

    // The first answer this program can follow; a proxy of another kind
    // (socks) is passed over for the next one.
    proxy::SystemRoute unusable;
    for (const std::string &answer : *answers) {
        if (answer.rfind("direct://", 0) == 0) {
            proxy::SystemRoute route;
            route.kind = proxy::SystemRoute::Kind::Direct;
            return route;
        }
        proxy::SystemRoute route = proxy::proxyAddressRoute(answer, "the desktop's settings");
        if (route.kind == proxy::SystemRoute::Kind::Proxy)
            return route;
        if (unusable.kind == proxy::SystemRoute::Kind::Unsaid)
            unusable = route;
    }
    return unusable;
}

} // namespace tzl::platform
