// SPDX-License-Identifier: MIT
// Verifying and starting the downloaded file, Open Folder and the error box
// on the real window, with signed fixtures and a shell that records its
// requests: the window that owns what the shell shows, the box's look and
// parent, and how the window decodes the names it shows. What the wizard
// asks and says is tested without a window (tests/wizard/launch_test.cpp).
// The Windows build has no portable verifier (its own is the system's,
// tested in the unit tests under wine), so there only the cases with a
// verdict of the test's choosing run: how the error box decodes the names.
#include "window_fixture.h"
#include "window_test_main.h"
#include "wizard/service_fakes.h"

#include "servers/scripted_server.h"
#include "window/download_window.h"
#include "window/text_encodings.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"

#include "wizard/fixture_signature_check.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

using namespace tzl;
using tzl::test::Reply;
using tzl::test::ScriptedServer;

namespace
{

std::string fixture(const std::string &name)
{
    return test::signingFixture(name);
}

using test::FixtureSignatureCheck;

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QString crFramed(const char *words, const QString &subject)
{
    return QStringLiteral("\r      ") + QLatin1String(words) + QLatin1Char(' ') + subject +
           QStringLiteral(".      \r");
}

} // namespace

class LaunchTest : public test::WindowFixture
{
    Q_OBJECT

    QString saveAs;        // what the save dialog answers
    std::string byteNamed; // a file whose name Qt cannot spell, removed by its bytes

    // Continue, then Run or Save; the site names the file at filePath.
    void download(const std::string &body, bool save, std::shared_ptr<launch::SignatureCheck> check,
                  const std::string &filePath = "/files/tarnwick.exe")
    {
        WindowServices services = siteServices();
        services.signatureCheck = std::move(check);
        services.saveDialog = [this](SaveDialog &dialog, QWidget *) {
            dialog.fileName = saveAs;
            return true;
        };
        w = std::make_unique<DownloadWindow>(services);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        server->expect(Reply::ok("http://" + host + filePath));
        server->expect(Reply::ok(""));
        server->expect(Reply::ok(body));
        QTest::mouseClick(w->continueButton, Qt::LeftButton);
        QTest::mouseClick(save ? w->saveButton : w->runButton, Qt::LeftButton);
        QCOMPARE(w->windowTitle(), QStringLiteral("Download complete"));
    }

    void download(const std::string &body, bool save)
    {
        download(body, save, std::make_shared<FixtureSignatureCheck>());
    }

    // Where Run put a file: in the folder it made.
    QString runTarget(const QString &name = QStringLiteral("tarnwick.exe")) const
    {
        return runFile(name);
    }

private Q_SLOTS:
    void init()
    {
        setUpSite();
        saveAs = temp->path() + QStringLiteral("/saved.exe");
    }
    void cleanup()
    {
        // The file whose name Qt cannot spell goes by its bytes, after the
        // window and before the folder.
        w.reset();
        if (!byteNamed.empty())
            std::remove(byteNamed.c_str());
        byteNamed.clear();
        tearDownSite();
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
        QCOMPARE(shell->calls[0].folder, runFolder().toStdString());
        QCOMPARE(shell->calls[0].show, tzl::launch::ShowCommand::Show);
        // Whatever the shell shows belongs to the main window.
        QVERIFY(shell->calls[0].owner != nullptr);
        QCOMPARE(shell->calls[0].owner, reinterpret_cast<void *>(w->winId()));
        // The Progress page stays, Run Setup and Open Folder disabled.
        QCOMPARE(w->pages->activePage(), w->progressPage);
        QVERIFY(!w->openFolderButton->isEnabled());
        QVERIFY(!w->runSetupButton->isEnabled());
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
        w->wizard().setTargetPath(tzl::toSystemText(path));
        QTest::mouseClick(w->openFolderButton, Qt::LeftButton);
        QCOMPARE(shell->calls.size(), size_t(1));
        QCOMPARE(shell->calls[0].verb, std::string("explore"));
        QCOMPARE(shell->calls[0].file, folder.toStdString());
        QCOMPARE(shell->calls[0].owner, reinterpret_cast<void *>(w->winId()));
        QVERIFY(w->openFolderButton->isEnabled());
    }

    // The refusal puts each part in by its own rule: the file as the window
    // shows its name (decoded from the system's bytes), the reason and the
    // signer as the verifier gives them (UTF-8). Under wine the code page is
    // 1252: it has no l with stroke, and the two bytes of a UTF-8 U umlaut
    // read in it are two letters.
    void refusalNamesTheFileAndTheSignerEachByItsRule_data()
    {
        QTest::addColumn<QByteArray>("name"); // the file name's bytes in the address
        QTest::addColumn<QString>("shownName");
        QTest::addColumn<QString>("signer");
        const QString umlaut = QStringLiteral("Zolvane \u00DCnternehmen GmbH");
        const QString outside = QStringLiteral("Zolvane Sp\u00F3\u0142ka z o.o.");
        const QString byteShown = QStringLiteral("tarnwi\uFFFDk.exe"); // not UTF-8
        const QByteArray plain("tarnwick.exe");
        QTest::newRow("umlaut") << plain << QString::fromLatin1(plain) << umlaut;
        QTest::newRow("outside the code page") << plain << QString::fromLatin1(plain) << outside;
        QTest::newRow("beside a name byte")
            << QByteArray("tarnwi\xE9k.exe") << byteShown << outside;
    }
    void refusalNamesTheFileAndTheSignerEachByItsRule()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shownName);
        QFETCH(QString, signer);
        const std::string signerBytes = signer.toUtf8().toStdString();
        auto check = std::make_shared<test::FakeSignatureCheck>();
        check->verdict = {false, authenticode::Verdict::PublisherMismatch,
                          "The file is signed by \"" + signerBytes +
                              "\", not by the expected publisher \"Zolvane Test Publisher\".",
                          signerBytes, nullptr};
        test::ModalAnswerer answerer;
        download("MZ", false, check, "/files/" + name.toStdString());

        // The file system got the name's own bytes.
        const char separator = '/';
        const std::string path = runFolder().toStdString() + separator + name.toStdString();
        byteNamed = path;
        QCOMPARE(check->checked, std::vector<std::string>{path});
        QVERIFY(shell->calls.empty());
        QCOMPARE(w->fileNameLabel->caption(), shownName);
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].message,
                 QStringLiteral("The file ") + runTarget(shownName) +
                     QStringLiteral(" was not started: its code signature did not pass the "
                                    "check. The file is signed by \"") +
                     signer +
                     QStringLiteral("\", not by the expected publisher \"Zolvane Test "
                                    "Publisher\". Signer: ") +
                     signer + QLatin1Char('.'));
    }

    // A passive run goes on by itself once the window is on the screen
    // (shown and painted), and ends the program once the file is started;
    // a window of a plain start waits for the user.
    void passiveRunGoesOnOnceTheWindowIsShown_data()
    {
        QTest::addColumn<bool>("passive");
        QTest::newRow("passive") << true;
        QTest::newRow("plain") << false;
    }
    void passiveRunGoesOnOnceTheWindowIsShown()
    {
        QFETCH(bool, passive);
        bool ended = false;
        Application::instance()->setEndAction([&ended] { ended = true; });
        WindowServices services = siteServices();
        services.signatureCheck = std::make_shared<FixtureSignatureCheck>();
        wizard::RunOptions options;
        options.style = passive ? command_line::RunStyle::Passive : command_line::RunStyle::Wizard;
        w = std::make_unique<DownloadWindow>(services, options);
        server->expect(Reply::ok("http://" + host + "/files/tarnwick.exe"));
        server->expect(Reply::ok(""));
        server->expect(Reply::ok(fixture("signed-pe32.exe")));
        w->show();
        // Nothing goes before the window has been painted.
        QCOMPARE(w->pages->activePage(), w->welcomePage);
        if (passive) {
            QTRY_COMPARE_WITH_TIMEOUT(shell->calls.size(), size_t(1), 20000);
            QCOMPARE(shell->calls[0].file, runTarget().toStdString());
            QTRY_VERIFY(ended);
            QCOMPARE(w->wizard().exitCode(), 0);
        } else {
            QTest::qWait(500);
            QCOMPARE(w->pages->activePage(), w->welcomePage);
            QVERIFY(server->requests().empty());
            QVERIFY(shell->calls.empty());
            QVERIFY(!ended);
        }
    }

    // A saved file that cannot be started, or whose folder cannot be shown,
    // is named as the window shows it: a letter of the code page in the
    // folder's name comes out as that letter.
    void failuresNameTheSavedFileAsShown()
    {
        // In the system's own form, as the save dialog gives it.
        const QString folder =
            QDir::toNativeSeparators(temp->path() + QStringLiteral("/caf\u00E9"));
        QVERIFY(QDir().mkpath(folder));
        saveAs = folder + QDir::separator() + QStringLiteral("saved.exe");
        download("MZ", true, std::make_shared<test::FakeSignatureCheck>());
        QCOMPARE(fileBytes(saveAs), QByteArray("MZ"));
        shell->result = launch::ShellResult::NoAssociation;
        test::ModalAnswerer answerer;
        QTest::mouseClick(w->runSetupButton, Qt::LeftButton);
        QTest::mouseClick(w->openFolderButton, Qt::LeftButton);
        QCOMPARE(shell->calls.size(), size_t(2));
        QCOMPARE(answerer.seen().size(), 2);
        QCOMPARE(answerer.seen()[0].message, crFramed("Unable to execute", saveAs));
        QCOMPARE(answerer.seen()[1].message, crFramed("Unable to open", folder));
    }
};

#include "launch_test.moc"
TZL_WINDOW_TEST(LaunchTest)
