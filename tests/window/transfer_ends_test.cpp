// SPDX-License-Identifier: MIT
// How a transfer ends, as the user sees it and as the disk keeps it: every
// way of ending (complete, cancelled, failed in each way) in each mode (Run,
// Save over a file that is there, Save to a new name), for a reply with a
// length and one in chunks. Each row checks the caption, the buttons, the
// file at the target path, its NAME.part sibling and what was started.
#include "transfer_helpers.h"
#include "window_fakes.h"
#include "window_test_main.h"

#include "routines/progress/progress.h"
#include "servers/scripted_server.h"
#include "window/download_window.h"
#include "window/widgets/file_copy_animation.h"
#include "window/widgets/flat_progress_bar.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"
#include "window/widgets/picture.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include <cstdio>
#include <memory>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::ScriptedServer;

namespace
{

enum class End {
    Complete,
    Cancelled,
    NotFound,      // 404 with a page
    ServerError,   // 500 with a page
    ResetHalfway,  // the connection breaks in the middle of the body
    Stall,         // the server goes silent past the read deadline
    WriteFailure,  // the disk takes no more
    BeforeTheBody, // the connection breaks before the reply's head ends
};

enum class Mode { Run, SaveOver, SaveNew };

enum class Body { Length, Chunks };

constexpr std::size_t Size = 100000;
constexpr std::size_t Half = 40000;
const QByteArray OldContent("the user's own file, which must survive");

// The bytes of a body in chunks of 8 KiB; with the last chunk when whole.
std::string inChunks(const std::string &content, bool whole)
{
    std::string bytes;
    for (std::size_t at = 0; at < content.size(); at += 8192) {
        const std::string part = content.substr(at, 8192);
        char size[32];
        std::snprintf(size, sizeof size, "%zx", part.size());
        bytes += std::string(size) + "\r\n" + part + "\r\n";
    }
    return whole ? bytes + "0\r\n\r\n" : bytes;
}

std::string head(int status, const char *reason, Body body, std::size_t length)
{
    std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    text += body == Body::Length ? "Content-Length: " + std::to_string(length) + "\r\n"
                                 : std::string("Transfer-Encoding: chunked\r\n");
    return text + "\r\n";
}

// What the server answers for the file, for each way of ending.
Reply replyFor(End end, Body body)
{
    const std::string content = test::pattern(Size);
    const std::string half = content.substr(0, Half);
    const auto bodyBytes = [&](const std::string &bytes, bool whole) {
        return body == Body::Length ? bytes : inChunks(bytes, whole);
    };
    switch (end) {
    case End::Complete:
    case End::WriteFailure: {
        Reply reply = Reply::raw(head(200, "OK", body, Size));
        const std::string bytes = bodyBytes(content, true);
        const std::size_t step = (bytes.size() + 3) / 4;
        for (std::size_t at = 0; at < bytes.size(); at += step)
            reply.send(bytes.substr(at, step)).pause(std::chrono::milliseconds(20));
        return reply;
    }
    case End::Cancelled:
    case End::Stall:
        return Reply::raw(head(200, "OK", body, Size) + bodyBytes(half, false)).stall();
    case End::ResetHalfway:
        return Reply::raw(head(200, "OK", body, Size) + bodyBytes(half, false))
            .pause(std::chrono::milliseconds(50))
            .reset();
    case End::NotFound: {
        const std::string page = "<html><body>Not here.</body></html>";
        return Reply::raw(head(404, "Not Found", body, page.size()) + bodyBytes(page, true));
    }
    case End::ServerError: {
        const std::string page = "<html><body>" + std::string(5000, 'e') + "</body></html>";
        return Reply::raw(head(500, "Internal Server Error", body, page.size()) +
                          bodyBytes(page, true));
    }
    case End::BeforeTheBody:
        return Reply::raw("HTTP/1.1 200 OK\r\nContent-")
            .pause(std::chrono::milliseconds(50))
            .reset();
    }
    return Reply::raw("");
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

Q_DECLARE_METATYPE(End)
Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(Body)

class TransferEndsTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<DownloadWindow> w;
    std::shared_ptr<test::RecordingShell> shell;
    std::shared_ptr<test::FakeSignatureCheck> signature;

    QString inTemp(const char *name) const
    {
        return QDir::toNativeSeparators(temp->path() + QLatin1Char('/') + QLatin1String(name));
    }

private Q_SLOTS:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }

    void ends_data()
    {
        QTest::addColumn<End>("end");
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<Body>("body");
        const struct {
            End end;
            const char *name;
        } ends[] = {
            {End::Complete, "complete"},          {End::Cancelled, "cancelled"},
            {End::NotFound, "404 with a page"},   {End::ServerError, "500 with a page"},
            {End::ResetHalfway, "reset halfway"}, {End::Stall, "stall"},
            {End::WriteFailure, "write failure"}, {End::BeforeTheBody, "failure before the body"}};
        const struct {
            Mode mode;
            const char *name;
        } modes[] = {{Mode::Run, "run"},
                     {Mode::SaveOver, "save over a file"},
                     {Mode::SaveNew, "save to a new name"}};
        for (const auto &e : ends)
            for (const auto &m : modes)
                for (const Body body : {Body::Length, Body::Chunks}) {
                    // Before the body there is no body to come in either way.
                    if (e.end == End::BeforeTheBody && body == Body::Chunks)
                        continue;
                    const QByteArray row = QByteArray(e.name) + ", " + m.name + ", " +
                                           (body == Body::Length ? "length" : "chunks");
                    QTest::newRow(row.constData()) << e.end << m.mode << body;
                }
    }

    void ends()
    {
        QFETCH(End, end);
        QFETCH(Mode, mode);
        QFETCH(Body, body);
#ifdef _WIN32
        if (end == End::WriteFailure)
            QSKIP("Windows has no file-size limit of a process to stand in for a full disk");
#endif
        server = std::make_unique<ScriptedServer>();
        temp = std::make_unique<QTemporaryDir>();
        shell = std::make_shared<test::RecordingShell>();
        signature = std::make_shared<test::FakeSignatureCheck>();
        Application::instance()->resetEndRequest();
        Application::instance()->setEndAction([] {});
        const std::string host = "127.0.0.1:" + std::to_string(server->port());

        const QString target = mode == Mode::Run        ? inTemp("tarnwick.exe")
                               : mode == Mode::SaveOver ? inTemp("saved.exe")
                                                        : inTemp("new.exe");
        const QString part = target + QStringLiteral(".part");
        if (mode == Mode::SaveOver) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(OldContent);
        }

        WindowServices services;
        services.sites.primaryHost = host;
        services.today = [] {
            return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                               std::chrono::day(14)};
        };
        // In the system's form, as the system names it (with backslashes on
        // Windows), so that the Run target the program joins to it is the
        // one inTemp() names.
        services.tempFolder = [this] {
            return QDir::toNativeSeparators(temp->path()).toStdString();
        };
        services.shell = shell;
        services.signatureCheck = signature;
        services.saveDialog = [&](SaveDialog &dialog, QWidget *) {
            dialog.FileName = target;
            return true;
        };
        services.readTimeout = std::chrono::seconds(end == End::Stall ? 1 : 10);
        w = std::make_unique<DownloadWindow>(services);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        server->expect(Reply::ok("http://" + host + "/files/tarnwick.exe"));
        server->expect(Reply::ok(""));
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QCOMPARE(w->pages->activePage(), w->choicePage);

        server->expect(replyFor(end, body));
        std::unique_ptr<test::WhenBlockShown> cancel;
        if (end == End::Cancelled)
            cancel = std::make_unique<test::WhenBlockShown>(
                w.get(), [this] { QTest::mouseClick(w->progressButton, Qt::LeftButton); });
#ifndef _WIN32
        struct rlimit limit {
        };
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &limit), 0);
        if (end == End::WriteFailure) {
            struct rlimit small = limit;
            small.rlim_cur = 50000;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
#endif
        test::ModalAnswerer answerer;
        QString captionUnderTheBox;
        answerer.onBox = [&](QWidget *) {
            captionUnderTheBox = w->windowTitle();
        };
        QTest::mouseClick(mode == Mode::Run ? w->runButton : w->saveButton, Qt::LeftButton);
#ifndef _WIN32
        ::setrlimit(RLIMIT_FSIZE, &limit);
#endif

        const std::string content = test::pattern(Size);
        const bool complete = end == End::Complete;
        const bool cancelled = end == End::Cancelled;
        const bool failed = !complete && !cancelled;
        // Only a failure has an error box; the page under it already shows
        // the failed state.
        QCOMPARE(answerer.seen().size(), failed ? 1 : 0);
        if (failed) {
            QCOMPARE(answerer.seen()[0].icon, QMessageBox::Critical);
            QCOMPARE(captionUnderTheBox, QStringLiteral("Download failed"));
        }
        QCOMPARE(w->windowTitle(), complete    ? QStringLiteral("Download complete")
                                   : cancelled ? QStringLiteral("Download cancelled")
                                               : QStringLiteral("Download failed"));
        QCOMPARE(w->transferStateLabel->isVisibleTo(w->progressPage), true);
        QCOMPARE(w->transferStateLabel->caption(), complete ? QStringLiteral("Download Completed")
                                                   : cancelled
                                                       ? QStringLiteral("Download Cancelled")
                                                       : QStringLiteral("Download Failed"));
        QCOMPARE(w->completeSign->isVisibleTo(w->progressPage), complete);
        QCOMPARE(w->progressButton->text(), QStringLiteral("Close"));
        QVERIFY(!w->fileCopyAnimation->active());
        QVERIFY(!w->fileCopyAnimation->isVisibleTo(w->progressPage));
        QVERIFY(!w->secondTimer->isActive());
        const bool saved = complete && mode != Mode::Run;
        QCOMPARE(w->openFolderButton->isEnabled(), saved);
        QCOMPARE(w->runSetupButton->isEnabled(), saved);

        // The target holds the whole file, or what was there before.
        if (complete) {
            QCOMPARE(fileBytes(target), QByteArray::fromStdString(content));
            QVERIFY(!QFile::exists(part));
        } else if (mode == Mode::SaveOver) {
            QCOMPARE(fileBytes(target), OldContent);
        } else {
            QVERIFY(!QFile::exists(target));
        }
        // What arrived of an unfinished file stays beside it; an error page
        // is never written, and an empty sibling is removed.
        if (!complete) {
            const QByteArray kept = fileBytes(part);
            if (end == End::NotFound || end == End::ServerError || end == End::BeforeTheBody) {
                QVERIFY(!QFile::exists(part));
            } else {
                QVERIFY(QFile::exists(part));
                QVERIFY(kept.size() > 0);
                QVERIFY(kept.size() < qsizetype(Size));
                QCOMPARE(kept,
                         QByteArray::fromStdString(content.substr(0, std::size_t(kept.size()))));
                if (end == End::Cancelled && body == Body::Length)
                    QCOMPARE(qint64(kept.size()), qint64(w->progressBar->position()));
            }
            // The time line says what arrived, of the total when there is one.
            const std::int64_t total = body == Body::Length && end != End::NotFound &&
                                               end != End::ServerError && end != End::BeforeTheBody
                                           ? std::int64_t(Size)
                                           : 0;
            // A block that the disk refused part of was never reported.
            const std::int64_t shown = end == End::WriteFailure ? 32768 : kept.size();
            QCOMPARE(w->timeLeftLabel->caption(), QString::fromStdString(progress::partialEndText(
                                                      shown, total, w->wizard().transferSeconds(),
                                                      progress::NumberSeparators{})));
        }
        // Only a whole file is verified and started, and only by Run.
        if (complete && mode == Mode::Run) {
            QCOMPARE(signature->checked, std::vector<std::string>{target.toStdString()});
            QCOMPARE(shell->calls.size(), size_t(1));
            QCOMPARE(shell->calls[0].file, target.toStdString());
        } else {
            QVERIFY(signature->checked.empty());
            QVERIFY(shell->calls.empty());
        }

        // Close ends the program, whatever the end.
        bool ended = false;
        Application::instance()->setEndAction([&] { ended = true; });
        QTest::mouseClick(w->progressButton, Qt::LeftButton);
        QVERIFY(ended);

        w.reset();
        server.reset();
        temp.reset();
    }
};

#include "transfer_ends_test.moc"
TZL_WINDOW_TEST(TransferEndsTest)
