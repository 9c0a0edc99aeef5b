// SPDX-License-Identifier: MIT
// How the proxy variables and Windows' proxy lists are read: one table per
// source, each row an address and what the source says of it.
#include "routines/proxy/system_route.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tzl::proxy
{
namespace
{

using Kind = SystemRoute::Kind;

// What a row expects: the kind, and for a proxy where it is.
struct Expected {
    Kind kind;
    std::string host{};
    std::int32_t port = 0;
};

Expected viaProxy(std::string host, std::int32_t port)
{
    return {Kind::Proxy, std::move(host), port};
}
const Expected Unsaid{Kind::Unsaid};
const Expected Direct{Kind::Direct};
const Expected Unusable{Kind::Unusable};

RouteTarget target(const std::string &address)
{
    // "scheme://host:port" is enough for the rows.
    RouteTarget t;
    const auto schemeEnd = address.find("://");
    t.scheme = address.substr(0, schemeEnd);
    std::string rest = address.substr(schemeEnd + 3);
    t.port = t.scheme == "https" ? 443 : 80;
    const auto close = rest.find(']');
    const auto colon = rest.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        t.port = static_cast<std::uint16_t>(std::stoi(rest.substr(colon + 1)));
        rest = rest.substr(0, colon);
    }
    t.host = rest;
    return t;
}

void expectRoute(const SystemRoute &route, const Expected &expected)
{
    EXPECT_EQ(route.kind, expected.kind) << route.failure;
    if (expected.kind == Kind::Proxy) {
        EXPECT_EQ(route.host, expected.host);
        EXPECT_EQ(route.port, expected.port);
    }
    if (expected.kind == Kind::Unusable) {
        EXPECT_FALSE(route.failure.empty());
    }
}

struct EnvironmentCase {
    const char *name;
    std::map<std::string, std::string> variables;
    const char *address;
    Expected expected;
};

const EnvironmentCase EnvironmentCases[] = {
    {"NothingSet", {}, "http://site.test", Unsaid},
    {"HttpProxyForHttp",
     {{"http_proxy", "http://proxy.test:3128"}},
     "http://site.test",
     viaProxy("proxy.test", 3128)},
    {"HostAndPortOnly",
     {{"http_proxy", "proxy.test:3128"}},
     "http://site.test",
     viaProxy("proxy.test", 3128)},
    {"NoPortIsPort80",
     {{"http_proxy", "http://proxy.test/"}},
     "http://site.test",
     viaProxy("proxy.test", 80)},
    {"SchemeInAnyCase",
     {{"http_proxy", "HTTP://proxy.test:3128"}},
     "http://site.test",
     viaProxy("proxy.test", 3128)},
    {"Ipv6Proxy", {{"http_proxy", "http://[::1]:3128"}}, "http://site.test", viaProxy("::1", 3128)},
    {"UpperCaseHttpProxyIsNotRead",
     {{"HTTP_PROXY", "http://proxy.test:3128"}},
     "http://site.test",
     Unsaid},
    {"HttpProxyIsNotForHttps",
     {{"http_proxy", "http://proxy.test:3128"}},
     "https://site.test",
     Unsaid},
    {"HttpsProxyForHttps",
     {{"https_proxy", "http://tunnel.test:8443"}},
     "https://site.test",
     viaProxy("tunnel.test", 8443)},
    {"UpperCaseHttpsProxy",
     {{"HTTPS_PROXY", "http://tunnel.test:8443"}},
     "https://site.test",
     viaProxy("tunnel.test", 8443)},
    {"LowerCaseFirst",
     {{"https_proxy", "http://lower.test:1"}, {"HTTPS_PROXY", "http://upper.test:2"}},
     "https://site.test",
     viaProxy("lower.test", 1)},
    {"EmptyValueAsUnset",
     {{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper.test:2"}},
     "https://site.test",
     viaProxy("upper.test", 2)},
    {"AllProxyForEither",
     {{"ALL_PROXY", "http://all.test:9"}},
     "https://site.test",
     viaProxy("all.test", 9)},
    {"SchemeVariableBeforeAllProxy",
     {{"all_proxy", "http://all.test:9"}, {"http_proxy", "http://web.test:8"}},
     "http://site.test",
     viaProxy("web.test", 8)},
    {"NoProxySuffix",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "site.test"}},
     "http://www.site.test",
     Direct},
    {"NoProxyExactName",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "site.test"}},
     "http://site.test",
     Direct},
    {"NoProxyLeadingDot",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", ".site.test"}},
     "http://dl.site.test",
     Direct},
    {"NoProxyWildcardDot",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "*.site.test"}},
     "http://dl.site.test",
     Direct},
    {"NoProxyIsNotAPartOfALabel",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "site.test"}},
     "http://mysite.test",
     viaProxy("proxy.test", 3128)},
    {"NoProxyInAnyCaseAndLastDot",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "Site.Test"}},
     "http://WWW.site.test.",
     Direct},
    {"NoProxyListWithBlanks",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "a.test, b.test ,site.test"}},
     "http://site.test",
     Direct},
    {"NoProxyPortMatches",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "site.test:8080"}},
     "http://site.test:8080",
     Direct},
    {"NoProxyPortDiffers",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "site.test:8080"}},
     "http://site.test",
     viaProxy("proxy.test", 3128)},
    {"NoProxyStar",
     {{"https_proxy", "proxy.test:3128"}, {"no_proxy", "*"}},
     "https://anything.test",
     Direct},
    {"NoProxyAddress",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "127.0.0.1"}},
     "http://127.0.0.1:8080",
     Direct},
    {"NoProxyAddressIsNotASuffix",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "0.0.1"}},
     "http://127.0.0.1",
     viaProxy("proxy.test", 3128)},
    {"NoProxyIpv4Block",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "10.0.0.0/8"}},
     "http://10.20.30.40",
     Direct},
    {"NoProxyOutsideTheBlock",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "10.0.0.0/8"}},
     "http://11.0.0.1",
     viaProxy("proxy.test", 3128)},
    {"NoProxyIpv6",
     {{"http_proxy", "proxy.test:3128"}, {"no_proxy", "[::1]"}},
     "http://[::1]:8080",
     Direct},
    {"UpperCaseNoProxy",
     {{"http_proxy", "proxy.test:3128"}, {"NO_PROXY", "site.test"}},
     "http://site.test",
     Direct},
    {"NoProxyWithoutAProxyIsUnsaid", {{"no_proxy", "*"}}, "http://site.test", Unsaid},
    {"SocksIsUnusable", {{"all_proxy", "socks5://proxy.test:1080"}}, "http://site.test", Unusable},
    {"TlsToTheProxyIsUnusable",
     {{"https_proxy", "https://proxy.test:443"}},
     "https://site.test",
     Unusable},
    {"BadPortIsUnusable", {{"http_proxy", "proxy.test:99999"}}, "http://site.test", Unusable},
    {"PortZeroIsUnusable", {{"http_proxy", "proxy.test:0"}}, "http://site.test", Unusable},
    {"EmptyPortIsUnusable", {{"http_proxy", "proxy.test:"}}, "http://site.test", Unusable},
    {"NoHostIsUnusable", {{"http_proxy", "http://:3128"}}, "http://site.test", Unusable},
};

class EnvironmentRoute : public testing::TestWithParam<EnvironmentCase>
{
};

TEST_P(EnvironmentRoute, IsReadTheWayCommandLineToolsReadIt)
{
    const EnvironmentCase &row = GetParam();
    const EnvironmentReader environment = [&](const char *name) -> std::optional<std::string> {
        const auto found = row.variables.find(name);
        if (found == row.variables.end())
            return std::nullopt;
        return found->second;
    };
    expectRoute(environmentRouteFor(target(row.address), environment), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, EnvironmentRoute, testing::ValuesIn(EnvironmentCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(EnvironmentRouteCredentials, AreTakenPercentDecodedAndNeverShownInAFailure)
{
    const std::map<std::string, std::string> variables{
        {"http_proxy", "http://us%40er:p%3Ass@proxy.test:3128"},
        {"https_proxy", "socks5://us%40er:secret@proxy.test:1080"}};
    const EnvironmentReader environment = [&](const char *name) -> std::optional<std::string> {
        const auto found = variables.find(name);
        return found == variables.end() ? std::nullopt : std::optional(found->second);
    };
    const SystemRoute plain = environmentRouteFor(target("http://site.test"), environment);
    EXPECT_EQ(plain.kind, Kind::Proxy);
    EXPECT_EQ(plain.username, "us@er");
    EXPECT_EQ(plain.password, "p:ss");
    EXPECT_EQ(plain.host, "proxy.test");

    const SystemRoute refused = environmentRouteFor(target("https://site.test"), environment);
    ASSERT_EQ(refused.kind, Kind::Unusable);
    EXPECT_EQ(refused.failure, "The proxy in https_proxy cannot be used: this program speaks to a "
                               "proxy only in plain HTTP, not \"socks5\"");
    EXPECT_EQ(refused.failure.find("secret"), std::string::npos);
}

struct ListCase {
    const char *name;
    const char *proxyList;
    const char *bypassList;
    const char *address;
    Expected expected;
};

const ListCase ListCases[] = {
    {"OneProxyForEveryScheme", "proxy.test:3128", "", "https://site.test",
     viaProxy("proxy.test", 3128)},
    {"EmptyListIsDirect", "", "", "http://site.test", Direct},
    {"SchemeEntry", "http=web.test:8080;https=tunnel.test:8443", "", "https://site.test",
     viaProxy("tunnel.test", 8443)},
    {"SchemeEntryForHttp", "http=web.test:8080;https=tunnel.test:8443", "", "http://site.test",
     viaProxy("web.test", 8080)},
    {"SchemeEntryWithAddressScheme", "https=http://tunnel.test:8443", "", "https://site.test",
     viaProxy("tunnel.test", 8443)},
    {"NoEntryForTheSchemeIsDirect", "ftp=files.test:21;socks=socks.test:1080", "",
     "http://site.test", Direct},
    {"AutomaticAnswerFirstCounts", "first.test:3128; second.test:3128", "", "http://site.test",
     viaProxy("first.test", 3128)},
    {"NoPortIsPort80", "proxy.test", "", "http://site.test", viaProxy("proxy.test", 80)},
    {"BypassWildcard", "proxy.test:3128", "*.site.test;other.test", "http://dl.site.test", Direct},
    {"BypassExactNameOnly", "proxy.test:3128", "site.test", "http://dl.site.test",
     viaProxy("proxy.test", 3128)},
    {"BypassInAnyCase", "proxy.test:3128", "*.SITE.test", "http://Dl.Site.Test", Direct},
    {"BypassAddressPattern", "proxy.test:3128", "10.*", "http://10.1.2.3", Direct},
    {"LocalIsANameWithoutADot", "proxy.test:3128", "<local>", "http://intranet", Direct},
    {"LocalIsNotADottedName", "proxy.test:3128", "<local>", "http://site.test",
     viaProxy("proxy.test", 3128)},
    {"LoopbackGoesDirect", "proxy.test:3128", "", "http://127.0.0.1:8080", Direct},
    {"LocalhostGoesDirect", "proxy.test:3128", "", "http://localhost", Direct},
    {"LoopbackThroughTheProxyOnRequest", "proxy.test:3128", "<-loopback>", "http://127.0.0.1:8080",
     viaProxy("proxy.test", 3128)},
    {"BadEntryIsUnusable", "http=proxy.test:port", "", "http://site.test", Unusable},
};

class ListedRoute : public testing::TestWithParam<ListCase>
{
};

TEST_P(ListedRoute, IsReadTheWayWindowsWritesIt)
{
    const ListCase &row = GetParam();
    expectRoute(listedRouteFor(row.proxyList, row.bypassList, target(row.address), "the settings"),
                row.expected);
}

INSTANTIATE_TEST_SUITE_P(Rows, ListedRoute, testing::ValuesIn(ListCases),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace tzl::proxy
