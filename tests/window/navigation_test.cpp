// SPDX-License-Identifier: MIT
// Start-up, captions, page switching, the menu, keys and closing, on the
// real window.
#include "window_test_main.h"

#include "composition/platform_services.h"
#include "window/download_window.h"
#include "window/widgets/flat_edit.h"
#include "window/widgets/page_control.h"
#include "window/widgets/push_button.h"

#include <QCheckBox>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include <memory>
#include <stdexcept>

using namespace tzl;

namespace
{

// Drives a real DownloadWindow through QtTest and checks what the user would see: the active page,
// the caption, the focus, the menus and whether the program was asked to end. QtTest calls init()
// and cleanup() around every test function and data row, so a window never outlives its test.
// Tests build the window, then switch pages through the wizard, an action or simulated input, and
// compare the result. Ending is counted in a shared counter instead of quitting, so the window can
// still be examined afterwards.
const QString Welcome = QStringLiteral("Welcome to Setup - Zolvane");
const QString FileDownload = QStringLiteral("File Download - Zolvane");
const QString ProxySettings = QStringLiteral("Proxy Settings - Zolvane");

} // namespace

// Lets a test look at the events of one object.
class EventTap : public QObject
{
public:
    // The filter is stored before the body installs it, so an event that arrives at once finds a
    // callable one. The target is not owned and must outlive the tap, because the destructor still
    // calls it.
    EventTap(QObject *target, std::function<bool(QObject *, QEvent *)> filter)
        : target_(target), filter_(std::move(filter))
    {
        target_->installEventFilter(this);
    }
    ~EventTap() override { target_->removeEventFilter(this); }
    // The filter's result goes straight to Qt: true would swallow the event, false lets it travel
    // on to its receiver.
    bool eventFilter(QObject *watched, QEvent *event) override { return filter_(watched, event); }

private:
    QObject *target_;
    std::function<bool(QObject *, QEvent *)> filter_;
};

class NavigationTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DownloadWindow> w;
    // How often the end action ran since init(); tests compare exact counts, so a second request
    // in one close would show up.
    int ends = 0;

    // A shown, active window on its Welcome page.
    void startWindow()
    {
        w = std::make_unique<DownloadWindow>(
            tzl::composition::withPlatformServices<WindowServices>());
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    // Goes through the wizard directly, so no server has to answer. Needs startWindow() first, as
    // it uses the window at once.
    void goToChoicePage()
    {
        // As a successful Continue does it: from a button of the Welcome page.
        w->continueButton->setFocus();
        w->wizard().showPage(wizard::Page::Choice);
    }

private Q_SLOTS:
    // Clears any end request left by the previous test before installing the counting action, so
    // tests do not depend on their order.
    void init()
    {
        ends = 0;
        Application::instance()->resetEndRequest();
        Application::instance()->setEndAction([this] { ++ends; });
    }
    void cleanup() { w.reset(); }

    void captionAfterStartWithFocus()
    {
        startWindow();
        QCOMPARE(w->pages->activePage(), w->welcomePage);
        QCOMPARE(w->windowTitle(), Welcome);
        QCOMPARE(QApplication::focusWidget(), w->continueButton);
    }

    // Builds the window by hand because the tap has to be in place before show(); startWindow()
    // would return after the moment of interest.
    void captionBeforeTheFirstActivation()
    {
        // The caption that the window shows up to the moment it first
        // receives the activation, and the one right after.
        w = std::make_unique<DownloadWindow>(
            tzl::composition::withPlatformServices<WindowServices>());
        QString beforeActivation;
        auto filter = [&](QObject *, QEvent *event) {
            // The first control to take the focus hears of it before the
            // page's enter event runs.
            if (event->type() == QEvent::FocusIn && beforeActivation.isNull())
                beforeActivation = w->windowTitle();
            return false;
        };
        // A filter on the application object sees the events of all widgets in this thread, so the
        // test need not know which control takes the focus first.
        EventTap tap(qApp, filter);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(beforeActivation, FileDownload);
        QCOMPARE(w->windowTitle(), Welcome);
    }

    void proxyRoundTrip_data()
    {
        QTest::addColumn<bool>("fromChoice");
        QTest::addColumn<QString>("captionBack");
        QTest::newRow("from Welcome") << false << Welcome;
        QTest::newRow("from Choice") << true << FileDownload;
    }
    void proxyRoundTrip()
    {
        QFETCH(bool, fromChoice);
        QFETCH(QString, captionBack);
        startWindow();
        if (fromChoice)
            goToChoicePage();
        // Remembered before the action switches pages, so that the way back is compared with the
        // page actually left.
        TabSheet *from = w->pages->activePage();

        w->proxyConfigurationAction->trigger();
        QCOMPARE(w->pages->activePage(), w->proxyPage);
        QCOMPARE(w->windowTitle(), ProxySettings);
        QCOMPARE(w->wizard().returnPage(),
                 fromChoice ? wizard::Page::Choice : wizard::Page::Welcome);
        QVERIFY(!w->fileMenu->menuAction()->isEnabled());
        QVERIFY(!w->proxyMenu->menuAction()->isEnabled());
        QCOMPARE(QApplication::focusWidget(), w->useProxyCheckBox);

        // Greyed menus do not open.
        QTest::keyClick(w.get(), Qt::Key_P, Qt::AltModifier);
        QTest::keyClick(w.get(), Qt::Key_F, Qt::AltModifier);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);

        QTest::mouseClick(w->proxyContinueButton, Qt::LeftButton);
        QCOMPARE(w->pages->activePage(), from);
        QCOMPARE(w->windowTitle(), captionBack);
        QVERIFY(w->fileMenu->menuAction()->isEnabled());
        QVERIFY(w->proxyMenu->menuAction()->isEnabled());
    }

    // The caption set by hand stands for a finished transfer. The Proxy page replaces it on entry
    // and nothing puts it back, so the expected caption on return is the Proxy one and not
    // "Download complete".
    void proxyPageOverProgressKeepsItsCaption()
    {
        // Back on the Progress page, which has no enter handler, the caption
        // stays as the Proxy page left it.
        startWindow();
        goToChoicePage();
        w->runButton->setFocus();
        w->wizard().showPage(wizard::Page::Progress);
        w->setWindowTitle(QStringLiteral("Download complete"));
        w->proxyConfigurationAction->trigger();
        QTest::mouseClick(w->proxyContinueButton, Qt::LeftButton);
        QCOMPARE(w->pages->activePage(), w->progressPage);
        QCOMPARE(w->windowTitle(), ProxySettings);
    }

    void firstTabStopOfEachPage()
    {
        startWindow();
        goToChoicePage();
        QCOMPARE(QApplication::focusWidget(), w->saveButton);
        w->wizard().showPage(wizard::Page::Progress);
        QCOMPARE(QApplication::focusWidget(), w->runSetupButton);
    }

    // The two buttons are disabled before the page is shown, since the focus is chosen during the
    // switch. With them out of the way it falls to the progress button.
    void progressPageFocusWhenItsButtonsAreDisabled()
    {
        startWindow();
        goToChoicePage();
        w->openFolderButton->setEnabled(false);
        w->runSetupButton->setEnabled(false);
        w->wizard().showPage(wizard::Page::Progress);
        QCOMPARE(QApplication::focusWidget(), w->progressButton);
    }

    // A page switch has two halves: the visible page changes at once, while the caption and the
    // focus wait until the window is active again. The old Welcome caption over the Choice page is
    // therefore expected here.
    void switchWhileInactiveSetsCaptionOnActivation()
    {
        startWindow();
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!w->isActiveWindow());

        w->wizard().showPage(wizard::Page::Choice);
        QVERIFY(w->choicePage->isVisible());
        QVERIFY(!w->welcomePage->isVisible());
        QCOMPARE(w->windowTitle(), Welcome);

        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(w->windowTitle(), FileDownload);
        QCOMPARE(QApplication::focusWidget(), w->saveButton);
    }

    void reactivationAloneFiresNoEnterEvent()
    {
        startWindow();
        // A caption no page sets. If activation alone ran the Welcome page's enter handler, this
        // text would be overwritten.
        w->setWindowTitle(QStringLiteral("unchanged"));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        QCOMPARE(w->windowTitle(), QStringLiteral("unchanged"));
    }

    void ctrlTabNeverChangesThePage_data()
    {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+Tab") << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Tab") << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    void ctrlTabNeverChangesThePage()
    {
        QFETCH(int, modifiers);
        startWindow();
        goToChoicePage();
        // Qt reports Tab with Shift held as Backtab, so the key has to follow the modifiers.
        const Qt::Key key = (modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab : Qt::Key_Tab;
        // Five presses are more than the page's three buttons, so a wrap past either end is
        // covered too. The receiver is looked up anew each time because the focus may have moved.
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(QApplication::focusWidget(), key,
                            Qt::KeyboardModifiers(QFlag(modifiers)));
        QCOMPARE(w->pages->activePage(), w->choicePage);
        QVERIFY(w->choicePage->isAncestorOf(QApplication::focusWidget()));
    }

    void tabStaysOnThePage()
    {
        startWindow();
        goToChoicePage();
        QList<QWidget *> visited;
        for (int i = 0; i < 4; ++i) {
            // Recorded before the key press, so the list starts with the page's first focus. Four
            // rounds give Save, Run, Cancel and Save again, which proves the wrap; the fourth
            // press is not looked at.
            visited.append(QApplication::focusWidget());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        const QList<QWidget *> expected = {w->saveButton, w->runButton, w->choiceCancelButton,
                                           w->saveButton};
        QCOMPARE(visited, expected);
    }

    // Return in the edit must not act as a default button, so the Proxy page stays. The same key
    // on the focused Continue button leaves it.
    void enterPressesTheFocusedButtonOnly()
    {
        startWindow();
        w->proxyConfigurationAction->trigger();
        w->proxyServerEdit->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(w->pages->activePage(), w->proxyPage);
        w->proxyContinueButton->setFocus();
        QTest::keyClick(w->proxyContinueButton, Qt::Key_Return);
        QCOMPARE(w->pages->activePage(), w->welcomePage);
    }

    void escapeDoesNothing()
    {
        startWindow();
        // The order matters: the window starts on Welcome, and the action then moves it to the
        // Proxy page for the second round.
        for (TabSheet *page : {w->welcomePage, w->proxyPage}) {
            if (page == w->proxyPage)
                w->proxyConfigurationAction->trigger();
            const QString caption = w->windowTitle();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            QCOMPARE(w->pages->activePage(), page);
            QCOMPARE(w->windowTitle(), caption);
            QVERIFY(w->isVisible());
            QCOMPARE(ends, 0);
        }
    }

    void accessKeysOfTheMenu()
    {
        startWindow();
        QTest::keyClick(w.get(), Qt::Key_P, Qt::AltModifier);
        // Polls instead of comparing once, as the menu may open only after events have been
        // processed.
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(w->proxyMenu));
        QTest::keyClick(w->proxyMenu, Qt::Key_C);
        QTRY_COMPARE(w->pages->activePage(), w->proxyPage);
        // Leaves the Proxy page first, because the File menu is disabled there and Alt+F would
        // open nothing.
        QTest::mouseClick(w->proxyContinueButton, Qt::LeftButton);

        QTest::keyClick(w.get(), Qt::Key_F, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), static_cast<QWidget *>(w->fileMenu));
        QTest::keyClick(w->fileMenu, Qt::Key_C);
        QTRY_COMPARE(ends, 1);
    }

    void closingEndsTheProgram_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("File > Close") << QStringLiteral("menu");
        QTest::newRow("Cancel on the Choice page") << QStringLiteral("cancel");
        QTest::newRow("close box") << QStringLiteral("box");
    }
    void closingEndsTheProgram()
    {
        QFETCH(QString, how);
        startWindow();
        // Started by hand so that the later check means something: a timer that never ran would be
        // inactive anyway.
        w->secondTimer->start();
        if (how == QStringLiteral("menu")) {
            w->closeAction->trigger();
        } else if (how == QStringLiteral("cancel")) {
            goToChoicePage();
            QTest::mouseClick(w->choiceCancelButton, Qt::LeftButton);
        } else {
            // Even with the menus greyed on the Proxy page, the box closes.
            w->proxyConfigurationAction->trigger();
            sendCloseBox();
        }
        QCOMPARE(ends, 1);
        QVERIFY(!w->secondTimer->isActive());
        QVERIFY(w->isVisible()); // the window goes only with the program
    }

    // The rows pin the rule by the last character's code: "1" is 49, above the full stop's 46, and
    // gets one added; "." itself and "!", which is 33, stay as they are.
    void failingHandlerEndsInTheDefaultErrorBox_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full stop added")
            << QStringLiteral("Socket Error # 10061") << QStringLiteral("Socket Error # 10061.");
        QTest::newRow("full stop kept") << QStringLiteral("Done.") << QStringLiteral("Done.");
        QTest::newRow("code below the full stop")
            << QStringLiteral("Failed!") << QStringLiteral("Failed!");
    }
    void failingHandlerEndsInTheDefaultErrorBox()
    {
        QFETCH(QString, failure);
        QFETCH(QString, shown);
        startWindow();
        // The page is the parent and deletes the button together with the window in cleanup().
        auto *probe = new PushButton(QStringLiteral("probe"), w->welcomePage);
        probe->show();
        // Connected as the window connects its own handlers.
        connect(probe, &QPushButton::clicked, this, [failure] {
            // The guard turns the exception into the error box; it must not escape from a slot
            // into Qt's event handling.
            Application::guard([&] { throw std::runtime_error(failure.toStdString()); });
        });
        // Has to exist before the click, which does not return until the modal box has been
        // answered.
        test::ModalAnswerer answerer;
        QTest::mouseClick(probe, Qt::LeftButton);
        // Checked before the entries are read, since the lines below index the first one.
        QCOMPARE(answerer.seen().size(), 1);
        QCOMPARE(answerer.seen()[0].caption, QStringLiteral("Zolvane Setup Download"));
        QCOMPARE(answerer.seen()[0].text, shown);
        QCOMPARE(answerer.seen()[0].icon, QMessageBox::Critical);
        // Centred on the screen even with the window open.
        QCOMPARE(answerer.seen()[0].parent, nullptr);
        QVERIFY(answerer.seen()[0].okIsDefault);
        // The program goes on with the window as the handler left it.
        QVERIFY(w->isVisible());
        QCOMPARE(w->pages->activePage(), w->welcomePage);
        QCOMPARE(ends, 0);
    }

private:
    // Delivery is synchronous, so the close handler has finished when this returns, and the event
    // can live on the stack.
    void sendCloseBox()
    {
        // What the window manager's close box sends.
        QCloseEvent event;
        QApplication::sendEvent(w.get(), &event);
    }
};

#include "navigation_test.moc"
TZL_WINDOW_TEST(NavigationTest)
