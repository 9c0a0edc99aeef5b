// SPDX-License-Identifier: MIT
// What a screen reader finds on the pages of the real window: the accessible
// tree walked from the window down, as a reader walks it, with the role and
// name of every control; the edit boxes' labels, the password box, and the
// progress bar's value.
#include "window_test_main.h"

#include "composition/platform_services.h"
#include "window/download_window.h"
#include "window/widgets/flat_edit.h"
#include "window/widgets/flat_progress_bar.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"

#include <QAccessible>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace tzl;

namespace
{

// The host the window is given, so that the texts that name it are known.
const char *const Host = "downloads.example.test";

struct Row {
    const char *page;
    const char *control;
    // NoRole: the control is not in the tree at all.
    QAccessible::Role role;
    const char *name;
};

// Every control of every page, as a reader meets it. Labels are read by
// their text, buttons and tick boxes by their caption without the access-key
// marker, edit boxes by the label in front of them.
const Row Rows[] = {
    {"welcomePage", "welcomeTitleLabel", QAccessible::StaticText, "Zolvane pre-installer."},
    {"welcomePage", "welcomeSubtitleLabel", QAccessible::StaticText, "Welcome to Zolvane setup."},
    {"welcomePage", "welcomeTextLabel", QAccessible::StaticText,
     "Thank you for downloading the Zolvane pre-installer. Please click the continue button to "
     "download the latest stable release of Zolvane.\r\n\r\nTo download the latest beta release, "
     "please visit our website at http://downloads.example.test\r\n\r\nTo continue downloading "
     "and installing the Zolvane setup program an active internet connection is required. "
     "Additional proxy settings can be set up at the proxy menu. "},
    {"welcomePage", "continueButton", QAccessible::Button, "Continue"},

    {"choicePage", "choiceUpperPanel", QAccessible::Client, ""},
    {"choicePage", "choiceLowerPanel", QAccessible::Client, ""},
    {"choicePage", "choiceDividerLine", QAccessible::NoRole, ""},
    {"choicePage", "questionLabel", QAccessible::StaticText,
     "Do you want to run or save the setup file after download?"},
    {"choicePage", "fileTypeIcon", QAccessible::NoRole, ""},
    {"choicePage", "nameHeadingLabel", QAccessible::StaticText, "Name:"},
    {"choicePage", "typeHeadingLabel", QAccessible::StaticText, "Type:"},
    {"choicePage", "fromHeadingLabel", QAccessible::StaticText, "From:"},
    {"choicePage", "fileNameLabel", QAccessible::StaticText, "tarnwick.exe"},
    {"choicePage", "fileTypeLabel", QAccessible::StaticText, "Application"},
    {"choicePage", "fromSiteLabel", QAccessible::StaticText,
     "downloads.example.test (primary download site)"},
    {"choicePage", "saveButton", QAccessible::Button, "Save"},
    {"choicePage", "runButton", QAccessible::Button, "Run"},
    {"choicePage", "choiceCancelButton", QAccessible::Button, "Cancel"},
    {"choicePage", "programIcon", QAccessible::NoRole, ""},
    {"choicePage", "choiceTextLabel", QAccessible::StaticText,
     "Setup will now download the latest version of Zolvane. You can either save the setup file "
     "to your harddisk or run the setup file directly after download."},

    {"progressPage", "fileCopyAnimation", QAccessible::NoRole, ""},
    {"progressPage", "transferSignPanel", QAccessible::Client, ""},
    {"progressPage", "downloadingSign", QAccessible::Graphic, "Downloading"},
    {"progressPage", "completeSign", QAccessible::Graphic, "Download complete"},
    {"progressPage", "transferStateLabel", QAccessible::StaticText, "Download Completed"},
    {"progressPage", "savingHeadingLabel", QAccessible::StaticText, "Saving:"},
    {"progressPage", "savingFromLabel", QAccessible::StaticText, "establishing connection  "},
    {"progressPage", "progressBar", QAccessible::ProgressBar, "Download progress"},
    {"progressPage", "timeLeftHeadingLabel", QAccessible::StaticText, "Estimated time left:"},
    {"progressPage", "timeLeftLabel", QAccessible::StaticText, "establishing connection"},
    {"progressPage", "savingToHeadingLabel", QAccessible::StaticText, "Download to:"},
    {"progressPage", "savingToLabel", QAccessible::StaticText, "establishing connection  "},
    {"progressPage", "rateHeadingLabel", QAccessible::StaticText, "Transfer rate:"},
    {"progressPage", "transferRateLabel", QAccessible::StaticText, "establishing connection  "},
    {"progressPage", "runSetupButton", QAccessible::Button, "Run Setup"},
    {"progressPage", "openFolderButton", QAccessible::Button, "Open Folder"},
    {"progressPage", "progressButton", QAccessible::Button, "Cancel"},
    {"progressPage", "closeWhenDoneCheckBox", QAccessible::CheckBox,
     "Close this dialog box when download completes"},

    {"proxyPage", "useProxyCheckBox", QAccessible::CheckBox,
     "Use proxy server for http connections."},
    {"proxyPage", "proxyServerLabel", QAccessible::StaticText, "Proxy Server:"},
    {"proxyPage", "proxyServerEdit", QAccessible::EditableText, "Proxy Server:"},
    {"proxyPage", "proxyPortLabel", QAccessible::StaticText, "Port:"},
    {"proxyPage", "proxyPortEdit", QAccessible::EditableText, "Port:"},
    {"proxyPage", "proxyAuthenticationCheckBox", QAccessible::CheckBox,
     "Proxy requires authentication."},
    {"proxyPage", "proxyUserNameLabel", QAccessible::StaticText, "Username:"},
    {"proxyPage", "proxyUserNameEdit", QAccessible::EditableText, "Username:"},
    {"proxyPage", "proxyPasswordLabel", QAccessible::StaticText, "Password:"},
    {"proxyPage", "proxyPasswordEdit", QAccessible::EditableText, "Password:"},
    {"proxyPage", "proxyContinueButton", QAccessible::Button, "Continue"},
};

// A control as the walk met it.
struct Met {
    QString page;
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
};

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DownloadWindow> w;

    QAccessibleInterface *accessible(QObject *object)
    {
        return QAccessible::queryAccessibleInterface(object);
    }

    // Walks the tree below node into the pages, as a reader does: by
    // childCount() and child(i). Each child must lead back to its parent and
    // its place there, as readers find their way up by them.
    void walk(QAccessibleInterface *node, QHash<QString, Met> &met)
    {
        for (int i = 0; i < node->childCount(); ++i) {
            QAccessibleInterface *child = node->child(i);
            QVERIFY2(
                child != nullptr,
                qPrintable(
                    QStringLiteral("child %1 of %2").arg(i).arg(node->object()->objectName())));
            auto *widget = qobject_cast<QWidget *>(child->object());
            // The menu bar and its menus are Qt's own.
            if (widget == nullptr || !(widget == w->pages || w->pages->isAncestorOf(widget)))
                continue;
            QCOMPARE(child->parent(), node);
            QCOMPARE(node->indexOfChild(child), i);
            QVERIFY2(!met.contains(widget->objectName()), qPrintable(widget->objectName()));
            TabSheet *page = w->pages->pageOf(widget);
            if (page != nullptr && page != widget)
                met.insert(widget->objectName(),
                           {page->objectName(), child->role(), child->text(QAccessible::Name)});
            walk(child, met);
            if (QTest::currentTestFailed())
                return;
        }
    }

    QHash<QString, Met> walkWindow()
    {
        QHash<QString, Met> met;
        walk(accessible(w.get()), met);
        return met;
    }

    void showProgressPage()
    {
        // The work events move nothing while the Welcome page is up.
        w->wizard().showPage(wizard::Page::Progress);
    }

private Q_SLOTS:
    void init()
    {
        auto services = composition::withPlatformServices<WindowServices>();
        services.sites.primaryHost = Host;
        services.sites.mirrorHost = "mirror.example.test";
        services.sites.primaryDomain = "example.test";
        services.today = [] {
            return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                               std::chrono::day(14)}; // a Monday: the primary site
        };
        w = std::make_unique<DownloadWindow>(services);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup() { w.reset(); }

    void controls_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("control");
        QTest::addColumn<QAccessible::Role>("role");
        QTest::addColumn<QString>("name");
        for (const Row &row : Rows)
            QTest::newRow(row.control)
                << QString::fromLatin1(row.page) << QString::fromLatin1(row.control) << row.role
                << QString::fromLatin1(row.name);
    }
    void controls()
    {
        QFETCH(QString, page);
        QFETCH(QString, control);
        QFETCH(QAccessible::Role, role);
        QFETCH(QString, name);
        QVERIFY(w->findChild<QWidget *>(control) != nullptr); // the row names a real control
        const QHash<QString, Met> met = walkWindow();
        if (QTest::currentTestFailed())
            return;
        if (role == QAccessible::NoRole) {
            QVERIFY2(!met.contains(control), "a decoration is in the tree");
            return;
        }
        QVERIFY2(met.contains(control), "not reached from the window");
        QCOMPARE(met[control].page, page);
        QCOMPARE(met[control].role, role);
        QCOMPARE(met[control].name, name);
    }

    void nothingElseOnThePages()
    {
        // A control that a reader meets but the table does not know, such
        // as a new picture nobody has described, shows up here.
        const QHash<QString, Met> met = walkWindow();
        if (QTest::currentTestFailed())
            return;
        QStringList unknown;
        for (auto it = met.cbegin(); it != met.cend(); ++it) {
            const bool known = std::any_of(std::begin(Rows), std::end(Rows), [&](const Row &row) {
                return row.role != QAccessible::NoRole &&
                       it.key() == QLatin1StringView(row.control);
            });
            if (!known)
                unknown << it.key();
        }
        QVERIFY2(unknown.isEmpty(), qPrintable(unknown.join(QStringLiteral(", "))));
    }

    void editBoxesAreLabelledByTheirLabels_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("label");
        QTest::newRow("server") << "proxyServerEdit"
                                << "proxyServerLabel";
        QTest::newRow("port") << "proxyPortEdit"
                              << "proxyPortLabel";
        QTest::newRow("user") << "proxyUserNameEdit"
                              << "proxyUserNameLabel";
        QTest::newRow("password") << "proxyPasswordEdit"
                                  << "proxyPasswordLabel";
    }
    void editBoxesAreLabelledByTheirLabels()
    {
        // Readers also follow the label relation (to say the label when the
        // box takes the focus, or to jump from the label to its box).
        QFETCH(QString, edit);
        QFETCH(QString, label);
        QAccessibleInterface *box = accessible(w->findChild<FlatEdit *>(edit));
        QAccessibleInterface *caption = accessible(w->findChild<Label *>(label));
        QVERIFY(box != nullptr && caption != nullptr);
        QVERIFY(box->relations(QAccessible::Label).contains({caption, QAccessible::Label}));
        QVERIFY(caption->relations(QAccessible::Labelled).contains({box, QAccessible::Labelled}));
    }

    void passwordIsNotReadOut()
    {
        // The box shows a mask character of its own style; a reader must get
        // a mask too, never the password.
        FlatEdit *box = w->proxyPasswordEdit;
        box->setFocus();
        QTest::keyClicks(box, QStringLiteral("secret"));
        QCOMPARE(box->text(), QStringLiteral("secret"));
        QAccessibleInterface *iface = accessible(box);
        QVERIFY(iface->state().passwordEdit);
        QVERIFY(!iface->text(QAccessible::Value).contains(QStringLiteral("secret")));
        QAccessibleTextInterface *text = iface->textInterface();
        QVERIFY(text != nullptr);
        QVERIFY(!text->text(0, text->characterCount()).contains(QStringLiteral("secret")));
    }

    void progressValue_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("received");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QString>("share");
        QTest::newRow("a quarter") << 200000 << 50000 << qint64(200000) << qint64(50000) << "25%";
        QTest::newRow("just short of a percent")
            << 100000 << 999 << qint64(100000) << qint64(999) << "0%";
        QTest::newRow("all of a length the percent step does not divide")
            << 97 << 97 << qint64(97) << qint64(97) << "100%";
        // With no length announced the bar stays empty and there is no
        // share to say.
        QTest::newRow("no length") << 0 << 4096 << qint64(0) << qint64(0) << "";
    }
    void progressValue()
    {
        QFETCH(int, total);
        QFETCH(int, received);
        QFETCH(qint64, maximum);
        QFETCH(qint64, value);
        QFETCH(QString, share);
        showProgressPage();
        w->wizard().transferBegan(total);
        w->wizard().transferProgressed(received);

        QAccessibleInterface *bar = accessible(w->progressBar);
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QAccessibleValueInterface *values = bar->valueInterface();
        QVERIFY(values != nullptr);
        // The numbers come as the bar holds them, whatever its type.
        const QMetaType held = QMetaType::fromType<decltype(w->progressBar->position())>();
        for (const QVariant &v :
             {values->currentValue(), values->minimumValue(), values->maximumValue()})
            QCOMPARE(v.metaType(), held);
        QCOMPARE(values->minimumValue().toLongLong(), qint64(0));
        QCOMPARE(values->maximumValue().toLongLong(), maximum);
        QCOMPARE(values->currentValue().toLongLong(), value);
        QCOMPARE(bar->text(QAccessible::Value), share);
        QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Download progress"));
    }
};

TZL_WINDOW_TEST(AccessibilityTest)
#include "accessibility_test.moc"
