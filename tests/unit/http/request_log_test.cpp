// SPDX-License-Identifier: MIT
// What the HTTP client writes to the support log: the route and why, each
// request and reply, the sign-on, the attempts and how the request ended,
// and never a password, token, cookie or credential header. The scripted
// server stands in for the proxy or the site.
#include "routines/http/http_client.h"
#include "routines/support/support_log.h"

#include "platform/net/tcp_socket.h"
#include "platform/tls/tls_transport.h"

#include "servers/scripted_server.h"
#include "support/http_probes.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using tzl::http::HttpClient;
using tzl::platform::makePlatformSecureChannel;
using tzl::platform::makePlatformTransport;
using tzl::proxy::RouteTarget;
using tzl::proxy::SystemRoute;
using tzl::support::addressForLog;
using tzl::test::failureOf;
using tzl::test::RecordingLog;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::StringSink;
using tzl::test::useProxy;
using tzl::test::withPort;
using namespace std::chrono_literals;

namespace
{

const std::string User = "alice";
const std::string Password = "s3cret-Pass";
// base64("alice:s3cret-Pass"), as it goes in Proxy-Authorization.
const std::string Credentials = "YWxpY2U6czNjcmV0LVBhc3M=";
const std::string Token = "T0KEN123";
const std::string Cookie = "C00KIE-4711";

// What must never stand in the log, in any letter case.
const std::vector<std::string> Secrets = {
    Password, Credentials, Token, "sid=abc", Cookie, "Set-Cookie", "Authorization", User,
};

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void expectNoSecrets(const std::vector<std::string> &lines)
{
    for (const std::string &line : lines)
        for (const std::string &secret : Secrets)
            EXPECT_EQ(lower(line).find(lower(secret)), std::string::npos)
                << "\"" << secret << "\" in: " << line;
}

SystemRoute systemProxyAt(std::uint16_t port, std::string user = {}, std::string password = {})
{
    SystemRoute route;
    route.kind = SystemRoute::Kind::Proxy;
    route.host = "127.0.0.1";
    route.port = port;
    route.username = std::move(user);
    route.password = std::move(password);
    return route;
}

const std::string AsksForBasic = "Proxy-Authenticate: Basic realm=\"proxy\"\r\n";

// A download through the system's proxy, which asks for Basic and gets the
// Proxy page's credentials, of an address with a token in its query: the
// first body breaks off, the second attempt meets a 503 with Retry-After,
// the third gets the rest.
TEST(SupportLog, FollowsADownloadOverItsAttemptsWithoutASecret)
{
    ScriptedServer proxy;
    const std::string cookie = "Set-Cookie: session=" + Cookie + "; HttpOnly\r\n";
    proxy.expect(Reply::status(407, "Proxy Authentication Required", "no", AsksForBasic));
    proxy.expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nETag: \"v1\"\r\n" + cookie +
                            "\r\nabcd")
                     .close());
    proxy.expect(Reply::status(407, "Proxy Authentication Required", "no", AsksForBasic));
    proxy.expect(Reply::status(503, "Service Unavailable", "busy", "Retry-After: 2\r\n" + cookie));
    proxy.expect(Reply::status(407, "Proxy Authentication Required", "no", AsksForBasic));
    proxy.expect(Reply::status(206, "Partial Content", "efghij",
                               "Content-Range: bytes 4-9/10\r\nETag: \"v1\"\r\n" + cookie));

    HttpClient client(makePlatformTransport());
    auto log = std::make_shared<RecordingLog>();
    client.log = log;
    client.proxyParams.basicAuthentication = true;
    client.proxyParams.proxyUsername = User;
    client.proxyParams.proxyPassword = Password;
    client.systemProxy = [&](const std::string &, const RouteTarget &,
                             std::chrono::steady_clock::time_point, const tzl::http::WaitHook &) {
        return systemProxyAt(proxy.port());
    };
    client.retries.attempts = 3;
    client.retries.waits = {1500ms};
    client.random = [] {
        return 0.0;
    };
    client.retryPause = [](std::chrono::milliseconds) {
    };

    StringSink sink;
    ASSERT_EQ(client.get("http://site.test/dl/file.exe?token=" + Token + "&sid=abc#part", sink),
              HttpClient::Outcome::Complete);
    EXPECT_EQ(sink.text, "abcdefghij");
    // The credentials did go to the proxy: what keeps them out of the log
    // is not their absence.
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_NE(requests[1].raw.find(Credentials), std::string::npos);
    EXPECT_NE(requests[1].raw.find(Token), std::string::npos);

    const std::string route = withPort("route: the system's proxy 127.0.0.1:{port}", proxy.port());
    const std::string get = "request: GET http://site.test/dl/file.exe to the proxy";
    const std::string rest = get + ", the bytes from 4 on";
    const std::string refusal = "reply: HTTP/1.1 407 Proxy Authentication Required; "
                                "Content-Length 2";
    const std::string basic =
        "sign-on: the proxy asks for Basic; signing on with the Proxy page's credentials";
    const std::vector<std::string> expected = {
        route,
        get,
        refusal,
        basic,
        get,
        "reply: HTTP/1.1 200 OK; Content-Length 10",
        "retry: attempt 2 of 3 after: Connection closed after 4 of 10 bytes",
        "retry: waiting 1.5 s before attempt 2",
        route,
        rest,
        refusal,
        basic,
        rest,
        "reply: HTTP/1.1 503 Service Unavailable; Content-Length 4",
        "retry: attempt 3 of 3 after: HTTP/1.1 503 Service Unavailable",
        "retry: waiting 2 s before attempt 3 (Retry-After)",
        route,
        rest,
        refusal,
        basic,
        rest,
        "reply: HTTP/1.1 206 Partial Content; Content-Length 6; Content-Range bytes 4-9/10",
        "end: complete with 10 bytes",
    };
    EXPECT_EQ(log->lines, expected);

    // Every kind of line is there, and no secret in any of them.
    for (const std::string kind : {"route: ", "request: ", "reply: ", "sign-on: ",
                                   "retry: attempt ", "retry: waiting ", "end: "}) {
        bool found = false;
        for (const std::string &line : log->lines)
            found = found || line.starts_with(kind);
        EXPECT_TRUE(found) << "no line starts with \"" << kind << "\"";
    }
    expectNoSecrets(log->lines);
}

// ---- Each route and sign-on, one request each --------------------------

struct RouteCase {
    const char *name;
    enum class Proxy { None, Page, System } proxy;
    std::string address; // "{port}" stands for the scripted server's port
    Reply reply;
    std::vector<std::string> expected; // "{port}" as in the address
};

// The row's name alone: its replies are long.
void PrintTo(const RouteCase &c, std::ostream *os)
{
    *os << c.name;
}

class SupportLogRoute : public ::testing::TestWithParam<RouteCase>
{
};

TEST_P(SupportLogRoute, SaysWhereTheRequestWentAndWhy)
{
    const RouteCase &c = GetParam();
    ScriptedServer server;
    server.expect(c.reply);
    HttpClient client(makePlatformTransport(), makePlatformSecureChannel());
    auto log = std::make_shared<RecordingLog>();
    client.log = log;
    if (c.proxy == RouteCase::Proxy::Page) {
        useProxy(client, server.port(), User, Password);
    } else {
        // The Proxy page's credentials, for a proxy of the system's that
        // asks.
        client.proxyParams.basicAuthentication = true;
        client.proxyParams.proxyUsername = User;
        client.proxyParams.proxyPassword = Password;
    }
    if (c.proxy == RouteCase::Proxy::System)
        client.systemProxy = [&](const std::string &, const RouteTarget &,
                                 std::chrono::steady_clock::time_point,
                                 const tzl::http::WaitHook &) {
            return systemProxyAt(server.port(), "bob", "system-pa55");
        };

    StringSink sink;
    failureOf(client, withPort(c.address, server.port()), sink);
    std::vector<std::string> expected;
    for (const std::string &line : c.expected)
        expected.push_back(withPort(line, server.port()));
    EXPECT_EQ(log->lines, expected);
    expectNoSecrets(log->lines);
    for (const std::string &line : log->lines) {
        EXPECT_EQ(line.find("bob"), std::string::npos) << line;
        EXPECT_EQ(line.find("system-pa55"), std::string::npos) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Routes, SupportLogRoute,
    ::testing::Values(
        RouteCase{"direct_chunked",
                  RouteCase::Proxy::None,
                  "http://127.0.0.1:{port}/mirror.txt?token=" + Token,
                  Reply::chunked({"ab", "c"}),
                  {"route: direct to 127.0.0.1:{port} (no proxy on the Proxy page, the system "
                   "names none)",
                   "request: GET http://127.0.0.1:{port}/mirror.txt to the site",
                   "reply: HTTP/1.1 200 OK; in chunks, no length", "end: complete with 3 bytes"}},
        RouteCase{"page_proxy_basic_up_front",
                  RouteCase::Proxy::Page,
                  "http://site.test/f?token=" + Token,
                  Reply::status(404, "Not Found", "gone"),
                  {"route: the Proxy page's proxy 127.0.0.1:{port}",
                   "request: GET http://site.test/f to the proxy",
                   "sign-on: Basic credentials sent up front to the Proxy page's proxy",
                   "reply: HTTP/1.1 404 Not Found; Content-Length 4",
                   "end: failed: HTTP/1.1 404 Not Found"}},
        // The proxy refuses the tunnel, so no TLS is ever begun.
        RouteCase{"page_proxy_https_tunnel_refused",
                  RouteCase::Proxy::Page,
                  "https://site.test/f?token=" + Token,
                  Reply::status(403, "Forbidden", "no"),
                  {"route: the Proxy page's proxy 127.0.0.1:{port}, https in a CONNECT tunnel",
                   "request: CONNECT site.test:443 to the proxy",
                   "sign-on: Basic credentials sent up front to the Proxy page's proxy",
                   "reply: HTTP/1.1 403 Forbidden", "end: failed: HTTP/1.1 403 Forbidden"}},
        RouteCase{"system_proxy_with_its_own_credentials",
                  RouteCase::Proxy::System,
                  "http://site.test/f?token=" + Token,
                  Reply::ok("x"),
                  {"route: the system's proxy 127.0.0.1:{port}",
                   "request: GET http://site.test/f to the proxy",
                   "sign-on: Basic credentials sent up front to the system's proxy",
                   "reply: HTTP/1.1 200 OK; Content-Length 1", "end: complete with 1 byte"}},
        RouteCase{
            "system_proxy_asks_for_a_way_unknown",
            RouteCase::Proxy::System,
            "http://site.test/f",
            Reply::status(407, "Proxy Authentication Required", "",
                          "Proxy-Authenticate: Digest realm=\"p\", nonce=\"" + Token + "\"\r\n"),
            {"route: the system's proxy 127.0.0.1:{port}",
             "request: GET http://site.test/f to the proxy",
             "sign-on: Basic credentials sent up front to the system's proxy",
             "reply: HTTP/1.1 407 Proxy Authentication Required; no body",
             "sign-on: the program can sign on in none of the ways the proxy asks for",
             "end: failed: HTTP/1.1 407 Proxy Authentication Required"}}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- The address as the log shows it -----------------------------------

struct AddressCase {
    const char *name;
    std::string address;
    std::string shown;
};

class AddressForLog : public ::testing::TestWithParam<AddressCase>
{
};

TEST_P(AddressForLog, KeepsNoCredentialQueryOrFragment)
{
    EXPECT_EQ(addressForLog(GetParam().address), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressForLog,
    ::testing::Values(
        AddressCase{"plain", "http://site.test/dl/f.exe", "http://site.test/dl/f.exe"},
        AddressCase{"user_and_password", "http://alice:s3cret@site.test:8080/f",
                    "http://site.test:8080/f"},
        AddressCase{"user_alone", "https://alice@site.test/f", "https://site.test/f"},
        // The last '@' before the path ends the user information.
        AddressCase{"at_sign_in_password", "http://alice:p@ss@site.test/f", "http://site.test/f"},
        AddressCase{"query", "http://site.test/f?token=T0KEN123&sid=abc", "http://site.test/f"},
        AddressCase{"fragment", "http://site.test/f#T0KEN123", "http://site.test/f"},
        AddressCase{"query_holding_an_at_sign", "http://site.test/f?mail=a@b.test",
                    "http://site.test/f"},
        AddressCase{"at_sign_in_the_path", "http://site.test/u/@me", "http://site.test/u/@me"},
        AddressCase{"ipv6_host", "http://[::1]:8080/f?t=1", "http://[::1]:8080/f"},
        AddressCase{"ipv6_host_with_user", "http://u:p@[fe80::1]/f", "http://[fe80::1]/f"},
        AddressCase{"no_path", "http://site.test", "http://site.test"},
        AddressCase{"no_path_with_user_and_query", "http://u:p@site.test?x=1", "http://site.test"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
