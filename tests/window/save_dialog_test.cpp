// SPDX-License-Identifier: MIT
// The save dialog as the user meets it: the folder Qt's own dialog opens,
// the name it proposes, and that it keeps nothing in the user's home.
#include "window_test_main.h"

#include "window/widgets/save_dialog.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

using namespace tzl;

namespace
{

// Points HOME at a folder of the test's own, with no configuration folder
// of its own, and the working folder elsewhere, for as long as it lives.
class PrivateHome
{
public:
    PrivateHome()
        : oldHome_(qgetenv("HOME")), oldConfig_(qgetenv("XDG_CONFIG_HOME")),
          oldCurrent_(QDir::currentPath())
    {
        qputenv("HOME", home_.path().toLocal8Bit());
        qunsetenv("XDG_CONFIG_HOME");
        QDir::setCurrent(work_.path());
    }
    ~PrivateHome()
    {
        QDir::setCurrent(oldCurrent_);
        qputenv("HOME", oldHome_);
        if (oldConfig_.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig_);
    }
    PrivateHome(const PrivateHome &) = delete;
    PrivateHome &operator=(const PrivateHome &) = delete;

    bool isValid() const { return home_.isValid() && work_.isValid(); }
    QString path(const QString &relative = {}) const
    {
        return relative.isEmpty() ? home_.path() : home_.filePath(relative);
    }

    // Every file under the home, as paths relative to it.
    QStringList files() const
    {
        QStringList found;
        QDirIterator it(home_.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(home_.path()).relativeFilePath(it.next());
        found.sort();
        return found;
    }

private:
    QTemporaryDir home_;
    QTemporaryDir work_;
    QByteArray oldHome_;
    QByteArray oldConfig_;
    QString oldCurrent_;
};

// What the open dialog showed before it was cancelled.
struct Shown {
    bool chosen = false; // what choose() returned
    bool fileDialog = false;
    QString folder;
    QString selected; // the path the dialog would return: its folder and the name box
};

// Opens the dialog, reads it while it is open, and cancels it.
Shown openAndCancel(SaveDialog &dialog)
{
    Shown shown;
    test::ModalAnswerer answerer;
    answerer.onBox = [&shown](QWidget *modal) {
        auto *fileDialog = qobject_cast<QFileDialog *>(modal);
        if (fileDialog == nullptr)
            return;
        shown.fileDialog = true;
        shown.folder = fileDialog->directory().absolutePath();
        shown.selected = fileDialog->selectedFiles().value(0);
    };
    shown.chosen = dialog.choose(nullptr);
    return shown;
}

} // namespace

class SaveDialogTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The home's folders made before the dialog opens, the user-dirs file
    // of the configuration folder (empty: none), the proposed name ("~/"
    // for the home) and the folder Qt's own dialog must open.
    void startFolder_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("userDirs");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("expected");

        const QString name = QStringLiteral("tarnwick.exe");
        QTest::newRow("Downloads in the home") << QStringList{QStringLiteral("Downloads")}
                                               << QString() << name << QStringLiteral("Downloads");
        QTest::newRow("no Downloads: the home")
            << QStringList{QStringLiteral("Documents")} << QString() << name << QString();
        QTest::newRow("the download folder the user named")
            << QStringList{QStringLiteral("Downloads"), QStringLiteral("Fetched")}
            << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n") << name
            << QStringLiteral("Fetched");
        QTest::newRow("a named download folder that is gone: the home")
            << QStringList{} << QStringLiteral("XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n") << name
            << QString();
        QTest::newRow("a proposed path keeps its folder")
            << QStringList{QStringLiteral("Downloads"), QStringLiteral("Elsewhere")} << QString()
            << QStringLiteral("~/Elsewhere/tarnwick.exe") << QStringLiteral("Elsewhere");
    }
    void startFolder()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, userDirs);
        QFETCH(QString, proposed);
        QFETCH(QString, expected);

        const PrivateHome home;
        QVERIFY(home.isValid());
        for (const QString &folder : folders)
            QVERIFY(QDir(home.path()).mkpath(folder));
        QStringList made;
        if (!userDirs.isEmpty()) {
            QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
            QFile file(home.path(QStringLiteral(".config/user-dirs.dirs")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(userDirs.toUtf8());
            made << QStringLiteral(".config/user-dirs.dirs");
        }

        SaveDialog dialog;
        dialog.fileName =
            proposed.startsWith(QLatin1String("~/")) ? home.path(proposed.mid(2)) : proposed;
        const QString proposedPath = dialog.fileName;
        const Shown shown = openAndCancel(dialog);

        QVERIFY2(shown.fileDialog, "no file dialog was open");
        QVERIFY(!shown.chosen);
        const QString folder = expected.isEmpty() ? home.path() : home.path(expected);
        QCOMPARE(shown.folder, folder);
        QCOMPARE(shown.selected, folder + QStringLiteral("/tarnwick.exe"));
        QCOMPARE(dialog.fileName, proposedPath);
        // Nothing of the dialog's (its last folder, its history) stays in
        // the home.
        QCOMPARE(home.files(), made);
    }
};

TZL_WINDOW_TEST(SaveDialogTest)
#include "save_dialog_test.moc"
