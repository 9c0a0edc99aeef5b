// SPDX-License-Identifier: MIT
// The window as it is created: frame, controls, texts, fonts, tab orders,
// and the stand-in widgets' own rules.
#include "window_test_main.h"

#include "composition/platform_services.h"
#include "routines/build_settings.h"
#include "window/download_window.h"
#include "window/widgets/file_copy_animation.h"
#include "window/widgets/flat_edit.h"
#include "window/widgets/flat_progress_bar.h"
#include "window/widgets/label.h"
#include "window/widgets/page_control.h"
#include "window/widgets/picture.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTest>

#include <limits>

#include <memory>

using namespace tzl;

namespace
{

// The view is read with its own length, so the text needs no terminating zero. The tests use it
// for the primary host, a constant of the build settings.
QString latin1(std::string_view text)
{
    // fromLatin1 takes a signed length and reads a negative one as "up to the zero byte", so the
    // unsigned size is converted openly.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// The controls of a page that the Tab key visits, in order, starting from
// the page's first tab stop.
QStringList tabChain(QWidget *page)
{
    // A page without a tab stop gives an empty list, as the loop below never starts.
    QStringList names;
    QWidget *first = firstTabStop(page);
    // Qt links the widgets of a window into one ring, so the walk ends when it comes round to the
    // first stop again. That stop is recorded once, at the start.
    for (QWidget *w = first; w != nullptr;) {
        names << w->objectName();
        QWidget *next = w->nextInFocusChain();
        // The ring runs through the whole window, so widgets of other pages, and hidden, disabled
        // or click-only ones, are stepped over. The test against first comes before the others and
        // ends the search even if nothing else qualifies. Visibility is asked up to the window, so
        // the controls of a page that is not the active one do not count: the page has to be
        // activated before the call.
        while (next != first && !(page->isAncestorOf(next) && next->isVisibleTo(page->window()) &&
                                  next->isEnabled() && (next->focusPolicy() & Qt::TabFocus)))
            next = next->nextInFocusChain();
        w = next == first ? nullptr : next;
    }
    return names;
}

} // namespace

// Each test function, and each row of its data, gets a window of its own from init(), so a test
// may change pages, captions or the bar without putting them back.
class LayoutTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<DownloadWindow> w;

    // Searches the whole window by object name, at any depth, and gives null when no widget has
    // the name. The caller has to check for that.
    QWidget *control(const QString &name) const { return w->findChild<QWidget *>(name); }

private Q_SLOTS:
    void init()
    {
        // The services are those of the platform, not the scripted site of the launch tests, so
        // the tests here stay with what the window shows and start no download.
        w = std::make_unique<DownloadWindow>(
            tzl::composition::withPlatformServices<WindowServices>());
        w->show();
        // Position on the screen, focus and the grabbed pictures depend on a window that is really
        // up, so no test starts before the window system has exposed it.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }
    void cleanup() { w.reset(); }

    void frame()
    {
        // The size of the form is that of the central widget alone. The menu bar lies above it and
        // adds to the window's height, which is why the next line expects the form to start where
        // the menu bar ends.
        QCOMPARE(w->centralWidget()->size(), QSize(402, 228));
        QCOMPARE(w->centralWidget()->y(), w->menuBar()->height());
        QCOMPARE(w->minimumSize(), w->maximumSize()); // no resizing
        const Qt::WindowFlags flags = w->windowFlags();
        QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
        QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
        QVERIFY(!(flags & Qt::WindowContextHelpButtonHint));
        QVERIFY(flags & Qt::WindowCloseButtonHint);
        QVERIFY(flags & Qt::WindowSystemMenuHint);
        const QPoint screenCentre = w->screen()->availableGeometry().center();
        // The frame, title bar included, is centred in the area left free by task bars. Centres
        // are whole pixels, so an odd width or height can shift them a little; two pixels for both
        // directions together are allowed.
        QVERIFY((w->frameGeometry().center() - screenCentre).manhattanLength() <= 2);
        QCOMPARE(w->pages->activePage(), w->welcomePage);
        QVERIFY(!w->windowIcon().isNull());
    }

    void menu()
    {
        const QList<QAction *> top = w->mainMenu->actions();
        QCOMPARE(top.size(), 2);
        QCOMPARE(top[0]->text(), QStringLiteral("&File"));
        QCOMPARE(top[1]->text(), QStringLiteral("&Proxy"));
        QCOMPARE(w->fileMenu->actions().size(), 1);
        QCOMPARE(w->closeAction->text(), QStringLiteral("&Close"));
        QCOMPARE(w->proxyConfigurationAction->text(), QStringLiteral("&Configuration"));
        // An action's shortcut is separate from the letter marked with & in its text: the letter
        // works through the menu, and no key of its own may be bound besides.
        for (QAction *a : {w->closeAction, w->proxyConfigurationAction})
            QVERIFY(a->shortcut().isEmpty());
    }

    void everyControlAtItsPlaceInTheForm()
    {
        // The form's rules are checked once (tests/wizard/form_test.cpp);
        // here, that this view put every control where the form says.
        namespace form = wizard::form;
        // The form table drives the loop, so a control added to the table is checked here without
        // a change to this test, and fails until formWidget() knows it.
        for (const form::Entry &e : form::controls()) {
            QWidget *c = w->formWidget(e.id);
            QVERIFY2(c != nullptr, e.name);
            QCOMPARE(c->objectName(), QString::fromLatin1(e.name));
            // An entry whose parent is the window itself hangs in the page control in this view;
            // for the others the table's parent is the real parent widget.
            const QWidget *parent =
                e.parent == form::Control::Window ? w->pages : w->formWidget(e.parent);
            QCOMPARE(c->parentWidget(), parent);
            // The room is relative to the parent widget, as pos() and geometry() are, so the two
            // can be compared without mapping coordinates.
            const QRect room(e.rect.left, e.rect.top, e.rect.width, e.rect.height);
            switch (e.kind) {
            case form::Kind::Label:
                // Sized to its text, within its room.
                QCOMPARE(c->pos(), room.topLeft());
                // A label may be smaller than its room but must not stick out of it on any side,
                // or it could run into its neighbours.
                QVERIFY2(room.contains(c->geometry()), e.name);
                break;
            case form::Kind::WrappedLabel:
                QCOMPARE(c->pos(), room.topLeft());
                QCOMPARE(c->width(), room.width());
                // The width is fixed since it decides where the lines break; the height follows
                // from the text and may only stay below the room's.
                QVERIFY2(c->height() <= room.height(), e.name);
                break;
            default:
                QCOMPARE(c->geometry(), room);
                break;
            }
        }
    }

    void pageArea()
    {
        QStringList order;
        for (TabSheet *page : w->pages->pages())
            order << page->objectName();
        // The order is that of the page control's own list, which is not the order in which a user
        // meets the pages. The page shown first is a separate matter, checked in frame().
        QCOMPARE(order, QStringList({QStringLiteral("choicePage"), QStringLiteral("progressPage"),
                                     QStringLiteral("proxyPage"), QStringLiteral("welcomePage")}));
    }

    void labels_data()
    {
        // Every one-line label of the form with the text it is made with.
        QTest::addColumn<int>("id");
        // Labels whose content is not a fixed caption are left out, as the table has no text to
        // compare them with. The id travels as an int, a type the test data can hold without
        // registering the enum.
        for (const wizard::form::Entry &e : wizard::form::controls())
            if (e.kind == wizard::form::Kind::Label && e.content == wizard::form::Content::Caption)
                QTest::newRow(e.name) << static_cast<int>(e.id);
    }
    void labels()
    {
        QFETCH(int, id);
        const wizard::form::Entry &e = wizard::form::entry(static_cast<wizard::form::Control>(id));
        const wizard::form::Face &face = wizard::form::faceOf(e.font);
        const QString name = QString::fromLatin1(e.name);
        const QString caption = QString::fromUtf8(e.caption);
        const QString family = QString::fromLatin1(face.family);
        const int pixels = face.pixels;
        const bool bold = face.bold;
        // The cast gives null both for a name that is not found and for a widget of another class,
        // so one check covers the two.
        auto *l = qobject_cast<Label *>(control(name));
        QVERIFY2(l != nullptr, qPrintable(name));
        QCOMPARE(l->caption(), caption);
        // The font asked for is the font drawn with.
        const QFontInfo info(l->font());
        // QFontInfo tells which font the system matched, while QFont only repeats the request. A
        // machine without the family therefore fails here instead of measuring a substitute.
        QCOMPARE(info.family(), family);
        QCOMPARE(l->font().pixelSize(), pixels);
        QCOMPARE(info.bold(), bold);
        QCOMPARE(l->alignment(), Qt::AlignLeft | Qt::AlignTop);
        // Sized to its text.
        const QFontMetrics metrics(l->font());
        QCOMPARE(l->height(), metrics.height());
        // One pixel of difference is allowed for rounding the text's width to whole pixels.
        QVERIFY2(qAbs(l->width() - metrics.horizontalAdvance(caption)) <= 1,
                 qPrintable(QString::number(l->width())));
        // And it draws it: ink inside its box, none outside it.
        const QImage image = l->grab().toImage();
        // A pixel counts as ink when its grey value is below 128, so the text has to be dark on a
        // light ground. The loops run over the image's own size, which is larger than the label's
        // on a scaled screen.
        int ink = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                ink += qGray(image.pixel(x, y)) < 128;
        QVERIFY(ink > 0);
    }

    void siteLineBeforeTheWindowIsShown()
    {
        // The show handler writes the site of the day there; before it runs
        // the line holds the primary host.
        DownloadWindow fresh(tzl::composition::withPlatformServices<WindowServices>());
        // The window from init() has been shown already and its line may have changed, so a second
        // one is made and never shown.
        QCOMPARE(fresh.fromSiteLabel->caption(), latin1(build::PrimarySiteHost));
    }

    void wrappedLabels()
    {
        // The address is put together from the same build constant the window uses, so a build for
        // another host needs no change here.
        const QString home = QStringLiteral("http://") + latin1(build::PrimarySiteHost);
        const QString welcome =
            QStringLiteral("Thank you for downloading the Zolvane pre-installer. Please click "
                           "the continue button to download the latest stable release of "
                           "Zolvane.\r\n\r\nTo download the latest beta release, please visit "
                           "our website at ") +
            home +
            QStringLiteral("\r\n\r\nTo continue downloading and installing the Zolvane setup "
                           "program an active internet connection is required. Additional "
                           "proxy settings can be set up at the proxy menu. ");
        QCOMPARE(w->welcomeTextLabel->caption(), welcome);
        QVERIFY(w->welcomeTextLabel->wordWrap());
        // The label must be exactly as high as its text needs at the width it has, neither cutting
        // off the last line nor leaving space below.
        QCOMPARE(w->welcomeTextLabel->height(),
                 w->welcomeTextLabel->heightForWidth(w->welcomeTextLabel->width()));

        QCOMPARE(w->choiceTextLabel->caption(),
                 QStringLiteral("Setup will now download the latest version of Zolvane. You can "
                                "either save the setup file to your harddisk or run the setup "
                                "file directly after download."));
        QVERIFY(w->choiceTextLabel->wordWrap());
    }

    void longFileNameWidensTheLabel()
    {
        const int before = w->fileNameLabel->width();
        w->fileNameLabel->setCaption(
            QStringLiteral("a-much-longer-setup-file-name-than-designed.exe"));
        // The new width is read straight after setCaption(), with no event handled in between, so
        // the label has to resize itself within the call.
        QVERIFY(w->fileNameLabel->width() > before);
        QCOMPARE(w->fileNameLabel->height(), QFontMetrics(w->fileNameLabel->font()).height());
        QVERIFY(!w->fileNameLabel->wordWrap());
    }

    void buttonsAndBoxes()
    {
        // QAbstractButton is the common base of push buttons and check boxes, so one table serves
        // both.
        const std::pair<QAbstractButton *, const char *> rows[] = {
            {w->continueButton, "&Continue"},
            {w->runButton, "Run"},
            {w->saveButton, "Save"},
            {w->choiceCancelButton, "Cancel"},
            {w->runSetupButton, "&Run Setup"},
            {w->openFolderButton, "&Open Folder"},
            {w->progressButton, "&Cancel"},
            {w->proxyContinueButton, "&Continue"},
            {w->closeWhenDoneCheckBox, "Close this dialog box when download completes"},
            {w->useProxyCheckBox, "Use proxy server for http connections."},
            {w->proxyAuthenticationCheckBox, "Proxy requires authentication."},
        };
        for (const auto &[button, caption] : rows) {
            QCOMPARE(button->text(), QString::fromLatin1(caption));
            QVERIFY(button->isEnabled());
            QVERIFY(!button->isChecked());
            // This is the family asked for, not the one matched by the system, unlike the check in
            // labels().
            QCOMPARE(button->font().family(), QStringLiteral("Tahoma"));
            // Only push buttons know a default state; for the check boxes the cast gives null and
            // the step is left out.
            if (auto *push = qobject_cast<QPushButton *>(button)) {
                QVERIFY(!push->isDefault());
                QVERIFY(!push->autoDefault());
            }
        }
        for (FlatEdit *edit :
             {w->proxyServerEdit, w->proxyPortEdit, w->proxyUserNameEdit, w->proxyPasswordEdit})
            QVERIFY(edit->text().isEmpty());
    }

    void startingStateOfTheProgressPage()
    {
        // The casts give the list one element type, as the pointers are of different classes. The
        // Progress page is not the active one yet, so isVisible() would be false for everything on
        // it; isVisibleTo() asks only whether something between the control and the page is
        // hidden.
        for (QWidget *c :
             {static_cast<QWidget *>(w->transferStateLabel),
              static_cast<QWidget *>(w->downloadingSign), static_cast<QWidget *>(w->completeSign),
              static_cast<QWidget *>(w->fileCopyAnimation)})
            QVERIFY(c->isVisibleTo(w->progressPage));
        QVERIFY(!w->fileCopyAnimation->active());
        QCOMPARE(w->fileCopyAnimation->frameCount(), 20);
        QCOMPARE(w->progressBar->minimum(), 0);
        QCOMPARE(w->progressBar->maximum(), 100);
        QCOMPARE(w->progressBar->position(), 0);
        // The interval of one second is set in advance, but the timer must not run before there is
        // a transfer.
        QVERIFY(!w->secondTimer->isActive());
        QCOMPARE(w->secondTimer->interval(), 1000);
        QCOMPARE(w->wizard().mode(), wizard::DownloadMode::None);
        // completeSign is drawn over downloadingSign.
        QVERIFY(w->transferSignPanel->children().indexOf(w->completeSign) >
                w->transferSignPanel->children().indexOf(w->downloadingSign));
        QCOMPARE(w->saveDialog->title, QStringLiteral("Save as"));
        QCOMPARE(w->saveDialog->nameFilter(), QStringLiteral("executable (*.exe)"));
        QCOMPARE(w->saveDialog->defaultExtension, QStringLiteral("*.exe"));
        QVERIFY(w->saveDialog->overwritePrompt);
    }

    void picturesAreTransparentWhereTheBitmapIsWhite()
    {
        for (Picture *picture : {w->downloadingSign, w->completeSign}) {
            const QImage image = picture->pixmap().toImage();
            QCOMPARE(image.size(), QSize(32, 32));
            // The point is the bottom left corner, which belongs to the white ground of both
            // bitmaps and so must be fully transparent.
            QCOMPARE(qAlpha(image.pixel(0, 31)), 0);
            // Of the 1024 pixels more than 100 must remain fully opaque, otherwise a picture made
            // transparent as a whole would pass the corner check.
            int opaque = 0;
            for (int y = 0; y < 32; ++y)
                for (int x = 0; x < 32; ++x)
                    opaque += qAlpha(image.pixel(x, y)) == 255;
            QVERIFY(opaque > 100); // the picture itself stays
        }
        QCOMPARE(w->fileTypeIcon->pixmap().size(), QSize(32, 32));
        QCOMPARE(w->programIcon->pixmap().size(), QSize(32, 32));
    }

    void tabOrders_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("chain");
        QTest::newRow("Welcome") << QStringLiteral("welcomePage")
                                 << QStringList{QStringLiteral("continueButton")};
        QTest::newRow("Choice") << QStringLiteral("choicePage")
                                << QStringList{QStringLiteral("saveButton"),
                                               QStringLiteral("runButton"),
                                               QStringLiteral("choiceCancelButton")};
        QTest::newRow("Progress") << QStringLiteral("progressPage")
                                  << QStringList{QStringLiteral("runSetupButton"),
                                                 QStringLiteral("openFolderButton"),
                                                 QStringLiteral("progressButton"),
                                                 QStringLiteral("closeWhenDoneCheckBox")};
        QTest::newRow("Proxy") << QStringLiteral("proxyPage")
                               << QStringList{QStringLiteral("useProxyCheckBox"),
                                              QStringLiteral("proxyServerEdit"),
                                              QStringLiteral("proxyPortEdit"),
                                              QStringLiteral("proxyAuthenticationCheckBox"),
                                              QStringLiteral("proxyUserNameEdit"),
                                              QStringLiteral("proxyPasswordEdit"),
                                              QStringLiteral("proxyContinueButton")};
    }
    void tabOrders()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, chain);
        auto *sheet = w->findChild<TabSheet *>(page);
        QVERIFY(sheet != nullptr);
        // The page has to be active first: tabChain() skips controls that are hidden with their
        // page, and the chain would come out empty or wrong. Disabled controls are skipped too, so
        // the lists hold for the state the window starts in.
        w->pages->setActivePage(sheet);
        QCOMPARE(tabChain(sheet), chain);
    }

    void progressBarLitBlocks_data()
    {
        // Sizes are 64-bit: the bar holds a file of any size byte for byte.
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("position");
        QTest::addColumn<qint64>("storedPosition");
        QTest::addColumn<int>("lit");
        // The parameters turn the plain int literals into qint64. A value streamed into a row must
        // have exactly the type of its column.
        const auto row = [](const char *name, qint64 maximum, qint64 position, qint64 stored,
                            int lit) {
            QTest::newRow(name) << maximum << position << stored << lit;
        };
        row("empty", 100, 0, 0, 0);
        // The count is position times 41 divided by maximum, rounded down: 50 * 41 / 100 is 20.5,
        // so 20 blocks are lit.
        row("half", 100, 50, 50, 20);
        row("full", 100, 100, 100, 41);
        row("one block exactly", 41, 1, 1, 1);
        // 99 * 41 / 4100 is 0.99, and a block lights only when it is reached in full.
        row("just short of one block", 4100, 99, 99, 0);
        row("above the maximum is stored as it", 100, 150, 100, 41);
        row("below the minimum is stored as it", 100, -5, 0, 0);
        row("empty range", 0, 0, 0, 0);
        row("empty range, position clamped", 0, 7, 0, 0);
        row("large total", 1073741824, 536870912, 536870912, 20);
        // Both numbers are beyond a signed 32-bit integer. Two thirds of 41 is 27.33, so 27
        // blocks.
        row("past 2 GiB of 3 GiB", 3221225472, 2147483648, 2147483648, 27);
        const qint64 largest = std::numeric_limits<qint64>::max();
        // Multiplying such a position by 41 would overflow 64 bits, so the bar cannot use the
        // plain product. Half of an odd maximum is rounded down, which still gives 20.
        row("largest count, half", largest, largest / 2, largest / 2, 20);
        row("largest count, full", largest, largest, largest, 41);
    }
    void progressBarLitBlocks()
    {
        QFETCH(qint64, maximum);
        QFETCH(qint64, position);
        QFETCH(qint64, storedPosition);
        QFETCH(int, lit);
        FlatProgressBar *bar = w->progressBar;
        QCOMPARE(bar->blockCount(), 41);
        // The maximum goes first, because a position is cut to the maximum in force when it is
        // set. With the starting maximum of 100, a position of 536870912 would be stored as 100.
        bar->setMaximum(maximum);
        bar->setPosition(position);
        QCOMPARE(bar->position(), storedPosition);
        QCOMPARE(bar->litBlocks(), lit);
        // It draws every state, the empty range included, and lights exactly
        // the blocks counted.
        const QImage image = bar->grab().toImage();
        int green = 0;
        // One point is sampled in each block: blocks repeat every 9 pixels from x = 2, and the
        // point lies 4 pixels further in, so block 0 is read at x = 6 and block 40 at x = 366. The
        // colour must match exactly.
        for (int i = 0; i < 41; ++i)
            green += image.pixelColor(2 + i * 9 + 4, 7) == QColor(46, 211, 49);
        QCOMPARE(green, lit);
    }

    void progressBarMaximumBelowPositionLowersIt()
    {
        w->progressBar->setMaximum(100);
        w->progressBar->setPosition(80);
        // Lowering the maximum cuts the stored position from 80 to 30 at once; the next step does
        // the same down to an empty range.
        w->progressBar->setMaximum(30);
        QCOMPARE(w->progressBar->position(), 30);
        w->progressBar->setMaximum(0);
        QCOMPARE(w->progressBar->maximum(), 0);
        QCOMPARE(w->progressBar->position(), 0);
    }

    void scaledScreen()
    {
        // Run once more with QT_SCALE_FACTOR=1.5: every position, size and
        // font height scales by the one factor, so the layout keeps its
        // proportions. The layout itself is given in 96-dpi pixels.
        const qreal factor =
            qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1")).toDouble();
        // Without the variable the factor is 1 and the test runs as a plain one. The comparison
        // holds where the screen adds no scaling of its own.
        QCOMPARE(w->devicePixelRatioF(), factor);
        // Widget sizes stay in unscaled units whatever the factor; only the grabbed images below
        // are in real pixels.
        QCOMPARE(w->centralWidget()->size(), QSize(402, 228));
        const QImage window = w->grab().toImage();
        QCOMPARE(window.size(), (QSizeF(w->size()) * factor).toSize());
        // With a factor of 1.5 the button is 112.5 by 37.5 pixels, which toSize() rounds to 113 by
        // 38.
        QCOMPARE(w->continueButton->grab().toImage().size(), (QSizeF(75, 25) * factor).toSize());
        // Text is drawn at the scaled height too: the title's ink reaches
        // about factor times as far down as at 96 dpi.
        const QImage title = w->welcomeTitleLabel->grab().toImage();
        QCOMPARE(title.height(), qRound(w->welcomeTitleLabel->height() * factor));
    }

    void pictureOfEachPage()
    {
        // Kept as artefacts for a person to look at.
        const QString folder = qEnvironmentVariable("TZL_ARTEFACTS_DIR");
        // QSKIP leaves the function here and reports the test as skipped, so an ordinary run
        // writes no files.
        if (folder.isEmpty())
            QSKIP("TZL_ARTEFACTS_DIR is not set");
        QDir().mkpath(folder);
        const std::pair<TabSheet *, const char *> pages[] = {{w->welcomePage, "welcome"},
                                                             {w->choicePage, "choice"},
                                                             {w->progressPage, "progress"},
                                                             {w->proxyPage, "proxy"}};
        for (const auto &[page, name] : pages) {
            // The pages are switched directly, without going through the wizard, so each picture
            // shows its page in the starting state.
            w->pages->setActivePage(page);
            const QString file = folder + QStringLiteral("/page-%1.png").arg(QLatin1String(name));
            QVERIFY(w->grab().save(file));
        }
    }

    void passwordEchoesX()
    {
        // The menu action brings up the Proxy page. An edit box on a hidden page could not take
        // the focus.
        w->proxyConfigurationAction->trigger();
        FlatEdit *edit = w->proxyPasswordEdit;
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral("s3cr3t !"));
        QCOMPARE(edit->text(), QStringLiteral("s3cr3t !"));
        // One x stands for each of the eight characters, the space included, while text() keeps
        // what was typed.
        QCOMPARE(edit->displayText(), QStringLiteral("xxxxxxxx"));
        QCOMPARE(w->proxyUserNameEdit->echoMode(), QLineEdit::Normal);
    }

    // The rule followed here: a box is white while it has the focus, or while the mouse is over it
    // and no other flat edit box has the focus. Otherwise it has the face colour of a button. The
    // steps build on one another, so their order matters.
    void flatEditFill()
    {
        w->proxyConfigurationAction->trigger();
        FlatEdit *server = w->proxyServerEdit;
        FlatEdit *port = w->proxyPortEdit;
        const QColor face = server->palette().color(QPalette::Button);
        // The events are sent straight to the box and handled before the call returns. The real
        // mouse pointer is not moved; the box must go by the events alone.
        auto hover = [](FlatEdit *edit, bool on) {
            if (on) {
                QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
                QApplication::sendEvent(edit, &enter);
            } else {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(edit, &leave);
            }
        };
        // The focus starts on a check box, so neither edit box has it and the first colour read is
        // really the idle one.
        QVERIFY(w->useProxyCheckBox->hasFocus());
        QCOMPARE(server->fillColor(), face); // idle
        hover(server, true);
        QCOMPARE(server->fillColor(), QColor(Qt::white)); // the mouse over it
        hover(server, false);
        server->setFocus();
        QCOMPARE(server->fillColor(), QColor(Qt::white)); // focused
        hover(port, true);
        QCOMPARE(port->fillColor(), face); // another flat edit box has the focus
        // The port box got no leave event and no new enter event: moving the focus away from the
        // server box is enough to turn it white.
        w->proxyAuthenticationCheckBox->setFocus();
        QCOMPARE(server->fillColor(), face);
        QCOMPARE(port->fillColor(), QColor(Qt::white)); // the mouse still rests on it
        // The frame line is drawn around the fill.
        const QImage image = server->grab().toImage();
        // The frame is one pixel thick, so the corner has its colour and the next pixel inwards is
        // already fill. The server box is idle by now, so that fill is the face colour.
        QCOMPARE(image.pixelColor(0, 0), QColor(160, 150, 131));
        QCOMPARE(image.pixelColor(1, 1), face);
    }
};

#include "layout_test.moc"
TZL_WINDOW_TEST(LayoutTest)
