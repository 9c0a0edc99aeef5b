// SPDX-License-Identifier: MIT
// https through a proxy: the CONNECT request byte for byte and the proxy's
// refusals against the scripted server, then the whole road through the
// real tinyproxy with Basic authentication to a loopback TLS server.
#include "routines/http/http_client.h"

#include "platform/net/tcp_socket.h"
#include "platform/tls/tls_transport.h"

#include "servers/scripted_server.h"
#include "servers/test_pki.h"
#include "servers/tinyproxy_peer.h"
#include "servers/tls_front.h"
#include "support/http_probes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using tzl::http::HttpClient;
using tzl::platform::makePlatformSecureChannel;
using tzl::platform::makePlatformTransport;
using tzl::test::failureOf;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::TestCa;
using tzl::test::TinyproxyPeer;
using tzl::test::TlsFront;
using tzl::test::TlsFrontOptions;
using tzl::test::UA;
using tzl::test::useProxy;
using namespace std::chrono_literals;

namespace
{

const std::string Password = "s3cret-pr0xy-pass";

// ---- Against the scripted server as the proxy ----------------------------

class ScriptedProxy : public ::testing::Test
{
protected:
    void SetUp() override { useProxy(client_, proxy_.port(), "alice", Password); }

    TestCa ca_;
    ScriptedServer proxy_;
    HttpClient client_{makePlatformTransport(), makePlatformSecureChannel(ca_.certificatePem())};
};

TEST_F(ScriptedProxy, ConnectCarriesHostPortUserAgentAndCredentials)
{
    // The tunnel is granted, then nothing answers the handshake.
    proxy_.expect(Reply::raw("HTTP/1.1 200 Connection established\r\n\r\n").stall());
    client_.readTimeout = 300ms;
    EXPECT_EQ(failureOf(client_, "https://www.example.test/updates/zlv_mirror1.txt"),
              "Read timed out after 0.3 s");
    const auto requests = proxy_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, "CONNECT www.example.test:443 HTTP/1.1\r\n"
                               "Host: www.example.test:443\r\n"
                               "User-Agent: " +
                                   UA +
                                   "\r\n"
                                   "Proxy-Authorization: Basic YWxpY2U6czNjcmV0LXByMHh5LXBhc3M="
                                   "\r\n\r\n");
}

TEST_F(ScriptedProxy, ConnectWithoutAuthenticationCarriesNoCredentials)
{
    proxy_.expect(Reply::raw("HTTP/1.1 200 Connection established\r\n\r\n").stall());
    client_.proxyParams.basicAuthentication = false;
    client_.readTimeout = 300ms;
    failureOf(client_, "https://www.example.test:8443/");
    const auto requests = proxy_.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, "CONNECT www.example.test:8443 HTTP/1.1\r\n"
                               "Host: www.example.test:8443\r\n"
                               "User-Agent: " +
                                   UA + "\r\n\r\n");
}

struct RefusalCase {
    const char *name;
    Reply reply;
    std::string failure;
};

class ConnectRefused : public ScriptedProxy, public ::testing::WithParamInterface<RefusalCase>
{
};

// A refused tunnel fails like any other reply outside 2xx: with its status
// line, no prompt for credentials, and no second try.
TEST_P(ConnectRefused, FailsWithTheProxysAnswer)
{
    const RefusalCase &c = GetParam();
    proxy_.expect(c.reply);
    proxy_.expect(Reply::raw("HTTP/1.1 200 Connection established\r\n\r\n").stall());
    client_.readTimeout = 2s;
    int events = 0;
    client_.events.begin = [&](std::int64_t) {
        ++events;
    };
    const std::string failure = failureOf(client_, "https://www.example.test/setup.exe");
    EXPECT_EQ(failure, c.failure);
    EXPECT_EQ(failure.find(Password), std::string::npos);
    EXPECT_EQ(proxy_.requests().size(), 1u);
    EXPECT_EQ(events, 0) << "the refusal's body is not read";
    EXPECT_FALSE(client_.connected());
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ConnectRefused,
    ::testing::Values(
        RefusalCase{"authentication_required",
                    Reply::status(407, "Proxy Authentication Required", "<html>log in</html>",
                                  "Proxy-Authenticate: Basic realm=\"proxy\"\r\n"),
                    "HTTP/1.1 407 Proxy Authentication Required"},
        RefusalCase{"forbidden", Reply::raw("HTTP/1.0 403 Forbidden\r\n\r\n").close(),
                    "HTTP/1.0 403 Forbidden"},
        RefusalCase{"bad_gateway", Reply::status(502, "Bad Gateway", "no route"),
                    "HTTP/1.1 502 Bad Gateway"},
        RefusalCase{"closed_without_a_reply", Reply::raw("").close(),
                    "Connection closed without a reply"},
        RefusalCase{"not_http", Reply::raw("SSH-2.0-OpenSSH_9.2\r\n\r\n").close(),
                    "Invalid reply from the server: Expected HTTP/"},
        // Whatever follows the reply would belong to the tunnel, where the
        // server cannot have spoken yet.
        RefusalCase{"bytes_after_the_reply",
                    Reply::raw("HTTP/1.1 200 Connection established\r\n\r\nsurprise").stall(),
                    "Invalid reply from the proxy: bytes after its reply to CONNECT"}),
    [](const auto &info) { return std::string(info.param.name); });

// A proxy that could not reach the site, was busy or closed before its
// answer may tunnel on the next attempt; its other refusals are final.
TEST_F(ScriptedProxy, ARefusalThatMayPassIsTriedAgain)
{
    const struct {
        const char *name;
        std::vector<Reply> replies;
        std::string failure;
    } rows[] = {
        {"502, 503, 504, then 407",
         {Reply::status(502, "Bad Gateway"), Reply::status(503, "Service Unavailable"),
          Reply::status(504, "Gateway Timeout"),
          Reply::status(407, "Proxy Authentication Required", "",
                        "Proxy-Authenticate: Basic realm=\"proxy\"\r\n")},
         "HTTP/1.1 407 Proxy Authentication Required (4 attempts)"},
        {"closed before its answer, then 403",
         {Reply::raw("").close(), Reply::raw("HTTP/1.0 403 Forbidden\r\n\r\n").close()},
         "HTTP/1.0 403 Forbidden (2 attempts)"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        ScriptedServer proxy;
        HttpClient client{makePlatformTransport(), makePlatformSecureChannel(ca_.certificatePem())};
        useProxy(client, proxy.port(), "alice", Password);
        client.retries.attempts = 5;
        client.retryPause = [](std::chrono::milliseconds) {
        };
        for (const Reply &reply : row.replies)
            proxy.expect(reply);
        EXPECT_EQ(failureOf(client, "https://www.example.test/setup.exe"), row.failure);
        EXPECT_EQ(proxy.requests().size(), row.replies.size());
    }
}

// ---- Through the real tinyproxy ------------------------------------------

class TinyproxyTunnel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!TinyproxyPeer::available())
            GTEST_SKIP() << TinyproxyPeer::unavailableReason();
        // tinyproxy opens tunnels to 443 and 563 alone unless told otherwise.
        proxy_ = std::make_unique<TinyproxyPeer>("tzl-user", "right-password",
                                                 std::vector<std::uint16_t>{front_.port()});
        useProxy(client_, proxy_->port(), "tzl-user", "right-password");
    }

    TestCa ca_;
    ScriptedServer site_;
    TlsFront front_{site_.port(), TlsFrontOptions{ca_.issue()}};
    std::unique_ptr<TinyproxyPeer> proxy_;
    HttpClient client_{makePlatformTransport(), makePlatformSecureChannel(ca_.certificatePem())};
};

TEST_F(TinyproxyTunnel, CarriesTlsToTheSiteWithTheRightCredentials)
{
    site_.expect(Reply::ok("through the tunnel"));
    site_.expect(Reply::chunked({"and ", "again"}));
    EXPECT_EQ(client_.get(front_.url("/updates/zlv_mirror1.txt")), "through the tunnel")
        << proxy_->log();
    EXPECT_EQ(client_.get(front_.url("/second")), "and again") << proxy_->log();
    const auto requests = site_.requests();
    ASSERT_EQ(requests.size(), 2u);
    // Inside the tunnel: the request a site gets directly, no credentials.
    EXPECT_EQ(requests[0].raw, "GET /updates/zlv_mirror1.txt HTTP/1.1\r\n"
                               "Content-Type: text/html\r\n"
                               "Host: 127.0.0.1:" +
                                   std::to_string(front_.port()) +
                                   "\r\n"
                                   "Accept: text/html, */*\r\n"
                                   "User-Agent: " +
                                   UA + "\r\n\r\n");
    // One tunnel, one handshake, kept alive for the second request.
    EXPECT_EQ(front_.handshakes(), 1);
    EXPECT_EQ(site_.connectionCount(), 1);
}

TEST_F(TinyproxyTunnel, WithoutCredentialsTheProxyRefuses)
{
    client_.proxyParams.basicAuthentication = false;
    EXPECT_EQ(failureOf(client_, front_.url("/")), "HTTP/1.0 407 Proxy Authentication Required");
    EXPECT_EQ(front_.handshakes(), 0);
}

TEST_F(TinyproxyTunnel, AWrongPasswordFailsUntilItIsCorrected)
{
    site_.expect(Reply::ok("finally"));
    client_.proxyParams.proxyPassword = "wrong-password";
    const std::string text = failureOf(client_, front_.url("/"));
    EXPECT_TRUE(text == "HTTP/1.0 401 Unauthorized" ||
                text == "HTTP/1.0 407 Proxy Authentication Required")
        << text;
    EXPECT_EQ(front_.handshakes(), 0);

    client_.proxyParams.proxyPassword = "right-password";
    EXPECT_EQ(client_.get(front_.url("/")), "finally") << proxy_->log();
}

TEST_F(TinyproxyTunnel, APortTheProxyDoesNotTunnelToIsRefused)
{
    // The scripted server's port is no connect port of the proxy.
    const std::string text =
        failureOf(client_, "https://127.0.0.1:" + std::to_string(site_.port()) + "/");
    EXPECT_EQ(text, "HTTP/1.1 403 Access violation");
    EXPECT_EQ(site_.connectionCount(), 0);
}

TEST_F(TinyproxyTunnel, PlainAndTlsRequestsThroughOneProxy)
{
    site_.expect(Reply::ok("plain"));
    site_.expect(Reply::ok("secure"));
    site_.expect(Reply::ok("plain again"));
    EXPECT_EQ(client_.get(site_.url("/")), "plain") << proxy_->log();
    EXPECT_EQ(client_.get(front_.url("/")), "secure") << proxy_->log();
    EXPECT_EQ(client_.get(site_.url("/")), "plain again") << proxy_->log();
    const auto requests = site_.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].raw.find("Proxy-Authorization"), std::string::npos);
    EXPECT_EQ(requests[1].raw.rfind("GET / HTTP/1.1\r\n", 0), 0u) << requests[1].raw;
    EXPECT_EQ(front_.handshakes(), 1);
}

} // namespace
