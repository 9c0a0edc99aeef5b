// SPDX-License-Identifier: MIT
// The mirror of the day, the proxy settings and Continue on the Welcome page,
// against the scripted server and the real tinyproxy.
#include "window_test_main.h"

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

const std::string UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";

// The request as the client must write it, directly to the site.
std::string directGet(const std::string &path, const std::string &host)
{
    return "GET " + path + " HTTP/1.1\r\nContent-Type: text/html\r\nHost: " + host +
           "\r\nAccept: text/html, */*\r\nUser-Agent: " + UserAgent + "\r\n\r\n";
}

QString failureMessage(const std::string &host)
{
    return QString::fromStdString("Unable to connect to the http://" + host +
                                  " website\r\rPlease check your firewall or configure proxy "
                                  "settings");
}

// A Monday, and the days after it.
std::chrono::year_month_day calendarDate(const QDate &day)
{
    return std::chrono::year_month_day{std::chrono::year(day.year()),
                                       std::chrono::month(static_cast<unsigned>(day.month())),
                                       std::chrono::day(static_cast<unsigned>(day.day()))};
}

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
    std::unique_ptr<DownloadWindow> w;
    std::string host;

    void startWindow(QDate day = weekDay(1), std::optional<std::string> primaryHost = {})
    {
        WindowServices services;
        services.sites.primaryHost = primaryHost.value_or(host);
        services.sites.mirrorHost = "mirror.zolvane.test";
        services.sites.primaryDomain = "zolvane.test";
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

    void verifyWelcomeStays()
    {
        QCOMPARE(w->pages->activePage(), w->welcomePage);
        QCOMPARE(w->windowTitle(), QStringLiteral("Welcome to Setup - Zolvane"));
        QCOMPARE(w->fileNameLabel->caption(), QStringLiteral("tarnwick.exe"));
    }

private Q_SLOTS:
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

    void mirrorOfTheDay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("mirrorId");
        QTest::addColumn<QString>("label");
        const QString primary = QStringLiteral("www.zolvane.test (primary download site)");
        const QString mirror =
            QStringLiteral("mirror.zolvane.test (zolvane.test official mirror site)");
        const char *names[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                               "Friday", "Saturday", "Sunday",    "the next Monday"};
        for (int d = 1; d <= 8; ++d) {
            const bool odd = ((d - 1) % 7 + 1) % 2 == 1; // ISO weekday
            QTest::newRow(names[d - 1])
                << weekDay(d) << QString::fromLatin1(odd ? "mirror1" : "mirror2")
                << (odd ? primary : mirror);
        }
    }
    void mirrorOfTheDay()
    {
        QFETCH(QDate, day);
        QFETCH(QString, mirrorId);
        QFETCH(QString, label);
        startWindow(day, "www.zolvane.test");
        QCOMPARE(QString::fromStdString(w->wizard().mirrorId()), mirrorId);
        QCOMPARE(w->fromSiteLabel->caption(), label);
    }

    void theChoiceHoldsForTheRun()
    {
        QDate day = weekDay(2); // a Tuesday, shortly before midnight
        WindowServices services;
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

    void applyProxySettings_data()
    {
        QTest::addColumn<bool>("use");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("port");
        QTest::addColumn<bool>("auth");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("wantServer");
        QTest::addColumn<int>("wantPort");
        QTest::addColumn<bool>("wantAuth");
        QTest::addColumn<QString>("wantUser");
        QTest::addColumn<QString>("wantPassword");
        const QString none;
        QTest::newRow("all off") << false << "proxy"
                                 << "3128" << false << "u"
                                 << "p" << none << 0 << false << none << none;
        QTest::newRow("proxy with hex port, text not trimmed")
            << true << " proxy "
            << "$C38" << false << "u"
            << "p"
            << " proxy " << 3128 << false << none << none;
        QTest::newRow("bad port gives 8080")
            << true << "proxy"
            << "31a8" << false << none << none << "proxy" << 8080 << false << none << none;
        QTest::newRow("authentication without the proxy box")
            << false << "proxy"
            << "3128" << true << "alice"
            << "s3cret" << none << 0 << true << "alice"
            << "s3cret";
        QTest::newRow("proxy box with an empty server")
            << true << ""
            << "3128" << true << ""
            << "" << none << 3128 << true << none << none;
    }
    void applyProxySettings()
    {
        QFETCH(bool, use);
        QFETCH(QString, server);
        QFETCH(QString, port);
        QFETCH(bool, auth);
        QFETCH(QString, user);
        QFETCH(QString, password);
        startWindow();
        setProxyPage(use, server, port, auth, user, password);
        w->wizard().applyProxySettings();
        const proxy::ProxyParams &p = w->wizard().httpClient().proxyParams;
        QTEST(QString::fromStdString(p.ProxyServer), "wantServer");
        if (!p.ProxyServer.empty())
            QTEST(int(p.ProxyPort), "wantPort");
        QTEST(p.BasicAuthentication, "wantAuth");
        QTEST(QString::fromStdString(p.ProxyUsername), "wantUser");
        QTEST(QString::fromStdString(p.ProxyPassword), "wantPassword");
    }

    void continueShowsTheChoicePage_data()
    {
        QTest::addColumn<int>("isoDay");
        QTest::addColumn<QString>("mirrorPath");
        QTest::newRow("mirror1 day") << 3 << QStringLiteral("/updates/zlv_mirror1.txt");
        QTest::newRow("mirror2 day") << 4 << QStringLiteral("/updates/zlv_mirror2.txt");
    }
    void continueShowsTheChoicePage()
    {
        QFETCH(int, isoDay);
        QFETCH(QString, mirrorPath);
        startWindow(weekDay(isoDay));
        const std::string address = "http://" + host + "/files/tarnwick.exe";
        server->expect(Reply::ok(address));
        server->expect(Reply::ok("counted"));

        QTest::mouseClick(w->continueButton, Qt::LeftButton);

        QCOMPARE(w->wizard().downloadAddress(), address);
        QCOMPARE(w->pages->activePage(), w->choicePage);
        QCOMPARE(w->windowTitle(), QStringLiteral("File Download - Zolvane"));
        QCOMPARE(w->fileNameLabel->caption(), QStringLiteral("tarnwick.exe"));
        // The Progress page is prepared for the transfer.
        QCOMPARE(w->savingHeadingLabel->caption(), QStringLiteral("Saving:"));
        QCOMPARE(w->timeLeftHeadingLabel->caption(), QStringLiteral("Estimated time left:"));
        for (Label *l : {w->timeLeftLabel, w->savingToLabel, w->transferRateLabel})
            QCOMPARE(l->caption(), QStringLiteral("."));
        QVERIFY(!w->openFolderButton->isEnabled());
        QVERIFY(!w->runSetupButton->isEnabled());
        QCOMPARE(w->progressButton->text(), QStringLiteral("Cancel"));
        QVERIFY(w->downloadingSign->isVisibleTo(w->progressPage));
        QVERIFY(!w->completeSign->isVisibleTo(w->progressPage));
        QCOMPARE(w->wizard().transferSeconds(), 1);
        // The progress events of discovery changed nothing.
        QCOMPARE(w->progressBar->maximum(), 100);
        QVERIFY(!w->secondTimer->isActive());

        // Both requests, exactly as written, on one connection that is then
        // closed.
        const auto requests = server->requests();
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(requests[0].raw, directGet(mirrorPath.toStdString(), host));
        QCOMPARE(requests[1].raw, directGet("/core/counter/zlv_counter.php", host));
        QCOMPARE(requests[1].connection, requests[0].connection);
        QVERIFY(!w->wizard().httpClient().connected());
    }

    void failureKeepsTheWelcomePage_data()
    {
        QTest::addColumn<std::vector<Reply>>("replies");
        QTest::addColumn<int>("requests");
        const std::string address = "http://127.0.0.1:1/tarnwick.exe";
        // The mirror file must hold the address of a file; anything else
        // fails before the counter is asked.
        QTest::newRow("empty mirror file")
            << std::vector<Reply>{Reply::ok(""), Reply::ok("counted")} << 1;
        QTest::newRow("a login page in its place")
            << std::vector<Reply>{Reply::ok("<html><body>Please sign in to use this network: "
                                            "http://portal.test/login.exe</body></html>"),
                                  Reply::ok("counted")}
            << 1;
        QTest::newRow("two addresses")
            << std::vector<Reply>{Reply::ok(address + "\r\n" + address), Reply::ok("counted")} << 1;
        QTest::newRow("another scheme")
            << std::vector<Reply>{Reply::ok("ftp://127.0.0.1/tarnwick.exe"), Reply::ok("counted")}
            << 1;
        QTest::newRow("an address without a host")
            << std::vector<Reply>{Reply::ok("http:///tarnwick.exe"), Reply::ok("counted")} << 1;
        QTest::newRow("the address of a folder")
            << std::vector<Reply>{Reply::ok("http://127.0.0.1:1/files/"), Reply::ok("counted")}
            << 1;
        QTest::newRow("a name of dots")
            << std::vector<Reply>{Reply::ok("http://127.0.0.1:1/files/.."), Reply::ok("counted")}
            << 1;
        QTest::newRow("a relative address")
            << std::vector<Reply>{Reply::ok("/files/tarnwick.exe"), Reply::ok("counted")} << 1;
        QTest::newRow("mirror file 404: no counter request")
            << std::vector<Reply>{Reply::status(404, "Not Found", "<html>gone</html>")} << 1;
        QTest::newRow("counter 404")
            << std::vector<Reply>{Reply::ok(address), Reply::status(404, "Not Found", "nope")} << 2;
        QTest::newRow("redirect not followed")
            << std::vector<Reply>{Reply::status(302, "Found", "",
                                                "Location: http://127.0.0.1:1/other.txt\r\n")}
            << 1;
        QTest::newRow("over-long header line")
            << std::vector<Reply>{Reply::raw(
                   "HTTP/1.1 200 OK\r\nX-Long: " + std::string(16400, 'a') + "\r\n\r\n")}
            << 1;
        QTest::newRow("reset") << std::vector<Reply>{Reply::raw("HTTP/1.1 200 OK\r\n").reset()}
                               << 1;
    }
    void failureKeepsTheWelcomePage()
    {
        QFETCH(std::vector<Reply>, replies);
        QFETCH(int, requests);
        startWindow();
        for (const Reply &r : replies)
            server->expect(r);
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
        QCOMPARE(int(server->requests().size()), requests);
    }

    void unreachableSiteEndsInTheMessage()
    {
        std::uint16_t closedPort = server->port();
        server.reset(); // nobody listens there any more
        host = "127.0.0.1:" + std::to_string(closedPort);
        startWindow();
        test::ModalAnswerer answerer;
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].message, failureMessage(host));
        verifyWelcomeStays();
        server = std::make_unique<ScriptedServer>(); // for cleanup
    }

    void retryMakesBothRequestsAgain()
    {
        startWindow();
        const std::string address = "http://" + host + "/dl/tarnwick.exe";
        server->expect(Reply::ok(address));
        server->expect(Reply::status(404, "Not Found", "nope"));
        server->expect(Reply::ok(address));
        server->expect(Reply::ok("counted"));
        test::ModalAnswerer answerer;
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
        // The Proxy page changed in between is applied again.
        setProxyPage(true, QStringLiteral("127.0.0.1"), QString::number(server->port()), false, {},
                     {});
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(w->pages->activePage(), w->choicePage);
        const auto requests = server->requests();
        QCOMPARE(requests.size(), size_t(4));
        QVERIFY(requests[1].raw.starts_with("GET /core/counter/zlv_counter.php "));
        QVERIFY(requests[2].raw.starts_with("GET http://" + host + "/updates/zlv_mirror1.txt "));
        QVERIFY(
            requests[3].raw.starts_with("GET http://" + host + "/core/counter/zlv_counter.php "));
    }

    // White space around the address is no part of it.
    void whiteSpaceAroundTheAddressIsDropped()
    {
        startWindow();
        const std::string address = "http://" + host + "/a/b/tarnwick.exe?v=2";
        server->expect(Reply::ok(" \t" + address + "\r\n"));
        server->expect(Reply::ok(""));
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QCOMPARE(w->pages->activePage(), w->choicePage);
        QCOMPARE(w->wizard().downloadAddress(), address);
        QCOMPARE(w->fileNameLabel->caption(), QStringLiteral("tarnwick.exe?v=2"));
    }

    void throughTheProxyWithBasicAuthentication()
    {
        // The scripted server stands in for the proxy here, so the request
        // line can be checked byte for byte.
        startWindow(weekDay(1), "www.zolvane.test");
        setProxyPage(true, QStringLiteral("127.0.0.1"), QString::number(server->port()), true,
                     QStringLiteral("alice"), QStringLiteral("s3cret"));
        server->expect(Reply::ok("http://www.zolvane.test/tarnwick.exe"));
        server->expect(Reply::ok(""));
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QCOMPARE(w->pages->activePage(), w->choicePage);
        const auto requests = server->requests();
        QCOMPARE(requests.size(), size_t(2));
        QCOMPARE(requests[0].raw,
                 "GET http://www.zolvane.test:80/updates/zlv_mirror1.txt HTTP/1.1\r\n"
                 "Content-Type: text/html\r\nHost: www.zolvane.test\r\nAccept: text/html, */*\r\n"
                 "User-Agent: " +
                     UserAgent + "\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n\r\n");
    }

    void throughTinyproxyFromTheProxyPage()
    {
        if (!test::TinyproxyPeer::available())
            QSKIP("tinyproxy is not installed");
        test::TinyproxyPeer proxy("zolvane", "pr0xy-pass");
        startWindow();
        const std::string address = "http://" + host + "/files/tarnwick.exe";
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
        QCOMPARE(w->pages->activePage(), w->welcomePage);

        test::ModalAnswerer answerer;
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QVERIFY2(answerer.seen().isEmpty(), proxy.log().c_str());
        QCOMPARE(w->pages->activePage(), w->choicePage);
        QCOMPARE(w->wizard().downloadAddress(), address);
        const auto requests = server->requests();
        QCOMPARE(requests.size(), size_t(2));
        // The proxy passed the requests on; the credentials stayed with it.
        QVERIFY(requests[0].raw.starts_with("GET /updates/zlv_mirror1.txt HTTP/1."));
        QVERIFY(requests[0].raw.find("Proxy-Authorization") == std::string::npos);
    }
};

#include "discovery_test.moc"
TZL_WINDOW_TEST(DiscoveryTest)
