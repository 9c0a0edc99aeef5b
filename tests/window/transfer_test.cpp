// SPDX-License-Identifier: MIT
// Run and Save, the live Progress page, Cancel, closing and the failures of
// a transfer, on the real window against the scripted server.
#include "transfer_helpers.h"
#include "wizard/service_fakes.h"
#include "window_test_main.h"

#include "routines/progress/progress.h"
#include "servers/scripted_server.h"
#include "servers/test_lookups.h"
#include "window/download_window.h"
#include "window/frame_pacer.h"
#include "window/system_text.h"
#include "window/widgets/file_copy_animation.h"
#include "window/widgets/flat_progress_bar.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"
#include "window/widgets/picture.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::ScriptedServer;

namespace
{

// A reply with a length whose body comes in pieces, a short pause apart,
// so that the window pumps between them.
Reply slowReply(const std::string &body, std::size_t pieces = 4)
{
    Reply reply = Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\n\r\n");
    const std::size_t step = (body.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < body.size(); at += step)
        reply.send(body.substr(at, step)).pause(std::chrono::milliseconds(20));
    return reply;
}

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

class TransferTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<DownloadWindow> w;
    std::shared_ptr<test::RecordingShell> shell;
    std::shared_ptr<test::FakeSignatureCheck> signature;
    std::string host;
    std::string fileHost;                                        // where the site says the file is
    std::function<std::unique_ptr<http::Transport>()> transport; // empty: the window's own
    std::function<std::chrono::steady_clock::time_point()> frameClock; // empty: the real one
    std::function<std::chrono::steady_clock::time_point()> clock;      // empty: the real one
    QString tempFolder;
    QStringList captions;
    QStringList log; // the order of launch and end
    std::function<bool(SaveDialog &)> answerSave;

    // The window on its Choice page, the download address pointing at path.
    void startAtChoicePage(const std::string &path = "/files/tarnwick.exe")
    {
        WindowServices services;
        services.sites.primaryHost = host;
        services.today = [] {
            return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                               std::chrono::day(14)};
        }; // mirror1
        services.tempFolder = [this] {
            return tempFolder.toStdString();
        };
        services.shell = shell;
        services.signatureCheck = signature;
        services.saveDialog = [this](SaveDialog &dialog, QWidget *) {
            return answerSave(dialog);
        };
        if (transport)
            services.transport = transport;
        services.frameClock = frameClock;
        if (clock)
            services.clock = clock;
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

    // The program joins folder and name with the system's separator.
    QString target() const
    {
#ifdef _WIN32
        return tempFolder + QStringLiteral("\\tarnwick.exe");
#else
        return tempFolder + QStringLiteral("/tarnwick.exe");
#endif
    }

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
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    void init()
    {
        server = std::make_unique<ScriptedServer>();
        host = "127.0.0.1:" + std::to_string(server->port());
        fileHost = host;
        transport = nullptr;
        frameClock = nullptr;
        clock = nullptr;
        temp = std::make_unique<QTemporaryDir>();
        tempFolder = temp->path();
        shell = std::make_shared<test::RecordingShell>();
        signature = std::make_shared<test::FakeSignatureCheck>();
        captions.clear();
        log.clear();
        shell->onCall = [this] {
            log << QStringLiteral("shell");
        };
        answerSave = [](SaveDialog &) {
            return false;
        };
        Application::instance()->resetEndRequest();
        Application::instance()->setEndAction([this] { log << QStringLiteral("end"); });
    }
    void cleanup()
    {
        w.reset();
        server.reset();
        temp.reset();
    }

    void runDownload()
    {
        startAtChoicePage();
        const std::string body = test::pattern(100000);
        server->expect(slowReply(body));
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        QCOMPARE(fileBytes(target()), QByteArray::fromStdString(body));
        QCOMPARE(QString::fromStdString(w->wizard().targetPath()), target());
        QCOMPARE(w->wizard().mode(), wizard::DownloadMode::Run);
        // The caption: 0% before any byte, then each block's share, then done.
        QCOMPARE(captions.first(), QStringLiteral("0% of tarnwick.exe Completed"));
        QCOMPARE(captions.last(), QStringLiteral("Download complete"));
        const QStringList shares = captions.mid(1, captions.size() - 2);
        QCOMPARE(shares.size(), 4); // 32768, 65536, 98304, 100000 bytes
        QCOMPARE(shares.first(), QStringLiteral("32% of tarnwick.exe Completed"));
        QCOMPARE(w->savingFromLabel->caption(),
                 QStringLiteral("tarnwick.exe from ") + QString::fromStdString(host));
        QCOMPARE(w->savingToLabel->caption(), QStringLiteral("Temporary Folder"));
        QCOMPARE(w->progressBar->maximum(), 100000);
        QCOMPARE(w->progressBar->position(), 100000);
        verifyFinishedState(endLine(100000));
        QVERIFY(w->transferRateLabel->caption().endsWith(QStringLiteral(" KB/Sec")));
        QVERIFY(!w->openFolderButton->isEnabled());
        QVERIFY(!w->runSetupButton->isEnabled());
        // Verified, then started once from its folder.
        QCOMPARE(signature->checked, std::vector<std::string>{target().toStdString()});
        QCOMPARE(shell->calls.size(), size_t(1));
        QCOMPARE(shell->calls[0].verb, std::string("open"));
        QCOMPARE(shell->calls[0].file, target().toStdString());
        QCOMPARE(shell->calls[0].parameters, std::string());
        QCOMPARE(shell->calls[0].folder, tempFolder.toStdString());
        QCOMPARE(shell->calls[0].showCommand, 5);
        // The third request, for the file itself, on a new connection.
        const auto requests = server->requests();
        QCOMPARE(requests.size(), size_t(3));
        QVERIFY(requests[2].raw.starts_with("GET /files/tarnwick.exe HTTP/1.1\r\n"));
        QVERIFY(requests[2].connection != requests[1].connection);
    }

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
        server->expect(slowReply(body, 6));

        int works = 0;
        int framesAtFirstBlock = -1;
        int framesAtEnd = -1;
        QStringList rates;
        auto windowWork = w->wizard().httpClient().events.work;
        w->wizard().httpClient().events.work = [&](std::int64_t count) {
            if (framesAtFirstBlock < 0)
                framesAtFirstBlock = w->pacer->framesPainted();
            windowWork(count);
            rates << w->transferRateLabel->caption();
            if (++works % BlocksPerRefresh == 0)
                now += w->pacer->frameInterval();
        };
        QImage shownAtEnd;
        QImage stateAtEnd;
        auto windowEnd = w->wizard().httpClient().events.end;
        w->wizard().httpClient().events.end = [&] {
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

    // The seconds come from the clock, read at every event: blocks that
    // come 5 s apart count 5 s each, however few timer ticks ran meanwhile,
    // and the time left, the rate and the end line follow.
    void secondsComeFromTheClock()
    {
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        clock = [&now] {
            return now;
        };
        startAtChoicePage();
        const std::string body = test::pattern(4 * 32768);
        server->expect(slowReply(body));
        QStringList timeLines;
        QStringList rates;
        auto windowWork = w->wizard().httpClient().events.work;
        w->wizard().httpClient().events.work = [&](std::int64_t count) {
            now += std::chrono::seconds(5);
            windowWork(count);
            timeLines << w->timeLeftLabel->caption();
            rates << w->transferRateLabel->caption();
        };
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        // E = 6, 11, 16, 21 at P = 1, 2, 3, 4 blocks of 32 KiB.
        QCOMPARE(timeLines.size(), 4);
        QCOMPARE(timeLines[0], QStringLiteral("18 sec (0.03 MB of 0.13 MB copied)"));
        QCOMPARE(timeLines[1], QStringLiteral("11 sec (0.06 MB of 0.13 MB copied)"));
        QCOMPARE(rates[0], QStringLiteral("5 KB/Sec"));
        QCOMPARE(rates[3], QStringLiteral("6 KB/Sec"));
        QCOMPARE(w->wizard().transferSeconds(), 21);
        verifyFinishedState(endLine(4 * 32768));
        QVERIFY(w->timeLeftLabel->caption().endsWith(QStringLiteral(" in 21 sec")));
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
#ifdef _WIN32
        const QString shown = QStringLiteral("tarnwi\u00E9k.exe");
#else
        const QString shown = QStringLiteral("tarnwi\uFFFDk.exe");
#endif
        QCOMPARE(w->fileNameLabel->caption(), shown);
        const std::string body = test::pattern(40000);
        server->expect(Reply::ok(body));
        QTest::mouseClick(w->runButton, Qt::LeftButton);

#ifdef _WIN32
        // The core's paths are in the system's encoding, the ANSI code page.
        const QString target = tempFolder + QStringLiteral("\\") + shown;
        QCOMPARE(fileBytes(target), QByteArray::fromStdString(body));
        QCOMPARE(signature->checked, std::vector<std::string>{toSystemText(target)});
        QCOMPARE(shell->calls.size(), size_t(1));
        QCOMPARE(shell->calls[0].file, toSystemText(target));
        QCOMPARE(captions.first(), QStringLiteral("0% of ") + shown + QStringLiteral(" Completed"));
#else
        const std::string path = tempFolder.toStdString() + "/" + name;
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
        QVERIFY(!QFileInfo::exists(tempFolder + QStringLiteral("/") + shown));
        // Qt cannot name the file to remove it with its folder.
        file.close();
        QCOMPARE(std::remove(path.c_str()), 0);
#endif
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

    void saveDownload()
    {
        startAtChoicePage();
        const QString chosen = tempFolder + QStringLiteral("/chosen.exe");
        QString proposed;
        answerSave = [&](SaveDialog &dialog) {
            proposed = dialog.FileName;
            dialog.FileName = chosen;
            return true;
        };
        const std::string body = test::pattern(70000);
        server->expect(slowReply(body));
        QTest::mouseClick(w->saveButton, Qt::LeftButton);

        QCOMPARE(proposed, QStringLiteral("tarnwick.exe"));
        QCOMPARE(fileBytes(chosen), QByteArray::fromStdString(body));
        QCOMPARE(w->wizard().mode(), wizard::DownloadMode::Save);
        QCOMPARE(w->savingToLabel->caption(), chosen);
        verifyFinishedState(endLine(70000));
        QVERIFY(w->openFolderButton->isEnabled());
        QVERIFY(w->runSetupButton->isEnabled());
        QVERIFY(shell->calls.empty()); // Save starts nothing
    }

    void saveCancelledThenRun()
    {
        startAtChoicePage();
        QTest::mouseClick(w->saveButton, Qt::LeftButton);
        QCOMPARE(w->pages->activePage(), w->choicePage);
        QCOMPARE(w->wizard().mode(), wizard::DownloadMode::Save);
        QCOMPARE(server->requests().size(), size_t(2));

        server->expect(Reply::ok("MZ setup"));
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        QCOMPARE(w->wizard().mode(), wizard::DownloadMode::Run);
        QCOMPARE(fileBytes(target()), QByteArray("MZ setup"));
        QCOMPARE(shell->calls.size(), size_t(1));
    }

    void runOverwritesAnExistingFile()
    {
        startAtChoicePage();
        QFile old(target());
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'o'));
        old.close();
        server->expect(Reply::ok("new"));
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        QCOMPARE(fileBytes(target()), QByteArray("new"));
    }

    void cancelDuringABodyWithALength()
    {
        startAtChoicePage();
        const std::string body = test::pattern(200000);
        server->expect(
            Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 200000\r\n\r\n" + body.substr(0, 40000))
                .stall());
        test::WhenBlockShown cancel(
            w.get(), [this] { QTest::mouseClick(w->progressButton, Qt::LeftButton); });
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        QVERIFY(cancel.done());
        QCOMPARE(w->wizard().mode(), wizard::DownloadMode::None);
        // Every block taken in is kept, beside the target.
        QVERIFY(!QFile::exists(target()));
        const QByteArray kept = fileBytes(target() + QStringLiteral(".part"));
        QCOMPARE(kept.size(), w->progressBar->position());
        QCOMPARE(kept, QByteArray::fromStdString(body.substr(0, std::size_t(kept.size()))));
        // What arrived of the total, not the total.
        QCOMPARE(w->windowTitle(), QStringLiteral("Download cancelled"));
        QCOMPARE(w->timeLeftLabel->caption(),
                 QString::fromStdString(progress::partialEndText(kept.size(), 200000,
                                                                 w->wizard().transferSeconds(),
                                                                 progress::NumberSeparators{})));
        QVERIFY(!w->openFolderButton->isEnabled());
        QVERIFY(!w->runSetupButton->isEnabled());
        QVERIFY(shell->calls.empty());
        QVERIFY(signature->checked.empty());
    }

    // A reply in chunks is cancelled like any other: no error box, the
    // cancelled state, and what arrived kept beside the target.
    void cancelDuringAChunkedBody()
    {
        startAtChoicePage();
        server->expect(Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  "1000\r\n" +
                                  std::string(4096, 'c') + "\r\n")
                           .stall());
        test::ModalAnswerer answerer;
        test::WhenBlockShown cancel(
            w.get(), [this] { QTest::mouseClick(w->progressButton, Qt::LeftButton); });
        QTest::mouseClick(w->runButton, Qt::LeftButton);

        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(w->wizard().mode(), wizard::DownloadMode::None);
        QCOMPARE(fileBytes(target() + QStringLiteral(".part")).size(), 4096);
        QCOMPARE(w->windowTitle(), QStringLiteral("Download cancelled"));
        QCOMPARE(w->progressButton->text(), QStringLiteral("Close"));
        QVERIFY(shell->calls.empty());
    }

    // A reply in chunks is one transfer: one begin, the bar and the caption
    // counting over the whole body as for a reply without a total, and one
    // finished state at its end.
    void chunkedReplyIsOneTransfer()
    {
        startAtChoicePage();
        answerSave = [this](SaveDialog &dialog) {
            dialog.FileName = tempFolder + QStringLiteral("/chunked.exe");
            return true;
        };
        std::vector<std::string> chunks;
        for (int i = 0; i < 64; ++i)
            chunks.push_back(std::string(8192, char('a' + i % 26)));
        server->expect(Reply::chunked(chunks));
        int begins = 0;
        auto windowBegin = w->wizard().httpClient().events.begin;
        w->wizard().httpClient().events.begin = [&](std::int64_t total) {
            ++begins;
            windowBegin(total);
        };
        QTest::mouseClick(w->saveButton, Qt::LeftButton);
        QCOMPARE(fileBytes(tempFolder + QStringLiteral("/chunked.exe")).size(), 64 * 8192);
        QCOMPARE(begins, 1);
        QCOMPARE(captions.count(QStringLiteral("Download complete")), 1);
        QCOMPARE(captions.last(), QStringLiteral("Download complete"));
        for (const QString &caption : captions.mid(1, captions.size() - 2))
            QVERIFY2(caption.startsWith(QStringLiteral("tarnwick.exe - ")) &&
                         caption.endsWith(QStringLiteral(" received")),
                     qPrintable(caption));
        verifyFinishedState(QString::fromStdString(progress::unknownTotalEndText(
            64 * 8192, w->wizard().transferSeconds(), progress::NumberSeparators{})));
        QCOMPARE(w->progressBar->position(), w->progressBar->maximum());
        QVERIFY(w->openFolderButton->isEnabled());
        QVERIFY(w->runSetupButton->isEnabled());
    }

    void autoCloseStartsTheFileThenEnds()
    {
        startAtChoicePage();
        w->closeWhenDoneCheckBox->setChecked(true);
        server->expect(slowReply(test::pattern(50000)));
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        QCOMPARE(log, QStringList({QStringLiteral("shell"), QStringLiteral("end")}));
        QVERIFY(w->isVisible()); // the window goes with the program, not before
    }

    void autoCloseTickedAndUntickedKeepsTheWindow()
    {
        startAtChoicePage();
        w->closeWhenDoneCheckBox->setChecked(true);
        server->expect(slowReply(test::pattern(50000)));
        test::WhenBlockShown untick(w.get(),
                                    [this] { w->closeWhenDoneCheckBox->setChecked(false); });
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        QCOMPARE(log, QStringList({QStringLiteral("shell")}));
    }

    void closeDuringTheTransfer()
    {
        startAtChoicePage();
        const std::string body = test::pattern(120000);
        server->expect(slowReply(body, 6));
        std::int32_t secondsAtClose = -1;
        test::WhenBlockShown close(w.get(), [&] {
            w->close();
            secondsAtClose = w->wizard().transferSeconds();
        });
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        // The transfer ran to its end and the file was started; then the end.
        QCOMPARE(fileBytes(target()), QByteArray::fromStdString(body));
        QCOMPARE(log, QStringList({QStringLiteral("shell"), QStringLiteral("end")}));
        // The seconds shown are the transfer's own, read from the clock.
        QVERIFY(w->wizard().transferSeconds() >= secondsAtClose);
        QVERIFY(!w->secondTimer->isActive());
    }

    void proxyPageDuringTheTransfer()
    {
        startAtChoicePage();
        server->expect(slowReply(test::pattern(100000), 5));
        test::WhenBlockShown visit(w.get(), [this] {
            w->proxyConfigurationAction->trigger();
            QCOMPARE(w->pages->activePage(), w->proxyPage);
            QTest::mouseClick(w->proxyContinueButton, Qt::LeftButton);
        });
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        QVERIFY(visit.done());
        QCOMPARE(w->pages->activePage(), w->progressPage);
        QCOMPARE(w->windowTitle(), QStringLiteral("Download complete"));
        QCOMPARE(shell->calls.size(), size_t(1));
    }

    void targetThatCannotBeCreated()
    {
        startAtChoicePage();
        tempFolder = temp->path() + QStringLiteral("/no/such/folder");
        test::ModalAnswerer answerer;
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
        QVERIFY2(answerer.seen()[0].message.contains(target()),
                 qPrintable(answerer.seen()[0].message));
        QCOMPARE(server->requests().size(), size_t(2)); // no request was sent
        QCOMPARE(w->pages->activePage(), w->progressPage);
        // The page says so and no longer looks busy; Close ends the program.
        QCOMPARE(w->windowTitle(), QStringLiteral("Download failed"));
        QVERIFY(!w->fileCopyAnimation->active());
        QCOMPARE(w->progressButton->text(), QStringLiteral("Close"));
        QTest::mouseClick(w->progressButton, Qt::LeftButton);
        QCOMPARE(log, QStringList({QStringLiteral("end")}));
    }

    void bodyWithoutALength()
    {
        startAtChoicePage();
        const std::string body = test::pattern(50000);
        server->expect(Reply::closeDelimited(body));
        test::ModalAnswerer answerer;
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(fileBytes(target()), QByteArray::fromStdString(body));
        QCOMPARE(captions[1], QStringLiteral("tarnwick.exe - 0.03 MB received"));
        verifyFinishedState(QString::fromStdString(progress::unknownTotalEndText(
            50000, w->wizard().transferSeconds(), progress::NumberSeparators{})));
        QCOMPARE(shell->calls.size(), size_t(1));
    }

    // An empty body fires no progress event, yet it is a whole file that
    // arrived: the page ends complete, and the empty file goes to the launch.
    void emptyBodyFiresNoEvent()
    {
        startAtChoicePage();
        server->expect(Reply::ok(""));
        QTest::mouseClick(w->runButton, Qt::LeftButton);
        verifyFinishedState(endLine(0));
        QCOMPARE(captions.size(), 2);
        QCOMPARE(fileBytes(target()).size(), 0);
        QVERIFY(QFile::exists(target()));
        QCOMPARE(shell->calls.size(), size_t(1));
    }
};

#include "transfer_test.moc"
TZL_WINDOW_TEST(TransferTest)
