// SPDX-License-Identifier: MIT
// The mirror of the day, the proxy settings and Continue on the Welcome page,
// against the scripted server and the real tinyproxy.
#include "window_test_main.h"

#include "composition/platform_services.h"
#include "servers/scripted_server.h"
#include "servers/tinyproxy_peer.h"
#include "window/download_window.h"
#include "window/widgets/flat_edit.h"
#include "window/widgets/flat_progress_bar.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"
#include "window/widgets/picture.h"
#include "window/widgets/push_button.h"

#include <QCheckBox>
#include <QTest>

#include <memory>
#include <optional>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::ScriptedServer;

namespace
{

QString failureMessage(const std::string &host)
{
    return QString::fromStdString("Unable to connect to the http://" + host +
                                  " website\r\rPlease check your firewall or configure proxy "
                                  "settings");
}

// A Monday, and the days after it.
std::chrono::year_month_day calendarDate(const QDate &day)
{
    // QDate returns month and day as int, while the chrono constructors take unsigned, hence the
    // casts.
    return std::chrono::year_month_day{std::chrono::year(day.year()),
                                       std::chrono::month(static_cast<unsigned>(day.month())),
                                       std::chrono::day(static_cast<unsigned>(day.day()))};
}

// Maps an ISO weekday to a date, 1 being Monday: weekDay(1) is 14 December 2026 and weekDay(2) is
// Tuesday the 15th.
QDate weekDay(int isoDay)
{
    return QDate(2026, 12, 14).addDays(isoDay - 1);
}

} // namespace

Q_DECLARE_METATYPE(std::vector<Reply>)

class DiscoveryTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    // Talks to the server above, so cleanup() destroys it first.
    std::unique_ptr<DownloadWindow> w;
    std::string host;

    // Shows an active window whose primary site is the scripted server, unless the caller names
    // another host. The mirror and domain names are fixed, and the day defaults to a Monday, for
    // which the first request asks for the mirror1 list.
    void startWindow(QDate day = weekDay(1), std::optional<std::string> primaryHost = {})
    {
        auto services = composition::withPlatformServices<WindowServices>();
        services.sites.primaryHost = primaryHost.value_or(host);
        services.sites.mirrorHost = "mirror.zolvane.test";
        services.sites.primaryDomain = "zolvane.test";
        // Captured by value, because the window can ask for the date after this function has
        // returned and its parameter is gone.
        services.today = [day] {
            return calendarDate(day);
        };
        w = std::make_unique<DownloadWindow>(services);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    void setProxyPage(bool use, const QString &server, const QString &port, bool auth,
                      const QString &user, const QString &password)
    {
        w->useProxyCheckBox->setChecked(use);
        w->proxyServerEdit->setText(server);
        w->proxyPortEdit->setText(port);
        w->proxyAuthenticationCheckBox->setChecked(auth);
        w->proxyUserNameEdit->setText(user);
        w->proxyPasswordEdit->setText(password);
    }

    // After a failed Continue the page, title and file name must still be those of the Welcome
    // page.
    void verifyWelcomeStays()
    {
        QCOMPARE(w->pages->activePage(), w->welcomePage);
        QCOMPARE(w->windowTitle(), QStringLiteral("Welcome to Setup - Zolvane"));
        QCOMPARE(w->fileNameLabel->caption(), QStringLiteral("tarnwick.exe"));
    }

private Q_SLOTS:
    // Qt Test runs this before each test function. The server comes first because host is made
    // from its port. The end request and end action sit on the one Application instance, so they
    // are set anew here lest one test's state reach the next.
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        host = "127.0.0.1:" + std::to_string(server->port());
        Application::instance()->resetEndRequest();
        Application::instance()->setEndAction([] {});
    }
    void cleanup()
    {
        w.reset();
        server.reset();
    }

    // The day moves from Tuesday the 15th to Wednesday the 16th between two showings of the same
    // window. The mirror picked on the first showing, mirror2, must survive the second.
    void theChoiceHoldsForTheRun()
    {
        QDate day = weekDay(2); // a Tuesday, shortly before midnight
        auto services = composition::withPlatformServices<WindowServices>();
        services.today = [&day] {
            return calendarDate(day);
        };
        w = std::make_unique<DownloadWindow>(services);
        w->show();
        day = day.addDays(1);
        w->hide();
        w->show();
        QCOMPARE(w->wizard().mirrorId(), std::string("mirror2"));
    }

    // Every way discovery fails is tested against the wizard; here, the box
    // that the window shows for it.
    void failureBoxIsCentredOnTheScreen()
    {
        startWindow();
        server->expect(Reply::ok(""));
        // Must exist before the click: the box is modal and opens while mouseClick() is still
        // running, so the lines after the click are reached only once it has been answered.
        test::ModalAnswerer answerer;

        QTest::mouseClick(w->continueButton, Qt::LeftButton);

        QCOMPARE(answerer.seen().size(), 1);
        const auto &box = answerer.seen()[0];
        QCOMPARE(box.caption, QStringLiteral("Zolvane Setup Download"));
        QCOMPARE(box.message, failureMessage(host));
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        // Centred on the screen, not over the window.
        QCOMPARE(box.parent, nullptr);
        QVERIFY(box.okIsDefault);
        // Two carriage returns: the second sentence stands below one empty line.
        QVERIFY(box.text.contains(QStringLiteral(" website\n\nPlease check")));
        verifyWelcomeStays();
    }

    void throughTinyproxyFromTheProxyPage()
    {
        if (!test::TinyproxyPeer::available())
            QSKIP("tinyproxy is not installed");
        // Started with the same user name and password that are typed into the page below.
        test::TinyproxyPeer proxy("zolvane", "pr0xy-pass");
        startWindow();
        const std::string address = "http://" + host + "/files/tarnwick.exe";
        // Replies are queued in the order of the requests: the first body is the download address
        // that the wizard must report afterwards, the second answers the request that follows it.
        server->expect(Reply::ok(address));
        server->expect(Reply::ok("counted"));

        // As a user fills in the Proxy page.
        w->proxyConfigurationAction->trigger();
        QTest::mouseClick(w->useProxyCheckBox, Qt::LeftButton);
        QTest::keyClicks(w->proxyServerEdit, QStringLiteral("127.0.0.1"));
        QTest::keyClicks(w->proxyPortEdit, QString::number(proxy.port()));
        QTest::mouseClick(w->proxyAuthenticationCheckBox, Qt::LeftButton);
        QTest::keyClicks(w->proxyUserNameEdit, QStringLiteral("zolvane"));
        QTest::keyClicks(w->proxyPasswordEdit, QStringLiteral("pr0xy-pass"));
        QTest::mouseClick(w->proxyContinueButton, Qt::LeftButton);
        // Continue on the Proxy page leads back to the Welcome page; discovery starts only with
        // the next click.
        QCOMPARE(w->pages->activePage(), w->welcomePage);

        test::ModalAnswerer answerer;
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        // No box may have appeared; if one did, the proxy's log is printed with the failure.
        QVERIFY2(answerer.seen().isEmpty(), proxy.log().c_str());
        QCOMPARE(w->pages->activePage(), w->choicePage);
        QCOMPARE(w->wizard().downloadAddress(), address);
        const auto requests = server->requests();
        // Checked before requests[0] is read, since QCOMPARE leaves the test on a mismatch.
        QCOMPARE(requests.size(), size_t(2));
        // The proxy passed the requests on; the credentials stayed with it.
        QVERIFY(requests[0].raw.starts_with("GET /updates/zlv_mirror1.txt HTTP/1."));
        // Proxy-Authorization is meant for the proxy alone, so the site's server must not find it
        // in the request.
        QVERIFY(requests[0].raw.find("Proxy-Authorization") == std::string::npos);
    }
};

#include "discovery_test.moc"
TZL_WINDOW_TEST(DiscoveryTest)
