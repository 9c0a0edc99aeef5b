// SPDX-License-Identifier: MIT
// The client signs on at the real squid with NTLM, through the system's
// library (GSSAPI with gss-ntlmssp; SSPI, under wine through samba's
// ntlm_auth), with the Proxy page's user name and password; squid's helper
// (ntlm_acceptor) takes any well-formed exchange.
#include "routines/http/http_client.h"

#include "platform/net/platform_proxy_sign_on.h"
#include "platform/net/tcp_socket.h"

#ifndef _WIN32
#include "servers/kerberos_realm.h"
#endif
#include "servers/scripted_server.h"
#include "servers/squid_peer.h"
#include "support/http_probes.h"

#include <gtest/gtest.h>

#include <memory>

using tzl::http::HttpClient;
using tzl::platform::makePlatformProxySignOn;
using tzl::platform::makePlatformTransport;
using tzl::test::failureOf;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::SquidPeer;
#ifndef _WIN32
using tzl::test::KerberosRealm;
#endif

namespace
{

// Whether the system speaks NTLM with a user name and password given.
bool systemSpeaksNtlm()
{
    return makePlatformProxySignOn()->start("NTLM", "proxy.test", {"alice", "x"}) != nullptr;
}

class Squid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SquidPeer::available())
            GTEST_SKIP() << SquidPeer::unavailableReason();
        if (!systemSpeaksNtlm())
            GTEST_SKIP() << "the system has no NTLM (Linux: gss-ntlmssp; wine: samba's ntlm_auth)";
        proxy_ = std::make_unique<SquidPeer>(SquidPeer::ntlmThrough(TZL_NTLM_ACCEPTOR));
        client_.proxyParams.proxyServer = "127.0.0.1";
        client_.proxyParams.proxyPort = proxy_->port();
        client_.proxySignOn = makePlatformProxySignOn();
    }

    ScriptedServer site_;
    std::unique_ptr<SquidPeer> proxy_;
    HttpClient client_{makePlatformTransport()};
};

// Basic goes first, as the page asks; squid offers NTLM alone, and the
// handshake with the page's credentials gets the file, twice on the same
// signed-on connection. Before it, NTLM as the user the program runs as:
// on Linux gss-ntlmssp has no credentials of the user's and gives no first
// token, so no round goes out; under wine the first token goes out and its
// NTLM, which holds no logon of the user's, refuses the proxy's challenge,
// so the page's round goes on a new connection. On Windows in a domain the
// first round would sign on. Negotiate (Kerberos) is not offered here: a
// realm of its own (krb5-kdc) did not fit the suite's time; the scripted
// rounds of http_test cover its order and bytes.
TEST_F(Squid, SignsOnWithNtlmAndThePagesCredentials)
{
    client_.proxyParams.basicAuthentication = true;
    client_.proxyParams.proxyUsername = "CORP\\alice";
    client_.proxyParams.proxyPassword = "pr0xy-pass";
    site_.expect(Reply::ok("through squid"));
    site_.expect(Reply::ok("and again"));

    EXPECT_EQ(client_.get(site_.url("/updates/zlv_mirror1.txt")), "through squid") << proxy_->log();
    EXPECT_EQ(client_.get(site_.url("/files/tarnwick.exe")), "and again") << proxy_->log();
    const std::string log = proxy_->accessLogOnceItHolds("TCP_MISS/200");
    EXPECT_NE(log.find("TCP_MISS/200"), std::string::npos) << log;
    EXPECT_NE(log.find("alice"), std::string::npos) << log;
    EXPECT_EQ(log.find("pr0xy-pass"), std::string::npos);
}

// Without credentials on the page and without NTLM credentials of the
// user's own, no handshake can begin: the proxy's refusal stands.
TEST_F(Squid, WithoutCredentialsTheRefusalStands)
{
    const std::string text = failureOf(client_, site_.url("/"));
    EXPECT_EQ(text.rfind("HTTP/1.1 407 Proxy Authentication Required", 0), 0u) << text;
    EXPECT_TRUE(site_.requests().empty());
}

#ifndef _WIN32

// Single sign-on: squid asks for Negotiate, the user holds a Kerberos
// ticket of the test's realm, and the client signs on as that user with no
// credentials on the Proxy page. Linux only: wine's Kerberos would need the
// realm beside wine as a fixture of its own.
class SquidWithKerberos : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!SquidPeer::available())
            GTEST_SKIP() << SquidPeer::unavailableReason();
        if (!KerberosRealm::available())
            GTEST_SKIP() << KerberosRealm::unavailableReason();
        realm_ = std::make_unique<KerberosRealm>();
        proxy_ = std::make_unique<SquidPeer>(
            SquidPeer::negotiateWith(realm_->keytab(), realm_->servicePrincipal()));
        client_.proxyParams.proxyServer = "127.0.0.1";
        client_.proxyParams.proxyPort = proxy_->port();
        client_.proxySignOn = makePlatformProxySignOn();
    }
    void TearDown() override
    {
        // squid goes before the realm whose configuration it was started with.
        proxy_.reset();
        realm_.reset();
    }

    ScriptedServer site_;
    std::unique_ptr<KerberosRealm> realm_;
    std::unique_ptr<SquidPeer> proxy_;
    HttpClient client_{makePlatformTransport()};
};

TEST_F(SquidWithKerberos, NegotiateSignsOnAsTheUserWithTheTicket)
{
    site_.expect(Reply::ok("signed on"));
    EXPECT_EQ(client_.get(site_.url("/updates/zlv_mirror1.txt")), "signed on")
        << proxy_->log() << realm_->log();
    const std::string user = std::string(KerberosRealm::User) + "@" + KerberosRealm::Realm;
    const std::string log = proxy_->accessLogOnceItHolds(user);
    EXPECT_NE(log.find(user), std::string::npos) << log;
}

// Without a ticket no handshake can begin: the proxy's refusal stands, and
// no second round is tried.
TEST_F(SquidWithKerberos, WithoutATicketTheRefusalStands)
{
    realm_->forgetTicket();
    EXPECT_EQ(failureOf(client_, site_.url("/")), "HTTP/1.1 407 Proxy Authentication Required");
    EXPECT_TRUE(site_.requests().empty());
}

#endif

} // namespace
