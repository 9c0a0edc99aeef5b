// SPDX-License-Identifier: MIT
// Continue on the Welcome page with PrimarySiteScheme https: the mirror file
// and the counter are asked over TLS from a loopback server whose
// certificate a CA made for the run has issued.
#include "window_test_main.h"

#include "platform/tls/tls_transport.h"
#include "servers/scripted_server.h"
#include "servers/test_pki.h"
#include "servers/tls_front.h"
#include "window/download_window.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"

#include <QTest>

#include <memory>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using tzl::test::TestCa;
using tzl::test::TlsFront;
using tzl::test::TlsFrontOptions;

namespace
{

const std::string UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

std::string directGet(const std::string &path, const std::string &host)
{
    return "GET " + path + " HTTP/1.1\r\nContent-Type: text/html\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nUser-Agent: " + UserAgent + "\r\n\r\n";
}

} // namespace

class HttpsDiscoveryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> ca;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<TlsFront> front;
    std::unique_ptr<DownloadWindow> w;
    std::string host;

    // The window with the primary site at the TLS front, trusting the CA.
    void startWindow(const TestCa &trusted)
    {
        WindowServices services;
        services.sites.primaryHost = host;
        services.sites.mirrorHost = "mirror.zolvane.test";
        services.sites.primaryDomain = "zolvane.test";
        services.sites.primaryScheme = "https";
        services.secureChannel = platform::makePlatformSecureChannel(trusted.certificatePem());
        services.today = [] {
            return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                               std::chrono::day(14)}; // a Monday: mirror1
        };
        w = std::make_unique<DownloadWindow>(services);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

private Q_SLOTS:
    void init()
    {
        ca = std::make_unique<TestCa>();
        server = std::make_unique<ScriptedServer>();
        front = std::make_unique<TlsFront>(server->port(), TlsFrontOptions{ca->issue()});
        host = "127.0.0.1:" + std::to_string(front->port());
        Application::instance()->resetEndRequest();
        Application::instance()->setEndAction([] {});
    }
    void cleanup()
    {
        w.reset();
        front.reset();
        server.reset();
        ca.reset();
    }

    void theWelcomePageNamesTheHttpsHome()
    {
        startWindow(*ca);
        QVERIFY(w->welcomeTextLabel->caption().contains(
            QString::fromStdString("please visit our website at https://" + host)));
    }

    void continueAsksTheSiteOverTls()
    {
        startWindow(*ca);
        const std::string address = "https://" + host + "/files/tarnwick.exe";
        server->expect(Reply::ok(address));
        server->expect(Reply::ok("counted"));
        test::ModalAnswerer answerer;

        QTest::mouseClick(w->continueButton, Qt::LeftButton);

        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(w->wizard().downloadAddress(), address);
        QCOMPARE(w->pages->activePage(), w->choicePage);
        QCOMPARE(w->fileNameLabel->caption(), QStringLiteral("tarnwick.exe"));
        // Inside TLS the requests are the ones of http, on one connection
        // that is closed afterwards.
        const auto requests = server->requests();
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(requests[0].raw, directGet("/updates/zlv_mirror1.txt", host));
        QCOMPARE(requests[1].raw, directGet("/core/counter/zlv_counter.php", host));
        QCOMPARE(requests[1].connection, requests[0].connection);
        QCOMPARE(front->handshakes(), 1);
        QVERIFY(!w->wizard().httpClient().connected());
    }

    void anUntrustedSiteEndsInTheMessage()
    {
        const TestCa stranger("Stranger CA");
        startWindow(stranger);
        server->expect(Reply::ok("https://" + host + "/files/tarnwick.exe"));
        test::ModalAnswerer answerer;

        QTest::mouseClick(w->continueButton, Qt::LeftButton);

        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].message,
                 QString::fromStdString("Unable to connect to the http://" + host +
                                        " website\r\rPlease check your firewall or configure "
                                        "proxy settings"));
        QCOMPARE(w->pages->activePage(), w->welcomePage);
        QVERIFY(w->wizard().downloadAddress().empty());
        QVERIFY(server->requests().empty());
    }
};

#include "https_discovery_test.moc"
TZL_WINDOW_TEST(HttpsDiscoveryTest)
