// SPDX-License-Identifier: MIT
// Signing on at a proxy that answers 407 with Negotiate or NTLM: the rounds
// byte for byte against the scripted server as the proxy, the tokens from a
// sign-on of the test's own (the system's libraries meet a real proxy in
// the squid tests).
#include "routines/http/http_client.h"

#include "platform/net/tcp_socket.h"
#include "platform/tls/tls_transport.h"

#include "servers/scripted_server.h"
#include "support/http_probes.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

using tzl::http::HttpClient;
using tzl::http::parseProxyChallenges;
using tzl::http::ProxyChallenge;
using tzl::http::ProxyHandshake;
using tzl::http::ProxySignOn;
using tzl::http::SignOnIdentity;
using tzl::platform::makePlatformSecureChannel;
using tzl::platform::makePlatformTransport;
using tzl::proxy::RouteTarget;
using tzl::proxy::SystemRoute;
using tzl::test::failureOf;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::UA;
using namespace std::chrono_literals;

namespace
{

// Tokens "<scheme>-1" first, then "<scheme>-2(<proxy's token>)"; every
// start is written down as "scheme as user".
class ScriptedSignOn : public ProxySignOn
{
public:
    std::vector<std::string> started;
    std::vector<std::string> cannotSpeak; // schemes without a handshake

    std::unique_ptr<ProxyHandshake> start(std::string_view scheme, const std::string &,
                                          const SignOnIdentity &identity) override
    {
        started.push_back(std::string(scheme) + " as " +
                          (identity.user.empty() ? "me" : identity.user + ":" + identity.password));
        for (const std::string &name : cannotSpeak)
            if (name == scheme)
                return nullptr;
        struct Handshake : ProxyHandshake {
            std::string scheme;
            int step = 0;
            std::optional<std::string> next(std::string_view proxyToken,
                                            std::chrono::steady_clock::time_point,
                                            const tzl::http::WaitHook &) override
            {
                ++step;
                if (step == 1)
                    return scheme + "-1";
                return scheme + "-" + std::to_string(step) + "(" + std::string(proxyToken) + ")";
            }
        };
        auto handshake = std::make_unique<Handshake>();
        handshake->scheme = std::string(scheme);
        return handshake;
    }
};

Reply refusal(const std::vector<std::string> &challenges, const std::string &extra = {})
{
    std::string head = "HTTP/1.1 407 Proxy Authentication Required\r\n";
    for (const std::string &challenge : challenges)
        head += "Proxy-Authenticate: " + challenge + "\r\n";
    return Reply::raw(head + extra + "Content-Length: 6\r\n\r\ndenied");
}

std::string getVia(const std::string &authorization)
{
    return "GET http://site.test:80/f HTTP/1.1\r\n"
           "Content-Type: text/html\r\n"
           "Host: site.test\r\n"
           "Accept: text/html, */*\r\n"
           "User-Agent: " +
           UA + "\r\n" +
           (authorization.empty() ? "" : "Proxy-Authorization: " + authorization + "\r\n") + "\r\n";
}

class SignOnAtTheProxy : public ::testing::Test
{
protected:
    void SetUp() override
    {
        tzl::test::useProxy(client_, proxy_.port());
        client_.proxySignOn = signOn_;
    }

    std::vector<std::string> rawRequests() const
    {
        std::vector<std::string> raw;
        for (const auto &request : proxy_.requests())
            raw.push_back(request.raw);
        return raw;
    }

    ScriptedServer proxy_;
    HttpClient client_{makePlatformTransport()};
    std::shared_ptr<ScriptedSignOn> signOn_ = std::make_shared<ScriptedSignOn>();
};

TEST_F(SignOnAtTheProxy, NtlmTakesThreeMessagesOnOneConnection)
{
    proxy_.expect(refusal({"NTLM", "Basic realm=\"proxy, main\""}));
    proxy_.expect(refusal({"NTLM Q0hBTExFTkdF"}));
    proxy_.expect(Reply::ok("through"));

    EXPECT_EQ(client_.get("http://site.test/f"), "through");
    EXPECT_EQ(rawRequests(), (std::vector<std::string>{getVia(""), getVia("NTLM NTLM-1"),
                                                       getVia("NTLM NTLM-2(Q0hBTExFTkdF)")}));
    EXPECT_EQ(proxy_.connectionCount(), 1);
    EXPECT_EQ(signOn_->started, std::vector<std::string>{"NTLM as me"});
}

TEST_F(SignOnAtTheProxy, NegotiateGoesBeforeNtlm)
{
    proxy_.expect(refusal({"NTLM", "Negotiate"}));
    proxy_.expect(Reply::ok("through"));

    EXPECT_EQ(client_.get("http://site.test/f"), "through");
    EXPECT_EQ(rawRequests(),
              (std::vector<std::string>{getVia(""), getVia("Negotiate Negotiate-1")}));
}

// Each way at most once, then the 407 with the schemes refused: as the
// user the program runs as, then with the page's credentials, which went
// first with Basic. A proxy takes a new handshake on a connection where one
// failed for another failure, so each goes on a new one.
TEST_F(SignOnAtTheProxy, EachWayOnceThenTheRefusalNamesTheSchemes)
{
    client_.proxyParams.basicAuthentication = true;
    client_.proxyParams.proxyUsername = "CORP\\alice";
    client_.proxyParams.proxyPassword = "s3cret";
    proxy_.expect(refusal({"Negotiate", "NTLM"}));
    proxy_.expect(refusal({"Negotiate"}));         // Negotiate, one step: refused
    proxy_.expect(refusal({"NTLM TlRMTVNT"}));     // NTLM as me
    proxy_.expect(refusal({"NTLM"}));              // refused
    proxy_.expect(refusal({"NTLM TlRMTVNT"}));     // NTLM with the page's credentials
    proxy_.expect(refusal({"NTLM", "Negotiate"})); // refused
    proxy_.expect(Reply::ok("never asked for"));

    const std::string text = failureOf(client_, "http://site.test/f");
    EXPECT_EQ(text, "HTTP/1.1 407 Proxy Authentication Required (refused: Negotiate, NTLM)");
    EXPECT_EQ(text.find("s3cret"), std::string::npos);
    EXPECT_EQ(signOn_->started, (std::vector<std::string>{"Negotiate as me", "NTLM as me",
                                                          "NTLM as CORP\\alice:s3cret"}));
    EXPECT_EQ(proxy_.requests().size(), 6u);
    // Each handshake on a connection of its own.
    EXPECT_EQ(proxy_.connectionCount(), 3);
}

TEST_F(SignOnAtTheProxy, ASchemeTheSystemCannotSpeakIsPassedOver)
{
    signOn_->cannotSpeak = {"Negotiate"};
    proxy_.expect(refusal({"Negotiate", "NTLM"}));
    proxy_.expect(refusal({"NTLM TlRMTVNT"}));
    proxy_.expect(Reply::ok("through"));
    EXPECT_EQ(client_.get("http://site.test/f"), "through");
    EXPECT_EQ(rawRequests().back(), getVia("NTLM NTLM-2(TlRMTVNT)"));
}

// The support log names each step by its scheme alone: no user, password
// or token of either side.
TEST_F(SignOnAtTheProxy, TheSupportLogNamesEachStepByItsScheme)
{
    auto log = std::make_shared<tzl::test::RecordingLog>();
    client_.log = log;
    client_.proxyParams.basicAuthentication = true;
    client_.proxyParams.proxyUsername = "CORP\\alice";
    client_.proxyParams.proxyPassword = "s3cret";
    signOn_->cannotSpeak = {"Negotiate"};
    proxy_.expect(refusal({"Negotiate", "NTLM"}));
    proxy_.expect(refusal({"NTLM TlRMTVNT"})); // NTLM as me
    proxy_.expect(refusal({"NTLM"}));          // refused
    proxy_.expect(refusal({"NTLM TlRMTVNT"})); // NTLM with the page's credentials
    proxy_.expect(Reply::ok("through"));

    EXPECT_EQ(client_.get("http://site.test/f"), "through");
    std::vector<std::string> signOn;
    for (const std::string &line : log->lines) {
        if (line.starts_with("sign-on: ") || line.starts_with("end: "))
            signOn.push_back(line);
        for (const char *secret :
             {"alice", "s3cret", "Q09SUFxhbGljZTpzM2NyZXQ=", "TlRMTVNT", "NTLM-", "uthoriz"})
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }
    EXPECT_EQ(signOn,
              (std::vector<std::string>{
                  "sign-on: Basic credentials sent up front to the Proxy page's proxy",
                  "sign-on: the system cannot sign on with Negotiate",
                  "sign-on: the proxy asks for NTLM; signing on as the user the program runs as",
                  "sign-on: the proxy refused NTLM",
                  "sign-on: the proxy asks for NTLM; signing on with the Proxy page's credentials",
                  "end: complete with 7 bytes"}));
}

// A proxy that closes after its first 407 gets the handshake on a new
// connection; one that closes in the middle of it has refused.
TEST_F(SignOnAtTheProxy, ANewConnectionOnlyBeforeTheFirstStep)
{
    proxy_.expect(refusal({"NTLM"}, "Connection: close\r\n").close());
    proxy_.expect(refusal({"NTLM TlRMTVNT"}));
    proxy_.expect(Reply::ok("through"));
    EXPECT_EQ(client_.get("http://site.test/f"), "through");
    EXPECT_EQ(proxy_.connectionCount(), 2);

    proxy_.expect(refusal({"NTLM"}));
    proxy_.expect(refusal({"NTLM TlRMTVNT"}, "Connection: close\r\n").close());
    client_.disconnect();
    EXPECT_EQ(failureOf(client_, "http://site.test/f"),
              "HTTP/1.1 407 Proxy Authentication Required (refused: NTLM)");
}

TEST_F(SignOnAtTheProxy, WithoutASignOnOnlyTheStatusLine)
{
    client_.proxySignOn = nullptr;
    proxy_.expect(refusal({"NTLM"}));
    EXPECT_EQ(failureOf(client_, "http://site.test/f"),
              "HTTP/1.1 407 Proxy Authentication Required");
    EXPECT_EQ(proxy_.requests().size(), 1u);
}

TEST_F(SignOnAtTheProxy, TheTunnelOfAnHttpsAddressSignsOnToo)
{
    HttpClient client(makePlatformTransport(), makePlatformSecureChannel());
    tzl::test::useProxy(client, proxy_.port());
    client.proxySignOn = signOn_;
    client.readTimeout = 300ms;
    proxy_.expect(refusal({"NTLM"}));
    proxy_.expect(refusal({"NTLM TlRMTVNT"}));
    // The tunnel is granted, then nothing answers the handshake.
    proxy_.expect(Reply::raw("HTTP/1.1 200 Connection established\r\n\r\n").stall());

    EXPECT_EQ(failureOf(client, "https://site.test/f"), "Read timed out after 0.3 s");
    const auto connect = [](const std::string &authorization) {
        return "CONNECT site.test:443 HTTP/1.1\r\n"
               "Host: site.test:443\r\n"
               "User-Agent: " +
               UA + "\r\n" +
               (authorization.empty() ? "" : "Proxy-Authorization: " + authorization + "\r\n") +
               "\r\n";
    };
    EXPECT_EQ(rawRequests(), (std::vector<std::string>{connect(""), connect("NTLM NTLM-1"),
                                                       connect("NTLM NTLM-2(TlRMTVNT)")}));
    EXPECT_EQ(proxy_.connectionCount(), 1);
}

// A step that waits (a ticket asked of a domain controller far away) runs
// under the client's wait hook and the connection's deadline: a Cancel ends
// the request there.
TEST_F(SignOnAtTheProxy, ACancelDuringAStepCancelsTheRequest)
{
    struct WaitingSignOn : ProxySignOn {
        std::chrono::steady_clock::time_point deadline;
        std::unique_ptr<ProxyHandshake> start(std::string_view, const std::string &,
                                              const SignOnIdentity &) override
        {
            struct Waiting : ProxyHandshake {
                WaitingSignOn &owner;
                explicit Waiting(WaitingSignOn &o) : owner(o) {}
                std::optional<std::string> next(std::string_view,
                                                std::chrono::steady_clock::time_point deadline,
                                                const tzl::http::WaitHook &hook) override
                {
                    owner.deadline = deadline;
                    while (std::chrono::steady_clock::now() < deadline) {
                        std::this_thread::sleep_for(tzl::http::WaitHookInterval);
                        hook();
                    }
                    return std::nullopt;
                }
            };
            return std::make_unique<Waiting>(*this);
        }
    };
    auto waiting = std::make_shared<WaitingSignOn>();
    client_.proxySignOn = waiting;
    client_.connectTimeout = 20s;
    int hooks = 0;
    client_.waitHook = [&] {
        if (++hooks == 3)
            client_.disconnect();
    };
    proxy_.expect(refusal({"Negotiate"}));
    const auto before = std::chrono::steady_clock::now();
    tzl::test::StringSink sink;
    EXPECT_EQ(client_.get("http://site.test/f", sink), HttpClient::Outcome::Cancelled);
    EXPECT_GE(waiting->deadline, before + 20s);
    EXPECT_EQ(proxy_.requests().size(), 1u);
}

// ---- Whose credentials go where ------------------------------------------

// The page's credentials go up front only to the page's proxy. A proxy the
// system chose (the environment, a PAC file, one auto-detected on the local
// network) gets them only when its 407 asks: NTLM with them after the
// user's own sign-on, then Basic with them, once; credentials written with
// the proxy in a variable still go to it up front.
struct CredentialsCase {
    const char *name = "";
    bool pageProxy = false; // the page names the proxy; else the system does
    // Written with the system's proxy ("http://alice:s3cret@host").
    bool variableCredentials = false;
    bool pageCredentials = true; // "Aladdin" / "open sesame", ticked on the page
    bool signOn = true;          // the system speaks Negotiate and NTLM
    std::vector<Reply> replies{};
    // The Proxy-Authorization of each request the proxy got ("" for none).
    std::vector<std::string> authorizations{};
    std::vector<std::string> started{}; // the sign-ons begun
    std::string outcome{};              // the body, or "failed: " and the text
    int connections = 1;
};

// The row's name alone: the bytes of its strings hold passwords.
void PrintTo(const CredentialsCase &c, std::ostream *os)
{
    *os << c.name;
}

// Every Proxy-Authorization line of a request head, apart by " | ".
std::string proxyAuthorizationsOf(const std::string &raw)
{
    const std::string name = "\r\nProxy-Authorization: ";
    std::string found;
    for (auto at = raw.find(name); at != std::string::npos; at = raw.find(name, at + 1)) {
        const auto from = at + name.size();
        found += (found.empty() ? "" : " | ") + raw.substr(from, raw.find("\r\n", from) - from);
    }
    return found;
}

// The system's answer for every address: the proxy on loopback at the port,
// with the credentials written with it or none.
tzl::http::SystemProxyLookup systemProxyAt(std::uint16_t port, bool withCredentials)
{
    return [port, withCredentials](const std::string &, const RouteTarget &,
                                   std::chrono::steady_clock::time_point,
                                   const tzl::http::WaitHook &) {
        SystemRoute route;
        route.kind = SystemRoute::Kind::Proxy;
        route.host = "127.0.0.1";
        route.port = port;
        if (withCredentials) {
            route.username = "alice";
            route.password = "s3cret";
        }
        return route;
    };
}

const std::string PageBasic = "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ=="; // Aladdin:open sesame
const std::string VariableBasic = "Basic YWxpY2U6czNjcmV0";         // alice:s3cret

class CredentialsAtTheProxy : public ::testing::TestWithParam<CredentialsCase>
{
};

TEST_P(CredentialsAtTheProxy, GoOnlyWhereTheyBelong)
{
    const CredentialsCase &c = GetParam();
    ScriptedServer proxy;
    for (const Reply &reply : c.replies)
        proxy.expect(reply);
    auto signOn = std::make_shared<ScriptedSignOn>();
    HttpClient client(makePlatformTransport());
    if (c.signOn)
        client.proxySignOn = signOn;
    client.proxyParams.basicAuthentication = c.pageCredentials;
    client.proxyParams.proxyUsername = "Aladdin";
    client.proxyParams.proxyPassword = "open sesame";
    if (c.pageProxy)
        tzl::test::useProxy(client, proxy.port());
    client.systemProxy = systemProxyAt(proxy.port(), c.variableCredentials);

    std::string outcome;
    try {
        outcome = client.get("http://site.test/f");
    } catch (const tzl::http::HttpError &e) {
        outcome = std::string("failed: ") + e.what();
    }
    EXPECT_EQ(outcome, c.outcome);
    for (const char *secret : {"open sesame", "s3cret", "QWxhZGRpbjpvcGVuIHNlc2FtZQ", "YWxpY2U6"})
        EXPECT_EQ(outcome.find(secret), std::string::npos);
    std::vector<std::string> authorizations;
    for (const auto &request : proxy.requests())
        authorizations.push_back(proxyAuthorizationsOf(request.raw));
    EXPECT_EQ(authorizations, c.authorizations);
    EXPECT_EQ(signOn->started, c.started);
    EXPECT_EQ(proxy.connectionCount(), c.connections);
}

const Reply BasicRefusal = refusal({"Basic realm=\"proxy\""});

INSTANTIATE_TEST_SUITE_P(
    Ways, CredentialsAtTheProxy,
    ::testing::Values(
        CredentialsCase{.name = "system_proxy_that_never_asks_gets_none",
                        .replies = {Reply::ok("x")},
                        .authorizations = {""},
                        .outcome = "x"},
        CredentialsCase{.name = "system_proxy_asking_for_basic_gets_the_page_credentials",
                        .replies = {BasicRefusal, Reply::ok("x")},
                        .authorizations = {"", PageBasic},
                        .outcome = "x"},
        // Once: a proxy that turns them down gets no second try.
        CredentialsCase{
            .name = "system_proxy_refusing_basic_gets_it_once",
            .replies = {BasicRefusal, BasicRefusal, Reply::ok("never asked for")},
            .authorizations = {"", PageBasic},
            .outcome = "failed: HTTP/1.1 407 Proxy Authentication Required (refused: Basic)"},
        // A proxy that answers in HTTP/1.0 closes after its 407.
        CredentialsCase{
            .name = "system_proxy_closing_after_its_407_gets_basic_on_a_new_connection",
            .replies = {refusal({"Basic realm=\"proxy\""}, "Connection: close\r\n").close(),
                        Reply::ok("x")},
            .authorizations = {"", PageBasic},
            .outcome = "x",
            .connections = 2},
        CredentialsCase{.name = "system_proxy_asking_for_basic_without_page_credentials_refuses",
                        .pageCredentials = false,
                        .replies = {BasicRefusal, Reply::ok("never asked for")},
                        .authorizations = {""},
                        .outcome = "failed: HTTP/1.1 407 Proxy Authentication Required"},
        // Basic needs nothing of the system's security library.
        CredentialsCase{.name = "system_proxy_gets_basic_without_a_sign_on",
                        .signOn = false,
                        .replies = {refusal({"NTLM", "Basic realm=\"proxy\""}), Reply::ok("x")},
                        .authorizations = {"", PageBasic},
                        .outcome = "x"},
        // Best first, each once: Negotiate and NTLM as the user the program
        // runs as, NTLM with the page's credentials, Basic with them last.
        // After a handshake each goes on a new connection.
        CredentialsCase{.name = "system_proxy_gets_basic_after_negotiate_and_ntlm",
                        .replies = {refusal({"Basic realm=\"proxy\"", "NTLM", "Negotiate"}),
                                    refusal({"Negotiate"}), refusal({"NTLM TlRMTVNT"}),
                                    refusal({"NTLM"}), refusal({"NTLM TlRMTVNT"}),
                                    refusal({"NTLM", "Basic realm=\"proxy\""}), Reply::ok("x")},
                        .authorizations = {"", "Negotiate Negotiate-1", "NTLM NTLM-1",
                                           "NTLM NTLM-2(TlRMTVNT)", "NTLM NTLM-1",
                                           "NTLM NTLM-2(TlRMTVNT)", PageBasic},
                        .started = {"Negotiate as me", "NTLM as me", "NTLM as Aladdin:open sesame"},
                        .outcome = "x",
                        .connections = 4},
        CredentialsCase{.name = "system_proxy_signed_on_with_ntlm_never_sees_basic",
                        .replies = {refusal({"Basic realm=\"proxy\"", "NTLM"}),
                                    refusal({"NTLM TlRMTVNT"}), Reply::ok("x")},
                        .authorizations = {"", "NTLM NTLM-1", "NTLM NTLM-2(TlRMTVNT)"},
                        .started = {"NTLM as me"},
                        .outcome = "x"},
        CredentialsCase{.name = "system_proxy_refusing_every_way_names_them",
                        .replies = {refusal({"NTLM", "Basic realm=\"proxy\""}),
                                    refusal({"NTLM TlRMTVNT"}), refusal({"NTLM"}),
                                    refusal({"NTLM TlRMTVNT"}), refusal({"NTLM"}), BasicRefusal,
                                    Reply::ok("never asked for")},
                        .authorizations = {"", "NTLM NTLM-1", "NTLM NTLM-2(TlRMTVNT)",
                                           "NTLM NTLM-1", "NTLM NTLM-2(TlRMTVNT)", PageBasic},
                        .started = {"NTLM as me", "NTLM as Aladdin:open sesame"},
                        .outcome = "failed: HTTP/1.1 407 Proxy Authentication Required (refused: "
                                   "NTLM, Basic)",
                        .connections = 3},
        // Written with the proxy by the user: up front, as the page's go to
        // the page's proxy; the page's still only when asked.
        CredentialsCase{.name = "variable_credentials_go_up_front",
                        .variableCredentials = true,
                        .replies = {Reply::ok("x")},
                        .authorizations = {VariableBasic},
                        .outcome = "x"},
        CredentialsCase{.name = "variable_credentials_refused_then_the_page_credentials",
                        .variableCredentials = true,
                        .replies = {BasicRefusal, Reply::ok("x")},
                        .authorizations = {VariableBasic, PageBasic},
                        .outcome = "x"},
        CredentialsCase{.name = "variable_credentials_refused_without_page_credentials",
                        .variableCredentials = true,
                        .pageCredentials = false,
                        .replies = {BasicRefusal, Reply::ok("never asked for")},
                        .authorizations = {VariableBasic},
                        .outcome = "failed: HTTP/1.1 407 Proxy Authentication Required"},
        // Without the page's, NTLM signs on with those written with the proxy.
        CredentialsCase{.name = "variable_credentials_sign_on_with_ntlm",
                        .variableCredentials = true,
                        .pageCredentials = false,
                        .replies = {refusal({"NTLM"}), refusal({"NTLM"}),
                                    refusal({"NTLM TlRMTVNT"}), Reply::ok("x")},
                        .authorizations = {VariableBasic, "NTLM NTLM-1", "NTLM NTLM-1",
                                           "NTLM NTLM-2(TlRMTVNT)"},
                        .started = {"NTLM as me", "NTLM as alice:s3cret"},
                        .outcome = "x",
                        .connections = 2},
        // The page's own proxy had them up front: a 407 is their refusal.
        CredentialsCase{.name = "page_proxy_gets_basic_up_front_only",
                        .pageProxy = true,
                        .replies = {BasicRefusal, Reply::ok("never asked for")},
                        .authorizations = {PageBasic},
                        .outcome = "failed: HTTP/1.1 407 Proxy Authentication Required"}),
    [](const auto &info) { return std::string(info.param.name); });

// Each request gets them only once it is asked: a second request on the
// same connection goes without them again.
TEST(CredentialsAtTheSystemsProxy, GoOnlyInAnswerOnEveryRequest)
{
    ScriptedServer proxy;
    proxy.expect(BasicRefusal);
    proxy.expect(Reply::ok("first"));
    proxy.expect(BasicRefusal);
    proxy.expect(Reply::ok("second"));
    HttpClient client(makePlatformTransport());
    client.proxyParams.basicAuthentication = true;
    client.proxyParams.proxyUsername = "Aladdin";
    client.proxyParams.proxyPassword = "open sesame";
    client.systemProxy = systemProxyAt(proxy.port(), false);
    EXPECT_EQ(client.get("http://site.test/f"), "first");
    EXPECT_EQ(client.get("http://site.test/f"), "second");
    std::vector<std::string> authorizations;
    for (const auto &request : proxy.requests())
        authorizations.push_back(proxyAuthorizationsOf(request.raw));
    EXPECT_EQ(authorizations, (std::vector<std::string>{"", PageBasic, "", PageBasic}));
    EXPECT_EQ(proxy.connectionCount(), 1);
}

TEST(ProxyChallenges, AreReadOutOfTheirHeaders)
{
    const std::vector<ProxyChallenge> challenges = parseProxyChallenges(
        {"Basic realm=\"a, b\", charset=\"UTF-8\", NTLM",
         "Negotiate YIIGhgYGKwYBBQUCoIIGejCCBnag==", "  ", "Digest realm=\"x\", nonce=\"y\""});
    std::vector<std::string> read;
    for (const auto &c : challenges)
        read.push_back(c.scheme + "|" + c.token);
    EXPECT_EQ(read, (std::vector<std::string>{
                        "Basic|", "NTLM|", "Negotiate|YIIGhgYGKwYBBQUCoIIGejCCBnag==", "Digest|"}));
}

} // namespace
