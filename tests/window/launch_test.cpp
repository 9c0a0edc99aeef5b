// SPDX-License-Identifier: MIT
// Verifying and starting the downloaded file, Run Setup, Open Folder and
// the error box, with signed fixtures and a shell that records its requests.
#include "window_fakes.h"
#include "window_test_main.h"

#include "routines/authenticode/authenticode.h"
#include "servers/scripted_server.h"
#include "window/filedownload.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"
#include "window/widgets/tag_timer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::ScriptedServer;

namespace
{

std::string fixture(const std::string &name)
{
    QFile f(QStringLiteral(TZL_SIGNING_FIXTURES) + QLatin1Char('/') + QString::fromStdString(name));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

// The real verifier, trusting the test CA of the fixtures at a fixed time.
class FixtureSignatureCheck : public launch::SignatureCheck
{
public:
    launch::SignatureResult check(const std::string &path) override
    {
        authenticode::VerifyOptions options;
        options.signingAnchors = authenticode::TrustAnchors::fromPem(fixture("certs/root-ca.pem"));
        options.timestampAnchors =
            authenticode::TrustAnchors::fromPem(fixture("certs/timestamp-ca.pem"));
        options.now = 1780272000; // 2026-06-01, inside the fixtures' validity
        const authenticode::VerifyResult r = authenticode::verifyFile(path, options);
        return {r.ok(), r.verdict, r.message, r.signer};
    }
};

QString crFramed(const char *words, const QString &subject)
{
    return QStringLiteral("\r      ") + QLatin1String(words) + QLatin1Char(' ') + subject +
           QStringLiteral(".      \r");
}

} // namespace

class LaunchTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<ScriptedServer> server;
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<TZLVDownLoad> w;
    std::shared_ptr<test::RecordingShell> shell;
    std::string host;

    void download(
        const std::string &body, bool save,
        std::shared_ptr<launch::SignatureCheck> check = std::make_shared<FixtureSignatureCheck>())
    {
        WindowServices services;
        services.sites.primaryHost = host;
        services.tempFolder = [this] {
            return temp->path().toStdString();
        };
        services.shell = shell;
        services.signatureCheck = std::move(check);
        services.saveDialog = [this](SaveDialog &dialog, QWidget *) {
            dialog.FileName = temp->path() + QStringLiteral("/saved.exe");
            return true;
        };
        w = std::make_unique<TZLVDownLoad>(services);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        server->expect(Reply::ok("http://" + host + "/files/tarnwick.exe"));
        server->expect(Reply::ok(""));
        server->expect(Reply::ok(body));
        QTest::mouseClick(w->LMDButtonContinue, Qt::LeftButton);
        QTest::mouseClick(save ? w->LMDButton2 : w->LMDButton1, Qt::LeftButton);
        QCOMPARE(w->windowTitle(), QStringLiteral("Download complete"));
    }

    QString runTarget() const { return temp->path() + QStringLiteral("/tarnwick.exe"); }
    QString savedTarget() const { return temp->path() + QStringLiteral("/saved.exe"); }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<ScriptedServer>();
        host = "127.0.0.1:" + std::to_string(server->port());
        temp = std::make_unique<QTemporaryDir>();
        shell = std::make_shared<test::RecordingShell>();
        Application::instance()->resetEndRequest();
        Application::instance()->setEndAction([] {});
    }
    void cleanup()
    {
        w.reset();
        server.reset();
        temp.reset();
    }

    void signedFileIsStartedFromItsFolder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("PE32") << QStringLiteral("signed-pe32.exe");
        QTest::newRow("PE32+") << QStringLiteral("signed-pe32plus.exe");
    }
    void signedFileIsStartedFromItsFolder()
    {
        QFETCH(QString, name);
        const std::string body = fixture(name.toStdString());
        QVERIFY(!body.empty());
        test::ModalAnswerer answerer;
        download(body, false);
        QVERIFY(answerer.seen().isEmpty());
        QCOMPARE(shell->calls.size(), size_t(1));
        QCOMPARE(shell->calls[0].verb, std::string("open"));
        QCOMPARE(shell->calls[0].file, runTarget().toStdString());
        QCOMPARE(shell->calls[0].folder, temp->path().toStdString());
        QCOMPARE(shell->calls[0].showCommand, 5);
        // Whatever the shell shows belongs to the main window.
        QVERIFY(shell->calls[0].owner != nullptr);
        QCOMPARE(shell->calls[0].owner, reinterpret_cast<void *>(w->winId()));
        // The Progress page stays, Run Setup and Open Folder disabled.
        QCOMPARE(w->AdvPageControl1->activePage(), w->AdvTabSheet2);
        QVERIFY(!w->LMDButton5->isEnabled());
        QVERIFY(!w->LMDButton6->isEnabled());
        // Nobody else may write the file between the check and the start.
        QCOMPARE(QFile(runTarget()).permissions() &
                     (QFileDevice::WriteGroup | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        // Once the window is gone the shell keeps no handle to it.
        w.reset();
        QCOMPARE(shell->owner, nullptr);
    }

    void tamperedFileIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        QTest::newRow("code changed") << QStringLiteral("code-byte-changed.exe")
                                      << QStringLiteral("changed after it was signed");
        QTest::newRow("other keys") << QStringLiteral("other-keys.exe") << QStringLiteral("trust");
        QTest::newRow("unsigned") << QStringLiteral("unsigned.exe") << QStringLiteral("sign");
    }
    void tamperedFileIsRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        test::ModalAnswerer answerer;
        download(fixture(name.toStdString()), false);
        QVERIFY(shell->calls.empty());
        QCOMPARE(answerer.seen().size(), 1);
        const auto &box = answerer.seen()[0];
        QCOMPARE(box.caption, QStringLiteral("Zolvane Setup Download"));
        QCOMPARE(box.icon, QMessageBox::Critical);
        // Centred over the main window.
        QCOMPARE(box.parent, w.get());
        QVERIFY(box.okIsDefault);
        QVERIFY2(box.message.contains(runTarget()), qPrintable(box.message));
        QVERIFY2(box.message.contains(QStringLiteral("not started")), qPrintable(box.message));
        QVERIFY2(box.message.contains(reason, Qt::CaseInsensitive), qPrintable(box.message));
    }

    void runSetupStartsTheSavedFileEachTime()
    {
        download(fixture("signed-pe32.exe"), true);
        QVERIFY(shell->calls.empty());
        QVERIFY(w->LMDButton6->isEnabled());
        QTest::mouseClick(w->LMDButton6, Qt::LeftButton);
        QTest::mouseClick(w->LMDButton6, Qt::LeftButton);
        QCOMPARE(shell->calls.size(), size_t(2));
        for (const auto &call : shell->calls) {
            QCOMPARE(call.file, savedTarget().toStdString());
            QCOMPARE(call.folder, temp->path().toStdString());
        }
        QVERIFY(w->LMDButton6->isEnabled());
    }

    void openFolderShowsTheFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("in a folder") << QStringLiteral("/home/user/setup/tarnwick.exe")
                                     << QStringLiteral("/home/user/setup");
        QTest::newRow("in the root") << QStringLiteral("/tarnwick.exe") << QStringLiteral("/");
    }
    void openFolderShowsTheFolder()
    {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        download(fixture("signed-pe32.exe"), true);
        w->SaveDialog1->FileName = path;
        QTest::mouseClick(w->LMDButton5, Qt::LeftButton);
        QCOMPARE(shell->calls.size(), size_t(1));
        QCOMPARE(shell->calls[0].verb, std::string("explore"));
        QCOMPARE(shell->calls[0].file, folder.toStdString());
        QCOMPARE(shell->calls[0].owner, reinterpret_cast<void *>(w->winId()));
        QVERIFY(w->LMDButton5->isEnabled());
    }

    void deletedFileGivesTheLaunchMessage()
    {
        download(fixture("signed-pe32.exe"), true);
        QVERIFY(QFile::remove(savedTarget()));
        test::ModalAnswerer answerer;
        QTest::mouseClick(w->LMDButton6, Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].message, crFramed("Unable to execute", savedTarget()));
        QVERIFY(shell->calls.empty());
    }

    void shellFailureGivesTheLaunchMessage()
    {
        download(fixture("signed-pe32.exe"), true);
        shell->result = platform::NoAssociation;
        test::ModalAnswerer answerer;
        QTest::mouseClick(w->LMDButton6, Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].message, crFramed("Unable to execute", savedTarget()));
        // The page and the buttons are as before.
        QVERIFY(w->LMDButton6->isEnabled());
        QCOMPARE(w->Timer1->Tag, 200);
    }

    void deletedFolderGivesTheOpenMessage()
    {
        // The platform's own shell: the folder is checked before anything
        // is run; the opener itself does nothing here.
        download(fixture("signed-pe32.exe"), true);
        auto real = std::shared_ptr<platform::Shell>(platform::makeOpenerShell("/bin/true"));
        w->services().shell = real;
        QTemporaryDir gone;
        const QString path = gone.path() + QStringLiteral("/tarnwick.exe");
        gone.remove();
        w->SaveDialog1->FileName = path;
        test::ModalAnswerer answerer;
        QTest::mouseClick(w->LMDButton5, Qt::LeftButton);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].message, crFramed("Unable to open", gone.path()));
    }
};

#include "launch_test.moc"
TZL_WINDOW_TEST(LaunchTest)
