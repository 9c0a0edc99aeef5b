// SPDX-License-Identifier: MIT
// The client asks the system for a proxy only while the Proxy page names
// none, and goes where the answer says: each case the bytes the proxy (or
// the site) got, the scripted server standing in for either.
#include "routines/http/http_client.h"

#include "platform/net/tcp_socket.h"
#include "platform/tls/tls_transport.h"

#include "servers/scripted_server.h"
#include "support/http_probes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

using tzl::http::HttpClient;
using tzl::platform::makePlatformSecureChannel;
using tzl::platform::makePlatformTransport;
using tzl::proxy::RouteTarget;
using tzl::proxy::SystemRoute;
using tzl::test::failureOf;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::StringSink;
using tzl::test::UA;
using tzl::test::withPort;
using namespace std::chrono_literals;

namespace
{

SystemRoute proxyAt(std::uint16_t port, std::string user = {}, std::string password = {})
{
    SystemRoute route;
    route.kind = SystemRoute::Kind::Proxy;
    route.host = "127.0.0.1";
    route.port = port;
    route.username = std::move(user);
    route.password = std::move(password);
    return route;
}

struct RouteCase {
    const char *name;
    // What the system answers; the server's port is filled in for a proxy.
    SystemRoute::Kind kind;
    std::string systemUser, systemPassword;
    // The Proxy page: credentials ticked (its proxy box stays unticked).
    bool pageAuthentication;
    std::string address; // "{port}" stands for the server's port
    std::string expected;
};

// The row's name alone: the bytes of its strings hold passwords.
void PrintTo(const RouteCase &c, std::ostream *os)
{
    *os << c.name;
}

class SystemProxyRoute : public ::testing::TestWithParam<RouteCase>
{
};

TEST_P(SystemProxyRoute, SendsTheRequestWhereTheSystemSays)
{
    const RouteCase &c = GetParam();
    ScriptedServer server;
    server.expect(Reply::ok("x"));
    HttpClient client(makePlatformTransport());
    client.proxyParams.basicAuthentication = c.pageAuthentication;
    client.proxyParams.proxyUsername = "Aladdin";
    client.proxyParams.proxyPassword = "open sesame";
    std::vector<RouteTarget> asked;
    client.systemProxy = [&](const std::string &, const RouteTarget &target,
                             std::chrono::steady_clock::time_point, const tzl::http::WaitHook &) {
        asked.push_back(target);
        if (c.kind == SystemRoute::Kind::Proxy)
            return proxyAt(server.port(), c.systemUser, c.systemPassword);
        SystemRoute route;
        route.kind = c.kind;
        return route;
    };

    EXPECT_EQ(client.get(withPort(c.address, server.port())), "x");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].raw, withPort(c.expected, server.port()));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].scheme, "http");
}

const std::string DirectRequest = "GET /f HTTP/1.1\r\n"
                                  "Content-Type: text/html\r\n"
                                  "Host: 127.0.0.1:{port}\r\n"
                                  "Accept: text/html, */*\r\n"
                                  "User-Agent: " +
                                  UA + "\r\n\r\n";
const std::string ProxiedRequest = "GET http://site.test:80/f HTTP/1.1\r\n"
                                   "Content-Type: text/html\r\n"
                                   "Host: site.test\r\n"
                                   "Accept: text/html, */*\r\n"
                                   "User-Agent: " +
                                   UA + "\r\n";

INSTANTIATE_TEST_SUITE_P(
    Answers, SystemProxyRoute,
    ::testing::Values(
        // No proxy: the very bytes of a client that never asks.
        RouteCase{"direct_as_without_asking", SystemRoute::Kind::Direct, "", "", false,
                  "http://127.0.0.1:{port}/f", DirectRequest},
        RouteCase{"direct_page_credentials_go_nowhere", SystemRoute::Kind::Direct, "", "", true,
                  "http://127.0.0.1:{port}/f", DirectRequest},
        RouteCase{"proxy_absolute_form", SystemRoute::Kind::Proxy, "", "", false,
                  "http://site.test/f", ProxiedRequest + "\r\n"},
        RouteCase{"proxy_with_the_credentials_named_with_it", SystemRoute::Kind::Proxy, "alice",
                  "s3cret", false, "http://site.test/f",
                  ProxiedRequest + "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n"},
        // The page's ticked credentials go up front only to the page's own
        // proxy: one the system found (auto-detected, say) gets them only
        // when it asks (proxy_sign_on_test.cpp).
        RouteCase{"proxy_without_the_page_credentials", SystemRoute::Kind::Proxy, "", "", true,
                  "http://site.test/f", ProxiedRequest + "\r\n"},
        RouteCase{"proxy_with_its_own_credentials_not_the_pages", SystemRoute::Kind::Proxy, "alice",
                  "s3cret", true, "http://site.test/f",
                  ProxiedRequest + "Proxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(SystemProxy, IsNotAskedWhileThePageNamesAProxy)
{
    ScriptedServer proxy;
    proxy.expect(Reply::ok("x"));
    HttpClient client(makePlatformTransport());
    tzl::test::useProxy(client, proxy.port());
    int asked = 0;
    client.systemProxy = [&](const std::string &, const RouteTarget &,
                             std::chrono::steady_clock::time_point, const tzl::http::WaitHook &) {
        ++asked;
        return SystemRoute{};
    };
    EXPECT_EQ(client.get("http://site.test/f"), "x");
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(proxy.requests().size(), 1u);
}

TEST(SystemProxy, AnUnusableProxyFailsWithItsTextBeforeAnyConnection)
{
    ScriptedServer server;
    HttpClient client(makePlatformTransport());
    client.systemProxy = [&](const std::string &, const RouteTarget &,
                             std::chrono::steady_clock::time_point, const tzl::http::WaitHook &) {
        SystemRoute route;
        route.kind = SystemRoute::Kind::Unusable;
        route.failure = "The proxy in all_proxy cannot be used: this program speaks to a proxy "
                        "only in plain HTTP, not \"socks5\"";
        return route;
    };
    EXPECT_EQ(failureOf(client, server.url("/")),
              "The proxy in all_proxy cannot be used: this program speaks to a proxy only in "
              "plain HTTP, not \"socks5\"");
    EXPECT_EQ(server.connectionCount(), 0);
}

// The tunnel's CONNECT carries what a GET would: the credentials named with
// the proxy up front, the page's in answer to its 407.
TEST(SystemProxy, AnHttpsAddressGoesThroughTheSystemsProxyInATunnel)
{
    const auto refusal = Reply::raw("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                    "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"
                                    "Content-Length: 0\r\n\r\n");
    ScriptedServer proxy;
    proxy.expect(refusal);
    proxy.expect(refusal);
    HttpClient client(makePlatformTransport(), makePlatformSecureChannel());
    client.proxyParams.basicAuthentication = true;
    client.proxyParams.proxyUsername = "Aladdin";
    client.proxyParams.proxyPassword = "open sesame";
    std::string askedFor;
    client.systemProxy = [&](const std::string &address, const RouteTarget &target,
                             std::chrono::steady_clock::time_point, const tzl::http::WaitHook &) {
        askedFor =
            address + " " + target.scheme + " " + target.host + " " + std::to_string(target.port);
        return proxyAt(proxy.port(), "alice", "s3cret");
    };
    EXPECT_EQ(failureOf(client, "https://site.test/updates/zlv_mirror1.txt"),
              "HTTP/1.1 407 Proxy Authentication Required (refused: Basic)");
    EXPECT_EQ(askedFor, "https://site.test/updates/zlv_mirror1.txt https site.test 443");
    const auto connect = [](const std::string &credentials) {
        return "CONNECT site.test:443 HTTP/1.1\r\n"
               "Host: site.test:443\r\n"
               "User-Agent: " +
               UA + "\r\nProxy-Authorization: Basic " + credentials + "\r\n\r\n";
    };
    ASSERT_EQ(proxy.requests().size(), 2u);
    EXPECT_EQ(proxy.requests()[0].raw, connect("YWxpY2U6czNjcmV0"));
    EXPECT_EQ(proxy.requests()[1].raw, connect("QWxhZGRpbjpvcGVuIHNlc2FtZQ=="));
}

// A lookup of the system's settings (a PAC file far away) runs under the
// client's wait hook: the window answers, and a Cancel ends the request
// there, before any connection.
TEST(SystemProxy, ACancelDuringTheLookupCancelsTheRequest)
{
    ScriptedServer server;
    HttpClient client(makePlatformTransport());
    std::chrono::steady_clock::time_point lookupDeadline;
    client.connectTimeout = 20s;
    client.systemProxy = [&](const std::string &, const RouteTarget &,
                             std::chrono::steady_clock::time_point deadline,
                             const tzl::http::WaitHook &hook) {
        lookupDeadline = deadline;
        for (;;) {
            std::this_thread::sleep_for(tzl::http::WaitHookInterval);
            hook();
        }
        return SystemRoute{};
    };
    int hooks = 0;
    client.waitHook = [&] {
        if (++hooks == 5)
            client.disconnect();
    };
    const auto before = std::chrono::steady_clock::now();
    StringSink sink;
    EXPECT_EQ(client.get(server.url("/"), sink), HttpClient::Outcome::Cancelled);
    EXPECT_EQ(hooks, 5);
    EXPECT_EQ(server.connectionCount(), 0);
    // The lookup had the connection's own deadline.
    EXPECT_GE(lookupDeadline, before + 20s);
    EXPECT_LE(lookupDeadline, std::chrono::steady_clock::now() + 20s);
}

} // namespace
