// SPDX-License-Identifier: MIT
// The window with PrimarySiteScheme https: the Welcome page names the https
// home. What Continue asks over TLS is tested against the wizard.
#include "window_test_main.h"

#include "composition/platform_services.h"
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
using tzl::test::ScriptedServer;
using tzl::test::TestCa;
using tzl::test::TlsFront;
using tzl::test::TlsFrontOptions;

// Puts a TLS front with a certificate from a test CA before a scripted server, points the window
// at the front and reads the Welcome text. Continue is not clicked, so no replies are queued on
// the server.
class HttpsDiscoveryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestCa> ca;
    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<TlsFront> front;
    std::unique_ptr<DownloadWindow> w;
    // Address and port of the TLS front, not of the plain server behind it.
    std::string host;

    // The window with the primary site at the TLS front, trusting the CA.
    void startWindow(const TestCa &trusted)
    {
        auto services = composition::withPlatformServices<WindowServices>();
        services.sites.primaryHost = host;
        services.sites.mirrorHost = "mirror.zolvane.test";
        services.sites.primaryDomain = "zolvane.test";
        services.sites.primaryScheme = "https";
        // The front's certificate is issued by the test CA, so that CA's certificate is handed to
        // the secure channel as the one to trust.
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
    // The order matters: the front needs the server's port and a certificate from the CA, and host
    // needs the front's port.
    void init()
    {
        ca = std::make_unique<TestCa>();
        server = std::make_unique<ScriptedServer>();
        front = std::make_unique<TlsFront>(server->port(), TlsFrontOptions{ca->issue()});
        host = "127.0.0.1:" + std::to_string(front->port());
        Application::instance()->resetEndRequest();
        Application::instance()->setEndAction([] {});
    }
    // Tears down in the reverse order of init(), so the window goes before the front it points to,
    // and the front before its server.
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
};

#include "https_discovery_test.moc"
TZL_WINDOW_TEST(HttpsDiscoveryTest)
