// SPDX-License-Identifier: MIT
// The HTTP client against the scripted loopback server: the bytes on the
// wire, the connection's life, the failures, the work events and the
// caller's disconnect.
#include "routines/http/http_client.h"

#include "platform/net/tcp_socket.h"

#include "servers/scripted_server.h"
#include "servers/sockets.h"
#include "servers/test_lookups.h"
#include "servers/wine.h"
#include "support/http_probes.h"
#include "support/work_cases.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using tzl::http::HttpClient;
using tzl::http::HttpError;
using tzl::platform::makePlatformTransport;
using tzl::platform::TcpSocket;
using tzl::test::bodyOf;
using tzl::test::EventLog;
using tzl::test::failureOf;
using tzl::test::pad;
using tzl::test::piecesOf;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::StringSink;
using tzl::test::StuckLookup;
using tzl::test::UA;
using tzl::test::useProxy;
using tzl::test::withPort;
using tzl::test::WorkCase;
using tzl::test::workCases;
using namespace std::chrono_literals;

namespace
{

// ---- The wire form -----------------------------------------------------

struct WireCase {
    const char *name;
    bool viaProxy;
    bool auth;
    std::string user, password;
    std::string url; // "{port}" stands for the scripted server's port
    std::string expected;
};

class WireForm : public ::testing::TestWithParam<WireCase>
{
};

TEST_P(WireForm, IsExact)
{
    const WireCase &c = GetParam();
    ScriptedServer server;
    server.expect(Reply::ok("x"));
    HttpClient client(makePlatformTransport());
    if (c.viaProxy)
        useProxy(client, server.port());
    client.proxyParams.basicAuthentication = c.auth;
    client.proxyParams.proxyUsername = c.user;
    client.proxyParams.proxyPassword = c.password;

    EXPECT_EQ(client.get(withPort(c.url, server.port())), "x");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, withPort(c.expected, server.port()));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, WireForm,
    ::testing::Values(
        WireCase{"direct_with_port", false, false, "", "",
                 "http://127.0.0.1:{port}/updates/zlv_mirror1.txt",
                 "GET /updates/zlv_mirror1.txt HTTP/1.1\r\n"
                 "Content-Type: text/html\r\n"
                 "Host: 127.0.0.1:{port}\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: " +
                     UA + "\r\n\r\n"},
        WireCase{"direct_query_kept_fragment_dropped", false, false, "", "",
                 "HTTP://127.0.0.1:{port}/dl/file.exe?a=1&b=2#top",
                 "GET /dl/file.exe?a=1&b=2 HTTP/1.1\r\n"
                 "Content-Type: text/html\r\n"
                 "Host: 127.0.0.1:{port}\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: " +
                     UA + "\r\n\r\n"},
        // Authentication is on, but without a proxy it is never sent.
        WireCase{"direct_auth_on_sends_no_credentials", false, true, "user", "secret",
                 "http://127.0.0.1:{port}/",
                 "GET / HTTP/1.1\r\n"
                 "Content-Type: text/html\r\n"
                 "Host: 127.0.0.1:{port}\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: " +
                     UA + "\r\n\r\n"},
        WireCase{"proxy_default_port_written_host_without_it", true, false, "", "",
                 "http://www.example.test/updates/zlv_mirror1.txt",
                 "GET http://www.example.test:80/updates/zlv_mirror1.txt HTTP/1.1\r\n"
                 "Content-Type: text/html\r\n"
                 "Host: www.example.test\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: " +
                     UA + "\r\n\r\n"},
        WireCase{"proxy_other_port", true, false, "", "",
                 "http://www.example.test:8780/core/counter/zlv_counter.php",
                 "GET http://www.example.test:8780/core/counter/zlv_counter.php HTTP/1.1\r\n"
                 "Content-Type: text/html\r\n"
                 "Host: www.example.test:8780\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: " +
                     UA + "\r\n\r\n"},
        WireCase{"proxy_with_auth", true, true, "Aladdin", "open sesame",
                 "http://www.example.test/",
                 "GET http://www.example.test:80/ HTTP/1.1\r\n"
                 "Content-Type: text/html\r\n"
                 "Host: www.example.test\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: " +
                     UA +
                     "\r\n"
                     "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n\r\n"},
        WireCase{"proxy_with_empty_credentials", true, true, "", "", "http://www.example.test/",
                 "GET http://www.example.test:80/ HTTP/1.1\r\n"
                 "Content-Type: text/html\r\n"
                 "Host: www.example.test\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: " +
                     UA +
                     "\r\n"
                     "Proxy-Authorization: Basic Og==\r\n\r\n"},
        WireCase{"proxy_auth_off", true, false, "user", "secret", "http://www.example.test/",
                 "GET http://www.example.test:80/ HTTP/1.1\r\n"
                 "Content-Type: text/html\r\n"
                 "Host: www.example.test\r\n"
                 "Accept: text/html, */*\r\n"
                 "User-Agent: " +
                     UA + "\r\n\r\n"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The connection's life ---------------------------------------------

TEST(KeepAlive, TwoRequestsShareOneConnection)
{
    ScriptedServer server;
    server.expect(Reply::ok("one"));
    server.expect(Reply::chunked({"tw", "o"}));
    server.expect(Reply::status(404, "Not Found", "gone"));
    server.expect(Reply::ok("four"));
    HttpClient client(makePlatformTransport());
    EXPECT_EQ(client.get(server.url("/1")), "one");
    EXPECT_EQ(client.get(server.url("/2")), "two");
    // A failure status read to its end leaves the connection usable.
    EXPECT_EQ(failureOf(client, server.url("/3")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(client.get(server.url("/4")), "four");
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(server.connectionCount(), 1);
    for (const auto &r : server.requests())
        EXPECT_EQ(r.connection, 1);
}

struct CloseCase {
    const char *name;
    std::string reply;
    bool keepsConnection;
};

class ConnectionEnd : public ::testing::TestWithParam<CloseCase>
{
};

TEST_P(ConnectionEnd, FollowsTheReply)
{
    ScriptedServer server;
    server.expect(Reply::raw(GetParam().reply));
    server.expect(Reply::ok("next"));
    HttpClient client(makePlatformTransport());
    EXPECT_EQ(client.get(server.url("/a")), "ok");
    EXPECT_EQ(client.connected(), GetParam().keepsConnection);
    EXPECT_EQ(client.get(server.url("/b")), "next");
    EXPECT_EQ(server.connectionCount(), GetParam().keepsConnection ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ConnectionEnd,
    ::testing::Values(
        CloseCase{"http11_plain", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", true},
        CloseCase{"connection_close",
                  "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 2\r\n\r\nok", false},
        CloseCase{"connection_close_any_case",
                  "HTTP/1.1 200 OK\r\nconnection: cLOSE\r\nContent-Length: 2\r\n\r\nok", false},
        CloseCase{"proxy_connection_close",
                  "HTTP/1.1 200 OK\r\nProxy-Connection: close\r\nContent-Length: 2\r\n\r\nok",
                  false},
        CloseCase{"http10_plain", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false},
        CloseCase{"http10_keep_alive",
                  "HTTP/1.0 200 OK\r\nConnection: keep-alive\r\nContent-Length: 2\r\n\r\nok", true},
        // More bytes than announced: the connection is out of step.
        CloseCase{"extra_bytes_after_body", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokJUNK",
                  false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(KeepAlive, AnotherEndpointOpensAnotherConnection)
{
    ScriptedServer site1, site2, proxy1, proxy2;
    site1.expect(Reply::ok("s1"));
    site2.expect(Reply::ok("s2"));
    proxy1.expect(Reply::ok("p1"));
    proxy1.expect(Reply::ok("p1 again"));
    proxy2.expect(Reply::ok("p2"));
    site1.expect(Reply::ok("s1 again"));
    HttpClient client(makePlatformTransport());

    EXPECT_EQ(client.get(site1.url("/")), "s1");
    EXPECT_EQ(client.get(site2.url("/")), "s2"); // another site
    useProxy(client, proxy1.port());             // proxy switched on
    EXPECT_EQ(client.get(site1.url("/")), "p1");
    EXPECT_EQ(client.get(site2.url("/")), "p1 again"); // same proxy, any site: reused
    useProxy(client, proxy2.port());                   // proxy changed
    EXPECT_EQ(client.get(site1.url("/")), "p2");
    client.proxyParams.proxyServer.clear(); // proxy switched off
    EXPECT_EQ(client.get(site1.url("/")), "s1 again");

    EXPECT_EQ(site1.connectionCount(), 2);
    EXPECT_EQ(site2.connectionCount(), 1);
    EXPECT_EQ(proxy1.connectionCount(), 1);
    EXPECT_EQ(proxy2.connectionCount(), 1);
}

TEST(KeepAlive, ReopensAConnectionTheServerClosedMeanwhile)
{
    ScriptedServer server;
    // The server closes the kept-alive connection after its reply.
    server.expect(Reply::ok("one").close());
    server.expect(Reply::ok("two"));
    HttpClient client(makePlatformTransport());
    EXPECT_EQ(client.get(server.url("/1")), "one");
    ASSERT_TRUE(server.waitForRequests(1, 1s));
    std::this_thread::sleep_for(50ms); // let the close arrive
    EXPECT_EQ(client.get(server.url("/2")), "two");
    EXPECT_EQ(server.connectionCount(), 2);
}

TEST(KeepAlive, ResendsOnceWhenTheServerDropsTheRequestUnanswered)
{
    ScriptedServer server;
    server.expect(Reply::ok("one"));
    server.expect(Reply::raw("").close()); // takes the request, answers nothing
    server.expect(Reply::ok("two"));
    HttpClient client(makePlatformTransport());
    EXPECT_EQ(client.get(server.url("/1")), "one");
    EXPECT_EQ(client.get(server.url("/2")), "two");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].raw, requests[2].raw);
    EXPECT_EQ(requests[2].connection, 2);
}

TEST(KeepAlive, NoSecondAttemptOnceAnyOfTheReplyArrived)
{
    ScriptedServer server;
    server.expect(Reply::ok("one"));
    server.expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-").close());
    server.expect(Reply::ok("never"));
    HttpClient client(makePlatformTransport());
    EXPECT_EQ(client.get(server.url("/1")), "one");
    EXPECT_EQ(failureOf(client, server.url("/2")),
              "Connection closed before the reply's headers were complete");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST(KeepAlive, NoSecondAttemptOnAFreshConnection)
{
    ScriptedServer server;
    server.expect(Reply::raw("").close());
    server.expect(Reply::ok("never"));
    HttpClient client(makePlatformTransport());
    EXPECT_EQ(failureOf(client, server.url("/")), "Connection closed without a reply");
    EXPECT_EQ(server.requests().size(), 1u);
}

// ---- Failures ----------------------------------------------------------

struct FailureCase {
    const char *name;
    Reply reply;
    std::string failure;
    std::vector<std::string> events;
    std::string sink; // what reached the sink
    // Wine's failure where it differs from Windows' (see the case).
    std::string underWine = {};
};

class Failures : public ::testing::TestWithParam<FailureCase>
{
};

TEST_P(Failures, EndTheRequestWithAClearText)
{
    const FailureCase &c = GetParam();
    ScriptedServer server;
    server.expect(c.reply);
    HttpClient client(makePlatformTransport());
    EventLog log;
    log.attach(client);
    StringSink sink;
    const std::string &expected =
        tzl::test::underWine() && !c.underWine.empty() ? c.underWine : c.failure;
    EXPECT_EQ(failureOf(client, server.url("/file"), sink), expected);
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(sink.text, c.sink);
    EXPECT_EQ(server.requests().size(), 1u) << "a failed request is never repeated";
}

const std::size_t Limit = 16384;

INSTANTIATE_TEST_SUITE_P(
    Replies, Failures,
    ::testing::Values(
        FailureCase{"not_found_with_body",
                    Reply::status(404, "Not Found", "missing!"),
                    "HTTP/1.1 404 Not Found",
                    {}, // an error body is no progress of the file
                    ""},
        FailureCase{"redirect_not_followed",
                    Reply::status(302, "Found", "", "Location: /elsewhere\r\n"),
                    "HTTP/1.1 302 Found",
                    {},
                    ""},
        FailureCase{"not_modified",
                    Reply::raw("HTTP/1.1 304 Not Modified\r\n\r\n"),
                    "HTTP/1.1 304 Not Modified",
                    {},
                    ""},
        FailureCase{
            "unauthorized",
            Reply::status(401, "Unauthorized", "", "WWW-Authenticate: Basic realm=\"x\"\r\n"),
            "HTTP/1.1 401 Unauthorized",
            {},
            ""},
        FailureCase{"proxy_authentication_required",
                    Reply::status(407, "Proxy Authentication Required", "no",
                                  "Proxy-Authenticate: Basic realm=\"x\"\r\n"),
                    "HTTP/1.1 407 Proxy Authentication Required",
                    {},
                    ""},
        FailureCase{"error_body_chunked",
                    Reply::raw("HTTP/1.1 500 Oops\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "2\r\nab\r\n0\r\n\r\n"),
                    "HTTP/1.1 500 Oops",
                    {},
                    ""},
        FailureCase{"status_line_over_limit",
                    Reply::raw("HTTP/1.1 200 " + pad(Limit - 13) + "\r\nContent-Length: 0\r\n\r\n"),
                    "Reply line longer than 16384 characters",
                    {},
                    ""},
        FailureCase{"header_line_over_limit",
                    Reply::raw("HTTP/1.1 200 OK\r\nX-Pad: " + pad(Limit - 7) +
                               "\r\nContent-Length: 0\r\n\r\n"),
                    "Reply line longer than 16384 characters",
                    {},
                    ""},
        FailureCase{"chunk_size_line_over_limit",
                    Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "2\r\nok\r\n"
                               "2;x=" +
                               pad(Limit - 4) + "\r\nab\r\n0\r\n\r\n"),
                    "Reply line longer than 16384 characters",
                    {"b0", "w2", "e"},
                    "ok"},
        FailureCase{"malformed_status_line",
                    Reply::raw("HTTP/1.1 OK 200\r\n\r\n"),
                    "Invalid reply from the server: Invalid response status",
                    {},
                    ""},
        FailureCase{"reset_mid_body",
                    Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
                        .pause(100ms)
                        .reset(),
                    "Connection reset by peer",
                    {"b100", "w10", "e"},
                    "0123456789",
                    // Windows' recv() fails with WSAECONNRESET once select()
                    // has reported the reset; wine 8's returns 0 as for an
                    // orderly close, so the client sees a short body.
                    "Connection closed after 10 of 100 bytes"},
        // A body cut short is never reported as complete.
        FailureCase{
            "truncated_body",
            Reply::ok("1234567890")
                .closeAfter(std::string("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n").size() +
                            5),
            "Connection closed after 5 of 10 bytes",
            {"b10", "w5", "e"},
            "12345"},
        FailureCase{"truncated_chunk",
                    Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "5\r\nabc")
                        .close(),
                    "Connection closed after 3 of 5 bytes",
                    {"b0", "w3", "e"},
                    "abc"},
        FailureCase{"closed_between_chunks",
                    Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "3\r\nabc\r\n")
                        .close(),
                    "Connection Closed Gracefully.",
                    {"b0", "w3", "e"},
                    "abc"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Failures, LinesUpToTheLimitPass)
{
    ScriptedServer server;
    server.expect(Reply::raw("HTTP/1.1 200 " + pad(Limit - 14) + "\r\nX-Pad: " + pad(Limit - 8) +
                             "\r\nTransfer-Encoding: chunked\r\n\r\n" + "2;x=" + pad(Limit - 5) +
                             "\r\nok\r\n0\r\n\r\n"));
    HttpClient client(makePlatformTransport());
    EXPECT_EQ(client.get(server.url("/")), "ok");
}

TEST(Failures, SilentServerTimesOut)
{
    ScriptedServer server;
    server.expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab").stall());
    HttpClient client(makePlatformTransport());
    client.readTimeout = 300ms;
    int waits = 0;
    client.waitHook = [&] {
        ++waits;
    };
    EventLog log;
    log.attach(client);
    EXPECT_EQ(failureOf(client, server.url("/")), "Read timed out after 0.3 s");
    EXPECT_EQ(log.events, (std::vector<std::string>{"b10", "w2", "e"}));
    EXPECT_GE(waits, 3) << "the wait hook runs between slices of about 10 ms";
    EXPECT_FALSE(client.connected());
}

TEST(Failures, TricklingBodyStillRunsTheWaitHook)
{
    // A byte every 2 ms: no wait runs a whole slice, and no block fills up,
    // yet the hook (which draws the window's next frame) keeps running.
    ScriptedServer server;
    constexpr int Bytes = 60;
    Reply reply =
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(Bytes) + "\r\n\r\n");
    for (int i = 0; i < Bytes; ++i)
        reply.send("x").pause(2ms);
    server.expect(std::move(reply));
    HttpClient client(makePlatformTransport());
    int waits = 0;
    client.waitHook = [&] {
        ++waits;
    };
    EventLog log;
    log.attach(client);
    EXPECT_EQ(client.get(server.url("/")), std::string(Bytes, 'x'));
    // Where a pause of 2 ms lasts longer (Windows waits in whole ticks of
    // its timer, some 15 ms, under wine some 6 ms; a loaded machine), the
    // trickle can outlast the quarter of a second after which a block that
    // waits is reported as it stands. Such reports may come between, each
    // of more than the last and less than the whole; the body still ends in
    // one report of the whole and one end.
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events.front(), "b60");
    EXPECT_EQ(log.events[log.events.size() - 2], "w60");
    EXPECT_EQ(log.events.back(), "e");
    int before = 0;
    for (std::size_t i = 1; i + 2 < log.events.size(); ++i) {
        ASSERT_EQ(log.events[i].front(), 'w') << log.events[i];
        const int count = std::stoi(log.events[i].substr(1));
        EXPECT_GT(count, before) << log.events[i];
        EXPECT_LT(count, Bytes) << log.events[i];
        before = count;
    }
    // At least 120 ms of trickle, a hook at least every 10 ms of it.
    EXPECT_GE(waits, 4);
}

TEST(Failures, RefusedConnectionNamesTheReason)
{
    HttpClient client(makePlatformTransport());
    const std::string failure = failureOf(
        client,
        "http://127.0.0.1:" + std::to_string(tzl::test::sockets::closedLoopbackPort()) + "/");
    EXPECT_EQ(failure.rfind("Cannot connect to 127.0.0.1:", 0), 0u) << failure;
#ifdef _WIN32
    // The system's text for WSAECONNREFUSED, without its full stop. Wine 8
    // has its own, shorter text for the code.
    const std::string reason =
        tzl::test::underWine()
            ? "Connection refused"
            : "No connection could be made because the target machine actively refused it";
#else
    const std::string reason = std::strerror(ECONNREFUSED);
#endif
    EXPECT_TRUE(failure.ends_with(": " + reason)) << failure;
}

TEST(Failures, UnresolvableName)
{
    HttpClient client(makePlatformTransport());
    const std::string failure = failureOf(client, "http://no-such-host.invalid/file.exe");
    EXPECT_EQ(failure.rfind("Could not resolve host no-such-host.invalid: ", 0), 0u) << failure;
}

TEST(Failures, StuckProxyLookupEndsAtTheConnectTimeout)
{
    // The proxy's name is looked up within the connect timeout too, the
    // hook running meanwhile.
    StuckLookup stuck;
    HttpClient client(std::make_unique<TcpSocket>(stuck.lookup()));
    client.proxyParams.proxyServer = "proxy.test";
    client.proxyParams.proxyPort = 3128;
    client.connectTimeout = 300ms;
    int waits = 0;
    client.waitHook = [&] {
        ++waits;
    };
    EXPECT_EQ(failureOf(client, "http://example.test/file.exe"),
              "Could not resolve host proxy.test: timed out after 0.3 s");
    EXPECT_GE(waits, 3);
    EXPECT_EQ(stuck.calls(), 1);
    EXPECT_FALSE(client.connected());
}

TEST(Failures, BadAddressesFailBeforeAnyConnection)
{
    ScriptedServer proxy;
    HttpClient client(makePlatformTransport());
    useProxy(client, proxy.port()); // any connection at all would reach it
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"ftp://example.test/file",
         "Unsupported protocol \"ftp\": only http and https are supported"},
        // This client has no secure channel.
        {"https://example.test/file", "HTTPS is not supported in this build"},
        {"file:///etc/passwd", "Unsupported protocol \"file\": only http and https are supported"},
        {"example.test/file", "Not an absolute http address"},
        {"", "Not an absolute http address"},
        {"http:///file", "The address names no host"},
        {"http://example.test:99999/", "Invalid port in the address: 99999"},
        {"http://example.test:0/", "Invalid port in the address: 0"},
        {"http://example.test:8o/", "Invalid port in the address: 8o"},
        {"http://example.test:/", "Invalid port in the address: empty"},
        {"http://user:pw@example.test/", "User information in the address is not supported"},
        {"http://example.test/a b",
         "Invalid character in address: blanks and control characters are not allowed"},
        {"http://example.test/setup.exe\r\n",
         "Invalid character in address: blanks and control characters are not allowed"},
    };
    for (const auto &[url, failure] : cases)
        EXPECT_EQ(failureOf(client, url), failure) << url;
    EXPECT_EQ(proxy.connectionCount(), 0);
}

TEST(Failures, ProxyPortOutsideTheRange)
{
    HttpClient client(makePlatformTransport());
    client.proxyParams.proxyServer = "127.0.0.1";
    client.proxyParams.proxyPort = 0;
    EXPECT_EQ(failureOf(client, "http://example.test/"),
              "Cannot connect to 127.0.0.1:0: the port is outside 1-65535");
    client.proxyParams.proxyPort = 70000;
    EXPECT_EQ(failureOf(client, "http://example.test/"),
              "Cannot connect to 127.0.0.1:70000: the port is outside 1-65535");
}

TEST(Failures, TheProxyPasswordNeverShows)
{
    const std::string password = "pa55-w0rd-visible?";
    ScriptedServer proxy;
    proxy.expect(Reply::status(407, "Proxy Authentication Required"));
    HttpClient client(makePlatformTransport());
    useProxy(client, proxy.port());
    client.proxyParams.basicAuthentication = true;
    client.proxyParams.proxyUsername = "user";
    client.proxyParams.proxyPassword = password;
    for (const std::string &url :
         {std::string("http://example.test/"), std::string("http://no-such-host.invalid/")}) {
        const std::string failure = failureOf(client, url);
        EXPECT_EQ(failure.find(password), std::string::npos) << failure;
    }
    client.proxyParams.proxyServer = "no-such-proxy.invalid";
    const std::string failure = failureOf(client, "http://example.test/");
    EXPECT_EQ(failure.find(password), std::string::npos) << failure;
}

// ---- Work events -------------------------------------------------------

class WorkEvents : public ::testing::TestWithParam<WorkCase>
{
};

TEST_P(WorkEvents, ReportBlocksOfAtMost32K)
{
    const WorkCase &c = GetParam();
    ScriptedServer server;
    server.expect(c.reply);
    HttpClient client(makePlatformTransport());
    EventLog log;
    log.attach(client);
    EXPECT_EQ(client.get(server.url("/")), bodyOf(c.bodySize));
    EXPECT_EQ(log.events, c.events);
}

INSTANTIATE_TEST_SUITE_P(Bodies, WorkEvents, ::testing::ValuesIn(workCases()),
                         [](const auto &info) { return std::string(info.param.name); });

// Many small chunks are one body: one begin, counts that grow over the
// whole body to its size, one end. Chunks that arrive together fill whole
// blocks; how many arrive together is up to the network, so only the rules
// are checked here.
TEST(WorkEventsOrder, ManySmallChunksAreOneBody)
{
    ScriptedServer server;
    server.expect(Reply::chunked(piecesOf(bodyOf(131072), 8192)));
    HttpClient client(makePlatformTransport());
    EventLog log;
    log.attach(client);
    StringSink sink;
    EXPECT_EQ(client.get(server.url("/"), sink), HttpClient::Outcome::Complete);
    EXPECT_EQ(sink.text, bodyOf(131072));
    ASSERT_GE(log.events.size(), 3u);
    EXPECT_EQ(log.events.front(), "b0");
    EXPECT_EQ(log.events.back(), "e");
    EXPECT_EQ(log.events[log.events.size() - 2], "w131072");
    std::int64_t last = 0;
    for (std::size_t i = 1; i + 1 < log.events.size(); ++i) {
        ASSERT_EQ(log.events[i][0], 'w') << log.events[i];
        const std::int64_t count = std::stoll(log.events[i].substr(1));
        EXPECT_GT(count, last);
        EXPECT_LE(count - last, 32768);
        last = count;
    }
}

// A body that trickles in is reported as it stands once a block has waited
// a quarter of a second for the rest of it, whatever its kind.
TEST(WorkEventsOrder, ABlockThatWaitsLongIsReportedAsItStands)
{
    for (const bool chunked : {false, true}) {
        ScriptedServer server;
        server.expect(chunked ? Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                           "3\r\nabc\r\n")
                                    .pause(600ms)
                                    .send("4\r\ndefg\r\n")
                                    .pause(600ms)
                                    .send("0\r\n\r\n")
                              : Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nabc")
                                    .pause(600ms)
                                    .send("defg"));
        HttpClient client(makePlatformTransport());
        EventLog log;
        log.attach(client);
        StringSink sink;
        EXPECT_EQ(client.get(server.url("/"), sink), HttpClient::Outcome::Complete);
        EXPECT_EQ(sink.text, "abcdefg");
        EXPECT_EQ(log.events, (std::vector<std::string>{chunked ? "b0" : "b7", "w3", "w7", "e"}))
            << (chunked ? "chunked" : "length");
    }
}

// A length beyond 32 bits is a length, announced whole: a close before its
// end is a truncation, not the end of a body read until the close.
TEST(WorkEventsOrder, ALengthBeyond32BitsIsALength)
{
    ScriptedServer server;
    server.expect(
        Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 3000000000\r\n\r\n" + bodyOf(7)).close());
    HttpClient client(makePlatformTransport());
    EventLog log;
    log.attach(client);
    EXPECT_EQ(failureOf(client, server.url("/")), "Connection closed after 7 of 3000000000 bytes");
    EXPECT_EQ(log.events, (std::vector<std::string>{"b3000000000", "w7", "e"}));
}

TEST(WorkEventsOrder, EndFiresBeforeTheFailurePassesOn)
{
    ScriptedServer server;
    server.expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n123").close());
    HttpClient client(makePlatformTransport());
    bool ended = false;
    client.events.end = [&] {
        ended = true;
    };
    try {
        client.get(server.url("/"));
        FAIL() << "no failure";
    } catch (const HttpError &) {
        EXPECT_TRUE(ended);
    }
}

TEST(WorkEventsOrder, AFailureInAHandlerEndsTheBodyAndPassesOn)
{
    ScriptedServer server;
    server.expect(Reply::ok(bodyOf(100000)));
    server.expect(Reply::ok("after"));
    HttpClient client(makePlatformTransport());
    EventLog log;
    log.attach(client);
    client.events.work = [&](std::int64_t count) {
        log.events.push_back("w" + std::to_string(count));
        throw std::runtime_error("handler failed");
    };
    EXPECT_THROW(client.get(server.url("/")), std::runtime_error);
    EXPECT_EQ(log.events, (std::vector<std::string>{"b100000", "w32768", "e"}));
    // The connection was left in the middle of a body: the next request
    // goes on a new one.
    client.events = {};
    EXPECT_EQ(client.get(server.url("/")), "after");
    EXPECT_EQ(server.connectionCount(), 2);
}

// ---- Disconnect ----------------------------------------------------------

// Where the caller calls disconnect(), in the course of a GET.
enum class When {
    Never,
    BeforeTheRequest,  // on the idle client, before the GET
    InTheNameLookup,   // from the wait hook, while the host's name is looked up
    WaitingForTheHead, // from the wait hook, before any of the reply arrived
    InBegin,           // from the begin event
    InWork,            // from the work event whose count reaches atCount
    AfterTheEnd,       // on the idle client, after the GET
};

// A disconnect while a request runs cancels it: no byte is read after it,
// the sink keeps every block taken in, work end fires for a body begun, and
// the GET returns without a failure (the string form, which never passes
// part of a body off as the whole, fails). One on the idle client only
// closes the connection. Either way, the next request goes through.
struct DisconnectCase {
    const char *name;
    std::optional<Reply> reply; // none: the request never reaches the server
    When when;
    std::int64_t atCount; // InWork: the count to disconnect at
    std::string outcome;  // "complete", "cancelled" or the failure's text
    std::vector<std::string> events;
    std::size_t kept; // bytes in the sink: bodyOf(kept)
    bool staysConnected;
    int connections; // that the server saw, the next request's included
    bool stringForm = false;
};

// How a GET ended: "complete", "cancelled" or the failure's text. The
// string form puts the body it returns into the sink.
std::string outcomeOf(HttpClient &client, const std::string &url, StringSink &sink, bool stringForm)
{
    try {
        if (stringForm) {
            sink.text = client.get(url);
            return "complete";
        }
        return client.get(url, sink) == HttpClient::Outcome::Complete ? "complete" : "cancelled";
    } catch (const HttpError &e) {
        return e.what();
    }
}

class Disconnect : public ::testing::TestWithParam<DisconnectCase>
{
};

TEST_P(Disconnect, EndsWhatRunsAndSparesTheNextRequest)
{
    const DisconnectCase &c = GetParam();
    ScriptedServer server;
    if (c.reply)
        server.expect(*c.reply);
    server.expect(Reply::ok("next"));
    StuckLookup stuck;
    HttpClient client(c.when == When::InTheNameLookup ? std::make_unique<TcpSocket>(stuck.lookup())
                                                      : makePlatformTransport());
    EventLog log;
    log.attach(client);
    std::string url = server.url("/");
    switch (c.when) {
    case When::BeforeTheRequest:
        client.disconnect();
        break;
    case When::InTheNameLookup:
        url = "http://stuck.test:" + std::to_string(server.port()) + "/";
        [[fallthrough]];
    case When::WaitingForTheHead:
        client.waitHook = [&] {
            client.disconnect();
        };
        break;
    case When::InBegin:
        client.events.begin = [&](std::int64_t total) {
            log.events.push_back("b" + std::to_string(total));
            client.disconnect();
        };
        break;
    case When::InWork:
        client.events.work = [&](std::int64_t count) {
            log.events.push_back("w" + std::to_string(count));
            if (count >= c.atCount)
                client.disconnect();
        };
        break;
    case When::Never:
    case When::AfterTheEnd:
        break;
    }

    StringSink sink;
    EXPECT_EQ(outcomeOf(client, url, sink, c.stringForm), c.outcome);
    if (c.when == When::AfterTheEnd) {
        EXPECT_TRUE(client.connected());
        client.disconnect();
    }
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(sink.text, bodyOf(c.kept));
    EXPECT_EQ(client.connected(), c.staysConnected);

    client.events = {};
    client.waitHook = {};
    EXPECT_EQ(client.get(server.url("/next")), "next");
    EXPECT_EQ(server.connectionCount(), c.connections);
}

INSTANTIATE_TEST_SUITE_P(Calls, Disconnect,
                         ::testing::Values(DisconnectCase{"whole_body_without_one",
                                                          Reply::chunked({"abc", "def"}),
                                                          When::Never,
                                                          0,
                                                          "complete",
                                                          {"b0", "w6", "e"},
                                                          6,
                                                          true,
                                                          1},
                                           DisconnectCase{"before_the_first_request",
                                                          Reply::ok(bodyOf(10)),
                                                          When::BeforeTheRequest,
                                                          0,
                                                          "complete",
                                                          {"b10", "w10", "e"},
                                                          10,
                                                          true,
                                                          1},
                                           DisconnectCase{"in_the_name_lookup",
                                                          std::nullopt,
                                                          When::InTheNameLookup,
                                                          0,
                                                          "cancelled",
                                                          {},
                                                          0,
                                                          false,
                                                          1},
                                           DisconnectCase{"waiting_for_the_head",
                                                          Reply::raw("").stall(),
                                                          When::WaitingForTheHead,
                                                          0,
                                                          "cancelled",
                                                          {},
                                                          0,
                                                          false,
                                                          2},
                                           DisconnectCase{"length_body_in_begin",
                                                          Reply::ok(bodyOf(100)),
                                                          When::InBegin,
                                                          0,
                                                          "cancelled",
                                                          {"b100", "e"},
                                                          0,
                                                          false,
                                                          2},
                                           DisconnectCase{"length_body",
                                                          Reply::ok(bodyOf(100000)),
                                                          When::InWork,
                                                          65536,
                                                          "cancelled",
                                                          {"b100000", "w32768", "w65536", "e"},
                                                          65536,
                                                          false,
                                                          2},
                                           DisconnectCase{"close_delimited_body",
                                                          Reply::closeDelimited(bodyOf(70000)),
                                                          When::InWork,
                                                          0,
                                                          "cancelled",
                                                          {"b0", "w32768", "e"},
                                                          32768,
                                                          false,
                                                          2},
                                           DisconnectCase{"chunked_body_in_begin",
                                                          Reply::chunked({bodyOf(3), "def"}),
                                                          When::InBegin,
                                                          0,
                                                          "cancelled",
                                                          {"b0", "e"},
                                                          0,
                                                          false,
                                                          2},
                                           DisconnectCase{
                                               "chunked_body",
                                               Reply::chunked(piecesOf(bodyOf(40012), 20006)),
                                               When::InWork,
                                               0,
                                               "cancelled",
                                               {"b0", "w32768", "e"},
                                               32768,
                                               false,
                                               2},
                                           DisconnectCase{"string_form_fails",
                                                          Reply::ok(bodyOf(100000)),
                                                          When::InWork,
                                                          0,
                                                          "Connection Closed Gracefully.",
                                                          {"b100000", "w32768", "e"},
                                                          0,
                                                          false,
                                                          2,
                                                          true},
                                           DisconnectCase{"after_the_end",
                                                          Reply::ok(bodyOf(1)),
                                                          When::AfterTheEnd,
                                                          0,
                                                          "complete",
                                                          {"b1", "w1", "e"},
                                                          1,
                                                          false,
                                                          2}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
