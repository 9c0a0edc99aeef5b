// SPDX-License-Identifier: MIT
// Continue with PrimarySiteScheme https: the mirror file and the counter are
// asked over TLS from a loopback server whose certificate a CA made for the
// run has issued.
#include "wizard/wizard_rig.h"

#include "platform/tls/tls_transport.h"
#include "servers/test_pki.h"
#include "servers/tls_front.h"

#include <string>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::TestCa;
using tzl::test::TlsFront;
using tzl::test::TlsFrontOptions;
using tzl::wizard::Page;

namespace
{

std::string directGet(const std::string &path, const std::string &host)
{
    return "GET " + path + " HTTP/1.1\r\nContent-Type: text/html\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nUser-Agent: " +
           "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)\r\n\r\n";
}

// The wizard with the primary site at a TLS front, trusting the CA given.
class HttpsDiscovery : public testing::Test
{
protected:
    void start(const TestCa &trusted)
    {
        rig.services.sites.primaryHost = host;
        rig.services.sites.primaryScheme = "https";
        rig.services.secureChannel = platform::makePlatformSecureChannel(trusted.certificatePem());
        rig.start();
    }

    test::WizardRig rig;
    TestCa ca;
    TlsFront front{rig.server.port(), TlsFrontOptions{ca.issue()}};
    std::string host = "127.0.0.1:" + std::to_string(front.port());
};

TEST_F(HttpsDiscovery, TheWelcomeTextNamesTheHttpsHome)
{
    start(ca);
    EXPECT_NE(rig.wizard->welcomeText().find("please visit our website at https://" + host),
              std::string::npos);
}

TEST_F(HttpsDiscovery, ContinueAsksTheSiteOverTls)
{
    start(ca);
    const std::string address = "https://" + host + "/files/tarnwick.exe";
    rig.server.expect(Reply::ok(address));
    rig.server.expect(Reply::ok("counted"));
    rig.wizard->continueClicked();

    EXPECT_TRUE(rig.view.boxes.empty());
    EXPECT_EQ(rig.wizard->downloadAddress(), address);
    EXPECT_EQ(rig.view.page, Page::Choice);
    // Inside TLS the requests are the ones of http, on one connection that
    // is closed afterwards.
    const auto requests = rig.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].raw, directGet("/updates/zlv_mirror1.txt", host));
    EXPECT_EQ(requests[1].raw, directGet("/core/counter/zlv_counter.php", host));
    EXPECT_EQ(requests[1].connection, requests[0].connection);
    EXPECT_EQ(front.handshakes(), 1);
    EXPECT_FALSE(rig.wizard->httpClient().connected());
}

TEST_F(HttpsDiscovery, AnUntrustedSiteEndsInTheMessage)
{
    const TestCa stranger("Stranger CA");
    start(stranger);
    rig.server.expect(Reply::ok("https://" + host + "/files/tarnwick.exe"));
    rig.wizard->continueClicked();

    // The message names the site with the scheme it is asked with.
    ASSERT_EQ(rig.view.boxes.size(), 1u);
    EXPECT_EQ(rig.view.boxes[0].text,
              "Unable to connect to the https://" + host +
                  " website\r\rPlease check your firewall or configure proxy settings");
    EXPECT_EQ(rig.view.page, Page::Welcome);
    EXPECT_TRUE(rig.wizard->downloadAddress().empty());
    EXPECT_TRUE(rig.server.requests().empty());
}

} // namespace
