// SPDX-License-Identifier: MIT
// The client through the real tinyproxy with Basic authentication, which
// answers in HTTP/1.0: named on the Proxy page, or by the system.
#include "routines/http/http_client.h"

#include "platform/net/tcp_socket.h"

#include "servers/scripted_server.h"
#include "servers/tinyproxy_peer.h"
#include "support/http_probes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using tzl::http::HttpClient;
using tzl::platform::makePlatformTransport;
using tzl::proxy::RouteTarget;
using tzl::proxy::SystemRoute;
using tzl::test::failureOf;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::TinyproxyPeer;
using tzl::test::useProxy;

namespace
{

// Runs the client against a live tinyproxy in front of a scripted site, so each test can check
// both ends: what the client returns or reports, and which requests got as far as the site. SetUp
// starts the proxy and points the client at it with matching credentials; a test then queues the
// site's replies, changes the proxy settings if its case needs that, and fetches.
class Tinyproxy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip here also keeps the test body from running, so the tests may use proxy_ without a
        // null check.
        if (!TinyproxyPeer::available())
            GTEST_SKIP() << TinyproxyPeer::unavailableReason();
        proxy_ = std::make_unique<TinyproxyPeer>("tzl-user", "right-password");
        useProxy(client_, proxy_->port(), "tzl-user", "right-password");
    }

    // Members are destroyed in reverse order: the client goes first, then the proxy, then the
    // site.
    ScriptedServer site_;
    std::unique_ptr<TinyproxyPeer> proxy_;
    HttpClient client_{makePlatformTransport()};
};

TEST_F(Tinyproxy, FetchesWithTheRightCredentials)
{
    site_.expect(Reply::ok("through the proxy"));
    site_.expect(Reply::chunked({"chunked ", "through ", "it"}));
    std::vector<std::string> events;
    // Records "b" with the announced total, and "e" at the end, in the order they come.
    client_.events.begin = [&](std::int64_t total) {
        events.push_back("b" + std::to_string(total));
    };
    client_.events.end = [&] {
        events.push_back("e");
    };

    EXPECT_EQ(client_.get(site_.url("/updates/zlv_mirror1.txt")), "through the proxy")
        << proxy_->log();
    EXPECT_EQ(client_.get(site_.url("/big")), "chunked through it") << proxy_->log();
    // Fatal on a mismatch, because the next lines index the first request.
    ASSERT_EQ(site_.requests().size(), 2u);
    // A prefix test: the site must see the bare path, and either minor version of HTTP/1 will do.
    EXPECT_EQ(site_.requests()[0].raw.rfind("GET /updates/zlv_mirror1.txt HTTP/1.", 0), 0u)
        << site_.requests()[0].raw;
    // The proxy keeps the credentials to itself.
    EXPECT_EQ(site_.requests()[0].raw.find("Proxy-Authorization"), std::string::npos);
    // "through the proxy" is 17 bytes, so the first fetch begins with "b17".
    EXPECT_EQ(events.front(), "b17");
}

TEST_F(Tinyproxy, WithoutCredentialsTheProxyRefuses)
{
    // Takes back the credentials SetUp gave.
    client_.proxyParams.basicAuthentication = false;
    client_.proxyParams.proxyUsername.clear();
    client_.proxyParams.proxyPassword.clear();
    EXPECT_EQ(failureOf(client_, site_.url("/")), "HTTP/1.0 407 Proxy Authentication Required");
    EXPECT_TRUE(site_.requests().empty());
}

TEST_F(Tinyproxy, AWrongPasswordFailsUntilOnlyThePasswordIsCorrected)
{
    // Queued before the failing attempt, and still there for the second one, since the refused
    // request never reaches the site.
    site_.expect(Reply::ok("finally"));
    client_.proxyParams.proxyPassword = "wrong-password";
    const std::string text = failureOf(client_, site_.url("/"));
    EXPECT_TRUE(text == "HTTP/1.0 401 Unauthorized" ||
                text == "HTTP/1.0 407 Proxy Authentication Required")
        << text;
    // The failure text must not give the password away.
    EXPECT_EQ(text.find("wrong-password"), std::string::npos);
    EXPECT_TRUE(site_.requests().empty());

    client_.proxyParams.proxyPassword = "right-password";
    EXPECT_EQ(client_.get(site_.url("/")), "finally") << proxy_->log();
}

// A proxy the system names gets the page's credentials only once its 407
// asks for Basic; tinyproxy's 407 comes in HTTP/1.0, so they go on a new
// connection. Without them ticked its refusal stands.
TEST_F(Tinyproxy, AsTheSystemsProxyGetsThePagesCredentialsWhenItAsks)
{
    // With no server named on the page, the route comes from systemProxy; the user name and
    // password from SetUp stay.
    client_.proxyParams.proxyServer.clear();
    client_.systemProxy = [&](const std::string &, const RouteTarget &,
                              std::chrono::steady_clock::time_point, const tzl::http::WaitHook &) {
        SystemRoute route;
        route.kind = SystemRoute::Kind::Proxy;
        route.host = "127.0.0.1";
        route.port = proxy_->port();
        return route;
    };
    site_.expect(Reply::ok("once asked"));
    EXPECT_EQ(client_.get(site_.url("/")), "once asked") << proxy_->log();

    client_.proxyParams.basicAuthentication = false;
    EXPECT_EQ(failureOf(client_, site_.url("/")), "HTTP/1.0 407 Proxy Authentication Required");
    // Still the one request from the first fetch: the refused one stopped at the proxy.
    EXPECT_EQ(site_.requests().size(), 1u);
}

TEST_F(Tinyproxy, PassesAnErrorStatusOfTheSiteOn)
{
    // The HTTP/1.1 in the expected text tells the site's own answer from a refusal by the proxy,
    // which would say HTTP/1.0.
    site_.expect(Reply::status(404, "Not Found", "no such file"));
    // The proxy relays the status line of the site unchanged.
    EXPECT_EQ(failureOf(client_, site_.url("/missing.exe")), "HTTP/1.1 404 Not Found");
}

} // namespace
