// SPDX-License-Identifier: MIT
// What the real window itself does during a transfer, against the scripted
// server: one frame per refresh, the clip while a host is looked up, a name
// the locale cannot decode in its labels, and an end of the program that
// waits for the main loop. The wizard's own decisions in a transfer are
// tested without a window (tests/wizard/transfer_test.cpp).
#include "transfer_helpers.h"
#include "window_fixture.h"
#include "window_test_main.h"
#include "wizard/service_fakes.h"

#include "routines/progress/progress.h"
#include "servers/scripted_server.h"
#include "servers/test_lookups.h"
#include "window/download_window.h"
#include "window/frame_pacer.h"
#include "window/text_encodings.h"
#include "window/widgets/file_copy_animation.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"
#include "window/widgets/picture.h"
#include "window/widgets/push_button.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::ScriptedServer;

namespace
{

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The window's transport: a TcpSocket that, while it connects to the host
// under watch, notes the clip's frame at every call of the wait hook.
class FrameWatchingTransport : public test::WatchedSocket
{
public:
    FrameWatchingTransport(platform::NameLookup lookup, std::string watchedHost,
                           std::function<int()> frame, std::shared_ptr<std::vector<int>> frames)
        : WatchedSocket(std::move(lookup)), watchedHost_(std::move(watchedHost)),
          frame_(std::move(frame)), frames_(std::move(frames))
    {
    }

    void connect(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout,
                 const http::WaitHook &hook) override
    {
        if (host != watchedHost_)
            return WatchedSocket::connect(host, port, timeout, hook);
        WatchedSocket::connect(host, port, timeout, [&] {
            if (hook)
                hook();
            frames_->push_back(frame_());
        });
    }

private:
    std::string watchedHost_;
    std::function<int()> frame_;
    std::shared_ptr<std::vector<int>> frames_;
};

} // namespace

class TransferTest : public test::WindowFixture
{
    Q_OBJECT

    std::shared_ptr<test::FakeSignatureCheck> signature;
    std::string fileHost;                                        // where the site says the file is
    std::function<std::unique_ptr<http::Transport>()> transport; // empty: the window's own
    std::function<std::chrono::steady_clock::time_point()> frameClock; // empty: the real one
    QString tempFolder;
    QStringList captions;
    QStringList log; // the order of launch and end

    // The window on its Choice page, the download address pointing at path.
    void startAtChoicePage(const std::string &path = "/files/tarnwick.exe")
    {
        WindowServices services = siteServices();
        services.today = aMonday;
        services.tempFolder = [this] {
            return tempFolder.toStdString();
        };
        services.signatureCheck = signature;
        if (transport)
            services.transport = transport;
        services.frameClock = frameClock;
        w = std::make_unique<DownloadWindow>(services);
        w->wizard().httpClient().readTimeout =
            std::chrono::seconds(10); // a broken test fails, not hangs
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        server->expect(Reply::ok("http://" + fileHost + path));
        server->expect(Reply::ok(""));
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QCOMPARE(w->pages->activePage(), w->choicePage);
        connect(w.get(), &QWidget::windowTitleChanged, this,
                [this](const QString &title) { captions << title; });
    }

    // Where a Run put the file: in the folder it made.
    QString target() const { return runFile(QStringLiteral("tarnwick.exe")); }

    void verifyFinishedState(const QString &timeLine)
    {
        QCOMPARE(w->windowTitle(), QStringLiteral("Download complete"));
        QCOMPARE(w->timeLeftHeadingLabel->caption(), QStringLiteral("Downloaded:"));
        QCOMPARE(w->timeLeftLabel->caption(), timeLine);
        QCOMPARE(w->savingHeadingLabel->caption(), QStringLiteral("Saved:"));
        QCOMPARE(w->progressButton->text(), QStringLiteral("Close"));
        QVERIFY(!w->fileCopyAnimation->isVisibleTo(w->progressPage));
        QVERIFY(!w->fileCopyAnimation->active());
        QVERIFY(w->transferStateLabel->isVisibleTo(w->progressPage));
        QVERIFY(!w->downloadingSign->isVisibleTo(w->progressPage));
        QVERIFY(w->completeSign->isVisibleTo(w->progressPage));
        QVERIFY(!w->secondTimer->isActive());
    }

    QString endLine(std::int64_t total)
    {
        return QString::fromStdString(
            progress::endText(total, w->wizard().transferSeconds(), progress::NumberSeparators{}));
    }

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void init()
    {
        setUpSite([this] { log << QStringLiteral("end"); });
        fileHost = host;
        transport = nullptr;
        frameClock = nullptr;
        tempFolder = temp->path();
        signature = std::make_shared<test::FakeSignatureCheck>();
        captions.clear();
        log.clear();
        shell->onCall = [this] {
            log << QStringLiteral("shell");
        };
    }
    void cleanup() { tearDownSite(); }

    // However many blocks arrive within one refresh of the screen, the window
    // paints one frame; every block still sets the texts. Once the transfer
    // has ended, the screen shows the final state before the launch step.
    void paintsOneFramePerRefresh()
    {
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        frameClock = [&now] {
            return now;
        };
        startAtChoicePage();
        constexpr int Blocks = 48;
        constexpr int BlocksPerRefresh = 8;
        const std::string body = test::pattern(Blocks * 32768);
        server->expect(Reply::inPieces(body, 6));

        int works = 0;
        int framesAtFirstBlock = -1;
        int framesAtEnd = -1;
        QStringList rates;
        auto windowWork = w->wizard().downloadHooks().events.work;
        w->wizard().downloadHooks().events.work = [&](std::int64_t count) {
            if (framesAtFirstBlock < 0)
                framesAtFirstBlock = w->pacer->framesPainted();
            windowWork(count);
            rates << w->transferRateLabel->caption();
            if (++works % BlocksPerRefresh == 0)
                now += w->pacer->frameInterval();
        };
        QImage shownAtEnd;
        QImage stateAtEnd;
        auto windowEnd = w->wizard().downloadHooks().events.end;
        w->wizard().downloadHooks().events.end = [&] {
            framesAtEnd = w->pacer->framesPainted();
            windowEnd();
        };
        // The launch step comes after the end is shown.
        shell->onCall = [&] {
            shownAtEnd = w->screen()->grabWindow(w->winId()).toImage();
            stateAtEnd = w->grab().toImage();
        };
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        QCOMPARE(works, Blocks);
        QCOMPARE(rates.size(), Blocks);
        QVERIFY(rates.last().endsWith(QStringLiteral(" KB/Sec")));
        // One frame per refresh of the clock at most, and at least one.
        const int frames = framesAtEnd - framesAtFirstBlock;
        QVERIFY2(frames >= 1 && frames <= Blocks / BlocksPerRefresh + 1,
                 qPrintable(QString::number(frames)));
        // What the screen shows is what the widgets hold: the end texts.
        verifyFinishedState(endLine(Blocks * 32768));
        QCOMPARE(shownAtEnd.convertToFormat(QImage::Format_RGB32),
                 stateAtEnd.convertToFormat(QImage::Format_RGB32));
    }

    // A name with a byte that the locale (UTF-8) cannot decode: the file
    // lands under the address's own bytes, is verified and started there,
    // and the labels show the name as best they can.
    //
    // Windows names files in UTF-16 and reads the address's bytes in the
    // ANSI code page, where every byte is a character: with 1252 (wine's
    // for an English or C locale, Windows' in Western Europe and the
    // Americas) the byte is an e acute, and the file is named with it.
    void nameWithAByteTheLocaleCannotDecode()
    {
        const std::string name = "tarnwi\xE9k.exe"; // Latin-1 e acute
        startAtChoicePage("/files/" + name);
        const QString shown = QStringLiteral("tarnwi\uFFFDk.exe");
        QCOMPARE(w->fileNameLabel->caption(), shown);
        const std::string body = test::pattern(40000);
        server->expect(Reply::ok(body));
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        const std::string path = runFolder().toStdString() + "/" + name;
        std::ifstream file(path, std::ios::binary);
        QVERIFY2(file.good(), path.c_str());
        const std::string written((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        QVERIFY(written == body);
        QCOMPARE(signature->checked, std::vector<std::string>{path});
        QCOMPARE(shell->calls.size(), size_t(1));
        QCOMPARE(shell->calls[0].file, path);
        QCOMPARE(captions.first(), QStringLiteral("0% of ") + shown + QStringLiteral(" Completed"));
        // Nothing was written under the stand-in's bytes.
        QVERIFY(!QFileInfo::exists(runFolder() + QStringLiteral("/") + shown));
        // Qt cannot name the file to remove it with its folder.
        file.close();
        QCOMPARE(std::remove(path.c_str()), 0);
    }

    void clipPlaysWhileTheFileHostIsLookedUp()
    {
        // The file is on a host that takes 400 ms to look up; meanwhile the
        // window handles no events, yet the clip must go on.
        fileHost = "files.test:" + std::to_string(server->port());
        auto frames = std::make_shared<std::vector<int>>();
        transport = [this, frames] {
            return std::make_unique<FrameWatchingTransport>(
                test::slowLookup("files.test", std::chrono::milliseconds(400)), "files.test",
                [this] { return w->fileCopyAnimation->currentFrame(); }, frames);
        };
        startAtChoicePage();
        const std::string body = test::pattern(20000);
        server->expect(Reply::ok(body));
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        QCOMPARE(fileBytes(target()), QByteArray::fromStdString(body));
        QVERIFY2(frames->size() >= 4, qPrintable(QString::number(frames->size())));
        // A frame lasts 66 ms: several of them pass during the lookup.
        int changes = 0;
        for (std::size_t i = 1; i < frames->size(); ++i)
            changes += (*frames)[i] != (*frames)[i - 1] ? 1 : 0;
        QVERIFY2(changes >= 2, qPrintable(QString::number(changes)));
        const auto requests = server->requests();
        QCOMPARE(requests.size(), size_t(3));
        QVERIFY(requests[2].raw.find("\r\nHost: " + fileHost + "\r\n") != std::string::npos);
    }

    void autoCloseStartsTheFileThenEnds()
    {
        startAtChoicePage();
        w->closeWhenDoneCheckBox->setChecked(true);
        server->expect(Reply::inPieces(test::pattern(50000)));
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        QCOMPARE(log, QStringList({QStringLiteral("shell"), QStringLiteral("end")}));
        QVERIFY(w->isVisible()); // the window goes with the program, not before
    }

    void closeDuringTheTransfer()
    {
        startAtChoicePage();
        const std::string body = test::pattern(120000);
        server->expect(Reply::inPieces(body, 6));
        std::int32_t secondsAtClose = -1;
        test::WhenBlockShown close(w.get(), [&] {
            w->close();
            secondsAtClose = w->wizard().transferSeconds();
        });
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        // The close cancelled the transfer: nothing was started, what came
        // stays in the part file, and the program ended.
        QCOMPARE(fileBytes(target()), QByteArray("<missing>"));
        QVERIFY(QByteArray::fromStdString(body).startsWith(
            fileBytes(target() + QStringLiteral(".part"))));
        QCOMPARE(log, QStringList({QStringLiteral("end")}));
        QCOMPARE(w->windowTitle(), QStringLiteral("Download cancelled"));
        // The seconds shown are the transfer's own, read from the clock.
        QVERIFY(w->wizard().transferSeconds() >= secondsAtClose);
        QVERIFY(!w->secondTimer->isActive());
    }
};

#include "transfer_test.moc"
TZL_WINDOW_TEST(TransferTest)
