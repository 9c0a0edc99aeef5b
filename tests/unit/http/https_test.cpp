// SPDX-License-Identifier: MIT
// The HTTP client over TLS against a loopback TLS server with a CA made for
// the run: the certificate check, the handshake, the end of TLS, and the
// same bytes, blocks, events, deadlines and connection reuse as over plain
// HTTP.
#include "routines/http/http_client.h"

#include "platform/net/tcp_socket.h"
#include "platform/tls/tls_transport.h"

#include "servers/scripted_server.h"
#include "servers/sockets.h"
#include "servers/test_pki.h"
#include "servers/tls_front.h"
#include "servers/wine.h"
#include "support/http_probes.h"
#include "support/work_cases.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <openssl/x509_vfy.h>
#endif

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using tzl::http::HttpClient;
using tzl::platform::makePlatformSecureChannel;
using tzl::platform::makePlatformTransport;
using tzl::test::bodyOf;
using tzl::test::EventLog;
using tzl::test::failureOf;
using tzl::test::pad;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::ServerCertificate;
using tzl::test::StringSink;
using tzl::test::TestCa;
using tzl::test::TlsFront;
using tzl::test::TlsFrontOptions;
using tzl::test::UA;
using tzl::test::WorkCase;
using tzl::test::workCasesEndingBeforeTheClose;
using namespace std::chrono_literals;

namespace
{

const std::string Unclean =
    "The connection to 127.0.0.1 was closed without a TLS close_notify: the reply may be "
    "incomplete";

// The scripted server behind a TLS front whose certificate the CA issued.
struct TlsSite {
    TlsSite(const TestCa &ca, const ServerCertificate &certificate = {}, int maxVersion = 0,
            bool closeNotify = true)
        : front(backend.port(), TlsFrontOptions{ca.issue(certificate), maxVersion, closeNotify})
    {
    }

    std::string url(const std::string &path = "/") const { return front.url(path); }

    ScriptedServer backend;
    TlsFront front;
};

// A client that trusts the test CA besides the system's store.
std::unique_ptr<HttpClient> clientTrusting(const TestCa &ca)
{
    return std::make_unique<HttpClient>(makePlatformTransport(),
                                        makePlatformSecureChannel(ca.certificatePem()));
}

// ---- The certificate check ---------------------------------------------

struct CertificateCase {
    const char *name;
    ServerCertificate certificate;
    bool otherCa;        // issued by a CA the client does not know
    bool viaName;        // https://localhost:port instead of https://127.0.0.1:port
    std::string failure; // empty: the download goes through
};

class Certificates : public ::testing::TestWithParam<CertificateCase>
{
};

// Why a chain is not trusted, in the verifier's words: OpenSSL's on POSIX;
// the Windows transport words the chain engine's findings alike.
#ifdef _WIN32
const std::string UnknownIssuer = "unable to get local issuer certificate";
const std::string SelfSigned = "self-signed certificate";
#else
const std::string UnknownIssuer =
    X509_verify_cert_error_string(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
const std::string SelfSigned =
    X509_verify_cert_error_string(X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
#endif

std::string notTrusted(const std::string &host, const std::string &reason)
{
    return "The certificate of " + host + " is not trusted: " + reason;
}

TEST_P(Certificates, DecideWhetherTheDownloadGoesThrough)
{
    const CertificateCase &c = GetParam();
    TestCa ca;
    TestCa otherCa("Unknown Test CA");
    TlsSite site(c.otherCa ? otherCa : ca, c.certificate);
    const std::string body = bodyOf(200000);
    site.backend.expect(Reply::ok(body));
    auto client = clientTrusting(ca);
    const std::string url = c.viaName
                                ? "https://localhost:" + std::to_string(site.front.port()) + "/f"
                                : site.url("/f");
    if (c.failure.empty()) {
        EXPECT_EQ(client->get(url), body);
        EXPECT_EQ(site.front.handshakes(), 1);
        return;
    }
    EXPECT_EQ(failureOf(*client, url), c.failure);
    // Nothing went inside a connection that failed the check.
    EXPECT_TRUE(site.backend.requests().empty());
    EXPECT_EQ(site.front.handshakes(), 0);
    EXPECT_FALSE(client->connected());
}

ServerCertificate named(std::vector<std::string> dns, std::vector<std::string> ips)
{
    ServerCertificate c;
    c.dnsNames = std::move(dns);
    c.ipAddresses = std::move(ips);
    return c;
}

ServerCertificate validFor(std::chrono::hours from, std::chrono::hours to)
{
    ServerCertificate c;
    c.notBefore = from;
    c.notAfter = to;
    return c;
}

ServerCertificate withCommonName(std::string commonName, std::vector<std::string> dns)
{
    ServerCertificate c = named(std::move(dns), {"127.0.0.2"});
    c.commonName = std::move(commonName);
    return c;
}

ServerCertificate expiredFor(std::vector<std::string> dns)
{
    ServerCertificate c = validFor(-48h, -24h);
    c.dnsNames = std::move(dns);
    return c;
}

ServerCertificate selfSigned()
{
    ServerCertificate c;
    c.selfSigned = true;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Servers, Certificates,
    ::testing::Values(
        CertificateCase{"good_for_the_address", {}, false, false, ""},
        CertificateCase{"good_for_the_name", {}, false, true, ""},
        CertificateCase{"address_only_in_the_certificate", named({}, {"127.0.0.1"}), false, false,
                        ""},
        // A name that looks like the address is no address.
        CertificateCase{"address_written_as_a_name", named({"127.0.0.1"}, {}), false, false,
                        "The certificate of 127.0.0.1 was issued for another host"},
        CertificateCase{"another_name", named({"www.other.test"}, {}), false, true,
                        "The certificate of localhost was issued for another host"},
        CertificateCase{"another_address", named({"localhost"}, {"127.0.0.2"}), false, false,
                        "The certificate of 127.0.0.1 was issued for another host"},
        // Without DNS names the subject's common name names the host; beside
        // them it counts for nothing.
        CertificateCase{"name_only_in_the_common_name", withCommonName("localhost", {}), false,
                        true, ""},
        CertificateCase{"common_name_beside_dns_names",
                        withCommonName("localhost", {"www.other.test"}), false, true,
                        "The certificate of localhost was issued for another host"},
        CertificateCase{"expired", validFor(-48h, -24h), false, false,
                        "The certificate of 127.0.0.1 has expired"},
        // The host is checked before the validity period.
        CertificateCase{"expired_and_another_name", expiredFor({"www.other.test"}), false, true,
                        "The certificate of localhost was issued for another host"},
        CertificateCase{"not_yet_valid", validFor(24h, 48h), false, false,
                        "The certificate of 127.0.0.1 is not yet valid"},
        CertificateCase{"self_signed", selfSigned(), false, false,
                        notTrusted("127.0.0.1", SelfSigned)},
        CertificateCase{"unknown_ca", {}, true, false, notTrusted("127.0.0.1", UnknownIssuer)},
        // Untrusted comes before a wrong name: the name of an untrusted
        // certificate tells nothing.
        CertificateCase{"unknown_ca_and_another_name", named({"www.other.test"}, {}), true, true,
                        notTrusted("localhost", UnknownIssuer)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(HttpsCertificates, TheSystemStoreAloneDoesNotTrustATestCa)
{
    TestCa ca;
    TlsSite site(ca);
    HttpClient client(makePlatformTransport(), makePlatformSecureChannel());
    EXPECT_EQ(failureOf(client, site.url()), notTrusted("127.0.0.1", UnknownIssuer));
}

TEST(HttpsCertificates, ServerNameGoesOnlyWithAName)
{
    TestCa ca;
    TlsSite site(ca);
    site.backend.expect(Reply::ok("by name"));
    site.backend.expect(Reply::ok("by address"));
    auto client = clientTrusting(ca);
    EXPECT_EQ(client->get("https://LocalHost:" + std::to_string(site.front.port()) + "/"),
              "by name");
    EXPECT_EQ(client->get(site.url()), "by address");
    // RFC 6066, 3: no server name for an address literal.
    const auto names = site.front.serverNames();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0] == "LocalHost" || names[0] == "localhost") << names[0];
    EXPECT_EQ(names[1], "");
}

// ---- The handshake -------------------------------------------------------

struct VersionCase {
    const char *name;
    int maxVersion;
    bool works;
};

class ServerVersions : public ::testing::TestWithParam<VersionCase>
{
};

TEST_P(ServerVersions, BelowTls12FailTheHandshake)
{
    const VersionCase &c = GetParam();
    TestCa ca;
    TlsSite site(ca, {}, c.maxVersion);
    site.backend.expect(Reply::ok("modern"));
    auto client = clientTrusting(ca);
    if (c.works) {
        EXPECT_EQ(client->get(site.url()), "modern");
        return;
    }
    const std::string failure = failureOf(*client, site.url());
    EXPECT_EQ(failure.rfind("The TLS handshake with 127.0.0.1 failed: ", 0), 0u) << failure;
    EXPECT_NE(failure.find("(the server offers no TLS version from 1.2 on)"), std::string::npos)
        << failure;
    EXPECT_TRUE(site.backend.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerVersions,
                         ::testing::Values(VersionCase{"tls_1_0", tzl::test::Tls1_0, false},
                                           VersionCase{"tls_1_1", tzl::test::Tls1_1, false},
                                           VersionCase{"tls_1_2", tzl::test::Tls1_2, true},
                                           VersionCase{"tls_1_3", tzl::test::Tls1_3, true}),
                         [](const auto &info) { return std::string(info.param.name); });

namespace sockets = tzl::test::sockets;

// A loopback server that accepts one connection and hands it to a script.
class OneShotServer
{
public:
    explicit OneShotServer(std::function<void(sockets::Socket)> script)
    {
        sockets::startUp();
        listener_ = sockets::listenOnLoopback(port_, 1);
        thread_ = std::thread([this, script = std::move(script)] {
            while (!stopping_) {
                sockets::PollEntry entry{listener_, false, false};
                if (sockets::pollSockets(&entry, 1, 50) <= 0)
                    continue;
                const sockets::Socket peer = sockets::acceptConnection(listener_);
                if (peer != sockets::NoSocket) {
                    script(peer);
                    sockets::closeSocket(peer);
                    return;
                }
            }
        });
    }
    ~OneShotServer()
    {
        stopping_ = true;
        thread_.join();
        sockets::closeSocket(listener_);
    }
    std::string url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    sockets::Socket listener_ = sockets::NoSocket;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Waits up to 10 s for bytes from the client and takes them in; 0 when it
// has closed the connection.
long receiveWaiting(sockets::Socket s)
{
    char buffer[4096];
    for (int i = 0; i < 200; ++i) {
        const long n = sockets::receiveSome(s, buffer, sizeof buffer);
        if (n >= 0 || !sockets::lastCallWouldBlock())
            return n;
        sockets::PollEntry entry{s, false, false};
        sockets::pollSockets(&entry, 1, 50);
    }
    return -1;
}

// A server that speaks no TLS fails the handshake. A close or a silence
// may pass on another attempt; a failure of TLS itself is never tried again.
TEST(HttpsHandshake, FailsAgainstAServerThatSpeaksNoTls)
{
    TestCa ca;
    const auto closesAfterTheHello = [](sockets::Socket s) {
        receiveWaiting(s);
    };
    const auto answersInPlainHttp = [](sockets::Socket s) {
        receiveWaiting(s);
        const std::string reply = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        sockets::sendSome(s, reply.data(), reply.size());
    };
    struct Case {
        const char *name;
        std::function<void(sockets::Socket)> script;
        int attempts;
        // The whole text, or its start where OpenSSL words the reason; with
        // more than one attempt, the end of the text where it was tried again.
        std::string failure;
        bool triedAgain = false;
        bool notUnderWine = false;
    };
    const Case cases[] = {
        {"closes after the hello", closesAfterTheHello, 1,
         "The TLS handshake with 127.0.0.1 failed: the server closed the connection"},
        {"answers in plain HTTP", answersInPlainHttp, 1,
         "The TLS handshake with 127.0.0.1 failed: "},
        // Only the first connection is served; the next ones are taken in
        // by the listener and never answered: a close, then silences.
        {"closes after the hello, then silence, in 3 attempts", closesAfterTheHello, 3,
         "Read timed out after 0.3 s (3 attempts)", true},
        {"answers in plain HTTP, in 3 attempts", answersInPlainHttp, 3,
         "The TLS handshake with 127.0.0.1 failed: ", false, true},
    };
    for (const Case &c : cases) {
        // Windows' TLS refuses the plain reply as an illegal message, as
        // OpenSSL does. Wine's takes it in, waits for more and sees the
        // server's close: a close in the handshake, tried again there.
        if (c.notUnderWine && tzl::test::underWine())
            continue;
        OneShotServer server(c.script);
        auto client = clientTrusting(ca);
        client->readTimeout = 300ms;
        client->retries.attempts = c.attempts;
        client->retryPause = [](std::chrono::milliseconds) {
        };
        const std::string failure = failureOf(*client, server.url());
        const std::string compared =
            c.triedAgain
                ? failure.substr(failure.size() - std::min(failure.size(), c.failure.size()))
                : failure.substr(0, c.failure.size());
        EXPECT_EQ(compared, c.failure) << c.name << ": " << failure;
        EXPECT_EQ(failure.find("attempts)") != std::string::npos, c.triedAgain)
            << c.name << ": " << failure;
        EXPECT_FALSE(client->connected()) << c.name;
    }
}

TEST(HttpsHandshake, ASilentServerTimesOutWithTheReadDeadline)
{
    TestCa ca;
    OneShotServer server([](sockets::Socket s) {
        receiveWaiting(s);
        // The ClientHello is in; no answer comes until the client gives up.
        receiveWaiting(s);
    });
    auto client = clientTrusting(ca);
    client->readTimeout = 300ms;
    int waits = 0;
    client->waitHook = [&] {
        ++waits;
    };
    EXPECT_EQ(failureOf(*client, server.url()), "Read timed out after 0.3 s");
    EXPECT_GE(waits, 3) << "the wait hook runs during the handshake too";
}

// ---- The end of a reply --------------------------------------------------

struct EndCase {
    const char *name;
    Reply reply;
    bool closeNotify;
    std::string failure; // empty: the body arrives whole
    std::vector<std::string> events;
    std::string sink;
    // Wine's failure where it differs from Windows' (see the case).
    std::string underWine = {};
};

class TlsEnd : public ::testing::TestWithParam<EndCase>
{
};

// A body that lasts until the close is complete only when TLS ends with the
// server's close_notify: a bare TCP close may be anyone cutting it short.
TEST_P(TlsEnd, DecidesWhetherABodyIsWhole)
{
    const EndCase &c = GetParam();
    TestCa ca;
    TlsSite site(ca, {}, 0, c.closeNotify);
    site.backend.expect(c.reply);
    auto client = clientTrusting(ca);
    EventLog log;
    log.attach(*client);
    StringSink sink;
    const std::string &expected =
        tzl::test::underWine() && !c.underWine.empty() ? c.underWine : c.failure;
    if (expected.empty())
        client->get(site.url(), sink);
    else
        EXPECT_EQ(failureOf(*client, site.url(), sink), expected);
    EXPECT_EQ(log.events, c.events);
    EXPECT_EQ(sink.text, c.sink);
    EXPECT_EQ(site.backend.requests().size(), 1u) << "a failed request is never repeated";
}

const std::string LengthHead = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n";

// Windows' TLS reports the server's close_notify as the end of the context
// (SEC_I_CONTEXT_EXPIRED). Wine 8's reports it as a record that holds no
// bytes, which cannot be told from a TLS 1.3 session ticket; so under wine
// no end of TLS counts as clean, and the two cases that end with a
// close_notify fail as an unclean end there.
INSTANTIATE_TEST_SUITE_P(
    Replies, TlsEnd,
    ::testing::Values(
        EndCase{"close_delimited_with_close_notify",
                Reply::closeDelimited(bodyOf(40000)),
                true,
                "",
                {"b0", "w32768", "w40000", "e"},
                bodyOf(40000),
                Unclean},
        EndCase{"close_delimited_without_close_notify",
                Reply::closeDelimited(bodyOf(40000)),
                false,
                Unclean,
                {"b0", "w32768", "w40000", "e"},
                bodyOf(40000)},
        EndCase{"length_cut_with_close_notify",
                Reply::ok("1234567890").closeAfter(LengthHead.size() + 5),
                true,
                "Connection closed after 5 of 10 bytes",
                {"b10", "w5", "e"},
                "12345",
                Unclean},
        EndCase{"length_cut_without_close_notify",
                Reply::ok("1234567890").closeAfter(LengthHead.size() + 5),
                false,
                Unclean,
                {"b10", "w5", "e"},
                "12345"},
        // The length says where the body ends; how the connection ends
        // afterwards changes nothing about it.
        EndCase{"length_whole_then_no_close_notify",
                Reply::ok("1234567890").close(),
                false,
                "",
                {"b10", "w10", "e"},
                "1234567890"},
        EndCase{"headers_cut_without_close_notify",
                Reply::raw("HTTP/1.1 200 OK\r\nContent-").close(),
                false,
                Unclean,
                {},
                ""},
        EndCase{
            "chunked_cut_without_close_notify",
            Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n").close(),
            false,
            Unclean,
            {"b0", "w3", "e"},
            "abc"}),
    [](const auto &info) { return std::string(info.param.name); });

// ---- Like plain HTTP ---------------------------------------------------

class WorkEventsOverTls : public ::testing::TestWithParam<WorkCase>
{
};

// TLS records hold at most 16 KiB, yet a body gives the blocks and events
// it gives over plain HTTP: the rows of that test, but for the bodies that
// end at the close, whose end inside TLS TlsEnd tests.
TEST_P(WorkEventsOverTls, ReportTheBlocksOfPlainHttp)
{
    const WorkCase &c = GetParam();
    TestCa ca;
    TlsSite site(ca);
    site.backend.expect(c.reply);
    auto client = clientTrusting(ca);
    EventLog log;
    log.attach(*client);
    EXPECT_EQ(client->get(site.url()), bodyOf(c.bodySize));
    EXPECT_EQ(log.events, c.events);
}

INSTANTIATE_TEST_SUITE_P(Bodies, WorkEventsOverTls,
                         ::testing::ValuesIn(workCasesEndingBeforeTheClose()),
                         [](const auto &info) { return std::string(info.param.name); });

struct SameCase {
    const char *name;
    Reply reply;
    std::string failure; // empty: the body is bodyOf(bodySize)
    std::vector<std::string> events;
    std::size_t bodySize;
    // Wine's failure where it differs from Windows' (see the case).
    std::string underWine = {};
};

class LikePlainHttp : public ::testing::TestWithParam<SameCase>
{
};

// The limits and failures of plain HTTP, with their texts and events.
TEST_P(LikePlainHttp, BlocksEventsAndFailures)
{
    const SameCase &c = GetParam();
    TestCa ca;
    TlsSite site(ca);
    site.backend.expect(c.reply);
    auto client = clientTrusting(ca);
    EventLog log;
    log.attach(*client);
    StringSink sink;
    if (c.failure.empty()) {
        client->get(site.url(), sink);
        EXPECT_EQ(sink.text, bodyOf(c.bodySize));
    } else {
        EXPECT_EQ(failureOf(*client, site.url(), sink),
                  tzl::test::underWine() && !c.underWine.empty() ? c.underWine : c.failure);
    }
    EXPECT_EQ(log.events, c.events);
}

const std::size_t Limit = 16384;

INSTANTIATE_TEST_SUITE_P(
    Replies, LikePlainHttp,
    ::testing::Values(SameCase{"lines_up_to_the_limit",
                               Reply::raw("HTTP/1.1 200 " + pad(Limit - 14) + "\r\nX-Pad: " +
                                          pad(Limit - 8) + "\r\nContent-Length: 2\r\n\r\nab"),
                               "",
                               {"b2", "w2", "e"},
                               2},
                      SameCase{"header_line_over_the_limit",
                               Reply::raw("HTTP/1.1 200 OK\r\nX-Pad: " + pad(Limit - 7) +
                                          "\r\nContent-Length: 0\r\n\r\n"),
                               "Reply line longer than 16384 characters",
                               {},
                               0},
                      SameCase{"not_found",
                               Reply::status(404, "Not Found", "missing!"),
                               "HTTP/1.1 404 Not Found",
                               {},
                               0},
                      // Wine 8 reads a reset as an orderly close, which
                      // inside TLS is an end without close_notify.
                      SameCase{
                          "reset_mid_body",
                          Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
                              .pause(100ms)
                              .reset(),
                          "Connection reset by peer",
                          {"b100", "w10", "e"},
                          0,
                          Unclean}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Https, TheRequestIsTheSameGetAsOverHttp)
{
    TestCa ca;
    TlsSite site(ca);
    site.backend.expect(Reply::ok("x"));
    site.backend.expect(Reply::ok("y"));
    auto client = clientTrusting(ca);
    const std::string port = std::to_string(site.front.port());
    EXPECT_EQ(client->get(site.url("/updates/zlv_mirror1.txt?a=1#top")), "x");
    EXPECT_EQ(client->get("https://localhost:" + port + "/"), "y");
    const auto requests = site.backend.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw, "GET /updates/zlv_mirror1.txt?a=1 HTTP/1.1\r\n"
                               "Content-Type: text/html\r\n"
                               "Host: 127.0.0.1:" +
                                   port +
                                   "\r\n"
                                   "Accept: text/html, */*\r\n"
                                   "User-Agent: " +
                                   UA + "\r\n\r\n");
    EXPECT_EQ(requests[1].raw, "GET / HTTP/1.1\r\n"
                               "Content-Type: text/html\r\n"
                               "Host: localhost:" +
                                   port +
                                   "\r\n"
                                   "Accept: text/html, */*\r\n"
                                   "User-Agent: " +
                                   UA + "\r\n\r\n");
}

TEST(Https, ASilentServerTimesOutMidBody)
{
    TestCa ca;
    TlsSite site(ca);
    site.backend.expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nab").stall());
    auto client = clientTrusting(ca);
    client->readTimeout = 300ms;
    int waits = 0;
    client->waitHook = [&] {
        ++waits;
    };
    EventLog log;
    log.attach(*client);
    EXPECT_EQ(failureOf(*client, site.url()), "Read timed out after 0.3 s");
    EXPECT_EQ(log.events, (std::vector<std::string>{"b10", "w2", "e"}));
    EXPECT_GE(waits, 3);
    EXPECT_FALSE(client->connected());
}

TEST(Https, WithoutASecureChannelFailsBeforeAnyConnection)
{
    ScriptedServer server;
    HttpClient client(makePlatformTransport());
    EXPECT_EQ(failureOf(client, "https://127.0.0.1:" + std::to_string(server.port()) + "/"),
              "HTTPS is not supported in this build");
    EXPECT_EQ(server.connectionCount(), 0);
}

// ---- Cancel --------------------------------------------------------------

TEST(HttpsDisconnect, EndsABodyWithoutFailureAndTheNextRequestStartsAfresh)
{
    TestCa ca;
    TlsSite site(ca);
    site.backend.expect(Reply::ok(bodyOf(200000)));
    site.backend.expect(Reply::ok("after"));
    auto client = clientTrusting(ca);
    EventLog log;
    log.attach(*client);
    client->events.work = [&](std::int64_t count) {
        log.events.push_back("w" + std::to_string(count));
        if (count >= 65536)
            client->disconnect();
    };
    StringSink sink;
    EXPECT_EQ(client->get(site.url(), sink), HttpClient::Outcome::Cancelled);
    EXPECT_EQ(log.events, (std::vector<std::string>{"b200000", "w32768", "w65536", "e"}));
    EXPECT_EQ(sink.text, bodyOf(65536));
    EXPECT_FALSE(client->connected());

    client->events = {};
    EXPECT_EQ(client->get(site.url()), "after");
    EXPECT_EQ(site.front.handshakes(), 2);
}

TEST(HttpsDisconnect, CancelsAChunkedBodyWithoutFailure)
{
    TestCa ca;
    TlsSite site(ca);
    site.backend.expect(Reply::chunked({bodyOf(40000), "second chunk"}));
    auto client = clientTrusting(ca);
    client->events.work = [&](std::int64_t) {
        client->disconnect();
    };
    StringSink sink;
    EXPECT_EQ(client->get(site.url(), sink), HttpClient::Outcome::Cancelled);
    EXPECT_EQ(sink.text, bodyOf(32768));
}

// ---- Keep-alive ----------------------------------------------------------

TEST(HttpsKeepAlive, RequestsShareOneTlsConnection)
{
    TestCa ca;
    TlsSite site(ca);
    site.backend.expect(Reply::ok("one"));
    site.backend.expect(Reply::chunked({"tw", "o"}));
    site.backend.expect(Reply::status(404, "Not Found", "gone"));
    site.backend.expect(Reply::ok(bodyOf(100000)));
    auto client = clientTrusting(ca);
    EXPECT_EQ(client->get(site.url("/1")), "one");
    EXPECT_EQ(client->get(site.url("/2")), "two");
    EXPECT_EQ(failureOf(*client, site.url("/3")), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(client->get(site.url("/4")), bodyOf(100000));
    EXPECT_TRUE(client->connected());
    EXPECT_EQ(site.front.handshakes(), 1);
    EXPECT_EQ(site.backend.connectionCount(), 1);
}

TEST(HttpsKeepAlive, TheSchemeIsPartOfTheEndpoint)
{
    TestCa ca;
    TlsSite site(ca);
    TlsSite other(ca);
    site.backend.expect(Reply::ok("tls"));
    site.backend.expect(Reply::ok("plain"));
    site.backend.expect(Reply::ok("tls again"));
    other.backend.expect(Reply::ok("other site"));
    auto client = clientTrusting(ca);
    const std::string plain = site.backend.url("/");
    EXPECT_EQ(client->get(site.url()), "tls");
    EXPECT_EQ(client->get(plain), "plain");
    EXPECT_EQ(client->get(site.url()), "tls again");
    EXPECT_EQ(client->get(other.url()), "other site");
    EXPECT_EQ(site.front.handshakes(), 2);
    EXPECT_EQ(other.front.handshakes(), 1);
    // Three connections to the back end: TLS, plain, TLS.
    EXPECT_EQ(site.backend.connectionCount(), 3);
}

class ServerCloses : public ::testing::TestWithParam<bool>
{
};

// Whether the server ends TLS cleanly or drops the connection, a kept-alive
// connection it has closed is noticed or retried, never a failure.
TEST_P(ServerCloses, AKeptAliveConnectionIsOpenedAgain)
{
    TestCa ca;
    TlsSite site(ca, {}, 0, GetParam());
    site.backend.expect(Reply::ok("one").close());
    site.backend.expect(Reply::ok("two"));
    site.backend.expect(Reply::raw("").close()); // takes the request, answers nothing
    site.backend.expect(Reply::ok("three"));
    auto client = clientTrusting(ca);
    EXPECT_EQ(client->get(site.url("/1")), "one");
    std::this_thread::sleep_for(50ms); // let the close arrive
    EXPECT_EQ(client->get(site.url("/2")), "two");
    EXPECT_EQ(client->get(site.url("/3")), "three");
    const auto requests = site.backend.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[2].raw, requests[3].raw) << "the unanswered request went once more";
    EXPECT_EQ(site.front.handshakes(), 3);
}

INSTANTIATE_TEST_SUITE_P(Ends, ServerCloses, ::testing::Values(true, false), [](const auto &info) {
    return std::string(info.param ? "with_close_notify" : "without_close_notify");
});

} // namespace
