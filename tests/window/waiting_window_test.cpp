// SPDX-License-Identifier: MIT
// The window while the client waits for the network: during a transfer it
// handles its events as after a block (Cancel ends a stalled transfer at
// once, also while the file's host is looked up or connected to); while the
// site is asked for the address it repaints and answers screen readers but
// takes no input.
#include "transfer_helpers.h"
#include "window_fixture.h"
#include "window_test_main.h"
#include "wizard/service_fakes.h"

#include "servers/scripted_server.h"
#include "servers/test_lookups.h"
#include "window/download_window.h"
#include "window/frame_pacer.h"
#include "window/widgets/file_copy_animation.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <memory>
#include <thread>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::ScriptedServer;
using namespace std::chrono_literals;

namespace
{

// The window's transport: a TcpSocket with a lookup of the test's choosing
// that counts the reads of the file's connection started after a moment
// the test marks.
class CountingTransport : public test::WatchedSocket
{
public:
    CountingTransport(platform::NameLookup lookup, std::shared_ptr<int> readsAfterMark,
                      std::shared_ptr<bool> marked)
        : WatchedSocket(std::move(lookup)), readsAfterMark_(std::move(readsAfterMark)),
          marked_(std::move(marked))
    {
    }
    std::size_t readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const http::WaitHook &hook) override
    {
        if (*marked_)
            ++*readsAfterMark_;
        return WatchedSocket::readSome(data, size, timeout, hook);
    }

private:
    std::shared_ptr<int> readsAfterMark_;
    std::shared_ptr<bool> marked_;
};

// Every text of the accessible tree under an object, as a screen reader
// reads it.
QStringList accessibleTexts(QObject *root)
{
    QStringList texts;
    QAccessibleInterface *top = QAccessible::queryAccessibleInterface(root);
    std::function<void(QAccessibleInterface *)> walk = [&](QAccessibleInterface *node) {
        if (node == nullptr)
            return;
        texts << node->text(QAccessible::Name);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i));
    };
    walk(top);
    return texts;
}

} // namespace

class WaitingWindowTest : public test::WindowFixture
{
    Q_OBJECT

    std::shared_ptr<int> readsAfterMark;
    std::shared_ptr<bool> marked;

    void startWindow(platform::NameLookup lookup = {})
    {
        WindowServices services = siteServices();
        services.today = aMonday;
        services.signatureCheck = std::make_shared<test::FakeSignatureCheck>();
        services.transport = [this, lookup] {
            return std::make_unique<CountingTransport>(lookup, readsAfterMark, marked);
        };
        services.readTimeout = 20s; // longer than any wait here: only Cancel ends them
        w = std::make_unique<DownloadWindow>(services);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    void continueToTheChoicePage(const std::string &fileHost)
    {
        server->expect(Reply::ok("http://" + fileHost + "/files/tarnwick.exe"));
        server->expect(Reply::ok(""));
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QCOMPARE(w->pages->activePage(), w->choicePage);
    }

    // Where a Run put the file: in the folder it made.
    QString target() const { return runFile(QStringLiteral("tarnwick.exe")); }

    void verifyCancelled()
    {
        QCOMPARE(w->windowTitle(), QStringLiteral("Download cancelled"));
        QCOMPARE(w->progressButton->text(), QStringLiteral("Close"));
        QVERIFY(!w->fileCopyAnimation->active());
        QVERIFY(!QFile::exists(target()));
        QVERIFY(shell->calls.empty());
    }

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        setUpSite();
        readsAfterMark = std::make_shared<int>(0);
        marked = std::make_shared<bool>(false);
    }
    void cleanup() { tearDownSite(); }

    // The server sends part of the file, then waits 2 s before the next
    // block. A click on Cancel in the middle of the wait ends the transfer
    // as cancelled, and nothing is read afterwards.
    void cancelDuringAStall()
    {
        startWindow();
        continueToTheChoicePage(host);
        const std::string part(40000, 'p');
        server->expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + part)
                           .pause(2000ms)
                           .send(std::string(60000, 'q')));
        QElapsedTimer sinceClick;
        qint64 clickToEnd = -1;
        // Once the first block is shown, wait half a second into the stall
        // and click Cancel.
        test::WhenBlockShown afterFirstBlock(w.get(), [&] {
            QTimer::singleShot(500, this, [&] {
                *marked = true;
                sinceClick.start();
                QTest::mouseClick(w->progressButton, Qt::LeftButton);
            });
        });
        connect(w.get(), &QWidget::windowTitleChanged, this, [&](const QString &title) {
            if (title == QStringLiteral("Download cancelled"))
                clickToEnd = sinceClick.elapsed();
        });
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        verifyCancelled();
        QCOMPARE(*readsAfterMark, 0);
        QCOMPARE(QFile(target() + QStringLiteral(".part")).size(), qint64(part.size()));
        QVERIFY(clickToEnd >= 0);
        qInfo("from the click on Cancel to the cancelled state: %lld ms", clickToEnd);
    }

    // Cancel while the file's host is still being looked up: the transfer
    // ends as cancelled at once, and no request for the file is sent. (The
    // connect waits in the same slices with the same hook.)
    void cancelDuringTheNameLookup()
    {
        startWindow(test::slowLookup("files.test", 5000ms));
        continueToTheChoicePage("files.test:" + std::to_string(server->port()));
        QElapsedTimer sinceClick;
        qint64 clickToEnd = -1;
        QTimer::singleShot(300, this, [&] {
            sinceClick.start();
            QTest::mouseClick(w->progressButton, Qt::LeftButton);
        });
        connect(w.get(), &QWidget::windowTitleChanged, this, [&](const QString &title) {
            if (title == QStringLiteral("Download cancelled"))
                clickToEnd = sinceClick.elapsed();
        });
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        verifyCancelled();
        QVERIFY2(took.elapsed() < 5000, "the lookup was waited for");
        QCOMPARE(server->requests().size(), size_t(2)); // the mirror file and the counter
        qInfo("from the click on Cancel to the cancelled state: %lld ms", clickToEnd);
    }

    // During a stalled transfer the window's accessible tree is read and
    // answers with the page's current texts: the reader's requests are
    // handled while the client waits.
    void screenReadersAreAnsweredDuringAStall()
    {
        startWindow();
        continueToTheChoicePage(host);
        server->expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                  std::string(40000, 'p'))
                           .stall());
        QStringList read;
        QString timeLine;
        qint64 readAfter = -1;
        QElapsedTimer sinceStall;
        test::WhenBlockShown afterFirstBlock(w.get(), [&] {
            sinceStall.start();
            // A request that arrives in the middle of the stall.
            QTimer::singleShot(300, this, [&] {
                read = accessibleTexts(w.get());
                readAfter = sinceStall.elapsed();
                timeLine = w->timeLeftLabel->caption();
                QTest::mouseClick(w->progressButton, Qt::LeftButton);
            });
        });
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        QVERIFY(readAfter >= 0);
        QVERIFY(timeLine.contains(QStringLiteral(" MB of 0.10 MB copied)")));
        QVERIFY2(read.contains(timeLine), qPrintable(read.join(QLatin1Char('|'))));
        QVERIFY(read.contains(QStringLiteral("Transfer rate:")));
        qInfo("a full read of the accessible tree, 300 ms into the stall, came after %lld ms",
              readAfter);
    }

    // A screen reader asks one thing after the other over the accessibility
    // bus, whose thread hands each request to the window's thread and waits
    // for the answer. During a stalled transfer each is answered as it
    // comes, not at the window's next pump between the slices of the wait
    // for the network, which would make a read of the window take a slice
    // per request.
    void screenReaderRequestsAreAnsweredAsTheyCome()
    {
        startWindow();
        continueToTheChoicePage(host);
        server->expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" +
                                  std::string(40000, 'p'))
                           .stall());
        // The pumps between the slices of the wait, counted.
        std::atomic<int> pumps{0};
        http::RequestHooks &hooks = w->wizard().downloadHooks();
        hooks.waitHook = [&pumps, pump = hooks.waitHook] {
            ++pumps;
            pump();
        };
        constexpr int Requests = 40;
        std::atomic<int> answered{0};
        std::atomic<int> pumpsDuringTheRead{-1};
        std::thread reader;
        test::WhenBlockShown afterFirstBlock(w.get(), [&] {
            reader = std::thread([&] {
                const int before = pumps;
                for (int i = 0; i < Requests; ++i) {
                    QMetaObject::invokeMethod(
                        w.get(),
                        [&] {
                            QAccessibleInterface *label =
                                QAccessible::queryAccessibleInterface(w->timeLeftLabel);
                            if (label != nullptr && !label->text(QAccessible::Name).isEmpty())
                                ++answered;
                        },
                        Qt::BlockingQueuedConnection);
                }
                pumpsDuringTheRead = pumps - before;
                QMetaObject::invokeMethod(
                    w.get(), [&] { QTest::mouseClick(w->progressButton, Qt::LeftButton); },
                    Qt::QueuedConnection);
            });
        });
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        reader.join();

        QCOMPARE(answered.load(), Requests);
        qInfo("%d pumps between the slices of the wait during %d requests",
              pumpsDuringTheRead.load(), Requests);
        // One request a pump would need about one pump each.
        QVERIFY2(pumpsDuringTheRead < Requests / 2,
                 qPrintable(QStringLiteral("%1 pumps during %2 requests")
                                .arg(pumpsDuringTheRead.load())
                                .arg(Requests)));
        verifyCancelled();
    }

    // A site that answers only after a long while: the window repaints and
    // its timers run meanwhile, a second click on Continue does nothing,
    // the close box does nothing, and afterwards the road goes on as usual.
    void discoveryFromASlowSite()
    {
        startWindow();
        server->expect(Reply::raw("").pause(8000ms).send(
            "HTTP/1.1 200 OK\r\nContent-Length: " +
            std::to_string(std::string("http://" + host + "/files/tarnwick.exe").size()) +
            "\r\n\r\nhttp://" + host + "/files/tarnwick.exe"));
        server->expect(Reply::ok(""));
        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(100);
        connect(&ticker, &QTimer::timeout, this, [&] { ++ticks; });
        ticker.start();
        int framesDuring = -1;
        QTimer::singleShot(1000, this, [&] {
            const int before = w->pacer->framesPainted();
            w->welcomeSubtitleLabel->update();
            QTimer::singleShot(500, this, [&, before] {
                framesDuring = w->pacer->framesPainted() - before;
                // Input is dropped: a second Continue, the menu.
                QTest::mouseClick(w->continueButton, Qt::LeftButton);
                QTest::keyClick(w.get(), Qt::Key_F, Qt::AltModifier);
            });
        });
        bool ended = false;
        Application::instance()->setEndAction([&] { ended = true; });
        QElapsedTimer took;
        took.start();
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        ticker.stop();
        QCoreApplication::processEvents();

        QVERIFY(took.elapsed() >= 7000);
        QVERIFY2(ticks >= 40, qPrintable(QString::number(ticks)));
        QVERIFY2(framesDuring >= 1, qPrintable(QString::number(framesDuring)));
        QCOMPARE(w->pages->activePage(), w->choicePage);
        QCOMPARE(server->requests().size(), size_t(2));
        QVERIFY(!ended);
        QVERIFY(w->isVisible());
    }

    // The close box is the one input that passes while the site is asked:
    // the request is cancelled, nothing else is asked of the site, and the
    // program ends once the Continue handler has unwound.
    void closeDuringDiscoveryEndsTheProgram()
    {
        startWindow();
        server->expect(Reply::raw("").stall());
        server->expect(Reply::ok(""));
        bool ended = false;
        bool endedInsideTheHandler = true;
        Application::instance()->setEndAction([&] { ended = true; });
        QTimer::singleShot(300, this, [&] {
            w->close();
            endedInsideTheHandler = ended;
        });
        // The site never answers: the click returns only because the close
        // cancelled the request.
        QTest::mouseClick(w->continueButton, Qt::LeftButton);

        QVERIFY(!endedInsideTheHandler);
        QVERIFY(ended);
        QCOMPARE(server->requests().size(), size_t(1));
        QCOMPARE(w->pages->activePage(), w->welcomePage);
    }
};

#include "waiting_window_test.moc"
TZL_WINDOW_TEST(WaitingWindowTest)
