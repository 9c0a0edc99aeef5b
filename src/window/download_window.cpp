// SPDX-License-Identifier: MIT
#include "window/download_window.h"

#include "window/application.h"
#include "window/fonts.h"
#include "window/frame_pacer.h"
#include "window/system_text.h"
#include "window/widgets/accessibility.h"
#include "window/widgets/file_copy_animation.h"
#include "window/widgets/flat_edit.h"
#include "window/widgets/flat_progress_bar.h"
#include "window/widgets/label.h"
#include "window/widgets/message_box.h"
#include "window/widgets/page_control.h"
#include "window/widgets/picture.h"
#include "window/widgets/push_button.h"
#include "window/widgets/save_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QTimer>

#include <initializer_list>
#include <utility>

// The pictures live in a resource file linked into a static library, which
// has to be made known to Qt explicitly.
static void initWindowResources()
{
    Q_INIT_RESOURCE(resources);
}

using namespace tzl;

namespace
{

constexpr int ClientWidth = 402;
constexpr int ClientHeight = 228;

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

template <typename W> W *place(W *widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A label at its place; its size follows its text.
Label *label(QWidget *parent, const char *caption, int left, int top)
{
    auto *l = new Label(text(caption), parent);
    l->move(left, top);
    return l;
}

PushButton *button(QWidget *parent, const char *caption, int left, int top)
{
    return place(new PushButton(text(caption), parent), left, top, 75, 25);
}

QCheckBox *checkBox(QWidget *parent, const char *caption, int left, int top, int width)
{
    auto *box = place(new QCheckBox(text(caption), parent), left, top, width, 17);
    box->setFocusPolicy(Qt::StrongFocus);
    return box;
}

FlatEdit *flatEdit(QWidget *parent, int left, int top)
{
    return place(new FlatEdit(parent), left, top, 294, 19);
}

// Each control carries its name, as tests and tools find it by that name.
void nameObjects(std::initializer_list<std::pair<QObject *, const char *>> names)
{
    for (const auto &[object, name] : names)
        object->setObjectName(text(name));
}

QPixmap iconPixmap(const char *resource, int size)
{
    return QIcon(text(resource)).pixmap(size, size);
}

} // namespace

namespace tzl
{

// Drops the user's input to the whole program while it lives: clicks, keys,
// the wheel, touches and the window's close box. Everything else (paint,
// the window system's and screen readers' requests, timers) goes on.
class InputBlocker : public QObject
{
public:
    explicit InputBlocker(QObject *parent) : QObject(parent)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }
    InputBlocker(const InputBlocker &) = delete;
    InputBlocker &operator=(const InputBlocker &) = delete;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::InputMethod:
            return true;
        default:
            return false;
        }
    }
};

} // namespace tzl

using tzl::wizard::Button;
using tzl::wizard::Page;
using tzl::wizard::Text;
using tzl::wizard::TransferLook;

DownloadWindow::DownloadWindow(WindowServices services, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      services_(std::move(services))
{
    initWindowResources();
    setObjectName(text("downloadWindow"));
    setFont(windowFont());
    setWindowTitle(text("File Download - Zolvane"));
    setWindowIcon(QIcon(text(":/app.ico")));
    pacer = new FramePacer(this, services_.frameClock);

    // A new window begins a new run. The wizard only shows what it is asked
    // to once the window is built.
    wizard::WizardView &view = *this;
    wizard_ = std::make_unique<wizard::Wizard>(view, services_);

    buildMenu();

    pages = new PageControl(this);
    pages->setObjectName(text("pages"));
    pages->setFont(pageFont());
    pages->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(pages);
    // The pages in the control's order; the Welcome page is the last one.
    choicePage = pages->addPage();
    progressPage = pages->addPage();
    proxyPage = pages->addPage();
    welcomePage = pages->addPage();
    choicePage->setObjectName(text("choicePage"));
    progressPage->setObjectName(text("progressPage"));
    proxyPage->setObjectName(text("proxyPage"));
    welcomePage->setObjectName(text("welcomePage"));

    buildChoicePage();
    buildProgressPage();
    buildProxyPage();
    buildWelcomePage();
    setTabOrders();

    saveDialog = new SaveDialog(this);
    saveDialog->setObjectName(text("saveDialog"));
    secondTimer = new QTimer(this);
    secondTimer->setObjectName(text("secondTimer"));
    secondTimer->setInterval(1000);

    pages->setActivePage(welcomePage);
    connectHandlers();

    // Fixed size: the client area under the menu bar, nothing to resize.
    setFixedSize(ClientWidth, ClientHeight + mainMenu->sizeHint().height());
}

DownloadWindow::~DownloadWindow() = default;

void DownloadWindow::buildMenu()
{
    mainMenu = new QMenuBar(this);
    mainMenu->setObjectName(text("mainMenu"));
    mainMenu->setFont(pageFont());
    setMenuBar(mainMenu);
    // Each caption gets an access key on its first letter.
    fileMenu = mainMenu->addMenu(text("&File"));
    fileMenu->setObjectName(text("fileMenu"));
    closeAction = fileMenu->addAction(text("&Close"));
    closeAction->setObjectName(text("closeAction"));
    proxyMenu = mainMenu->addMenu(text("&Proxy"));
    proxyMenu->setObjectName(text("proxyMenu"));
    proxyConfigurationAction = proxyMenu->addAction(text("&Configuration"));
    proxyConfigurationAction->setObjectName(text("proxyConfigurationAction"));
}

void DownloadWindow::buildWelcomePage()
{
    QWidget *page = welcomePage;
    welcomeTitleLabel = label(page, "Zolvane pre-installer.", 8, 0);
    welcomeTitleLabel->setFont(titleFont());
    welcomeSubtitleLabel = label(page, "Welcome to Zolvane setup.", 8, 32);
    welcomeSubtitleLabel->setFont(subtitleFont());
    welcomeTextLabel = new Label(fromUtf8Text(wizard_->welcomeText()), page);
    welcomeTextLabel->move(8, 56);
    welcomeTextLabel->setWrapWidth(363);
    continueButton = button(page, "&Continue", 310, 188);

    welcomeTitleLabel->setObjectName(text("welcomeTitleLabel"));
    welcomeSubtitleLabel->setObjectName(text("welcomeSubtitleLabel"));
    welcomeTextLabel->setObjectName(text("welcomeTextLabel"));
    continueButton->setObjectName(text("continueButton"));
}

void DownloadWindow::buildChoicePage()
{
    QWidget *page = choicePage;
    // Containers in tab order: the upper area, the lower band, the line.
    choiceUpperPanel = place(new Panel(page), 0, 0, 394, 146);
    choiceLowerPanel = place(new Panel(page), 0, 147, 394, 71);
    choiceDividerLine = place(new Panel(page, QColor(160, 160, 164)), 0, 146, 394, 1);

    QWidget *upper = choiceUpperPanel;
    questionLabel =
        label(upper, "Do you want to run or save the setup file after download?", 16, 12);
    questionLabel->setFont(questionFont());
    fileTypeIcon = place(new Picture(upper), 32, 56, 32, 32);
    fileTypeIcon->setPicture(iconPixmap(":/recycle.ico", 32));
    nameHeadingLabel = label(upper, "Name:", 88, 48);
    typeHeadingLabel = label(upper, "Type:", 88, 66);
    fromHeadingLabel = label(upper, "From:", 88, 84);
    fileNameLabel = label(upper, "tarnwick.exe", 136, 48);
    fileTypeLabel = label(upper, "Application", 136, 66);
    fromSiteLabel = new Label(fromUtf8Text(wizard_->siteTextBeforeShow()), upper);
    fromSiteLabel->move(136, 84);
    // Created in tab order: Save, Run, Cancel.
    saveButton = button(upper, "Save", 218, 120);
    runButton = button(upper, "Run", 128, 120);
    choiceCancelButton = button(upper, "Cancel", 306, 120);

    programIcon = place(new Picture(choiceLowerPanel), 16, 20, 32, 32);
    programIcon->setPicture(iconPixmap(":/app.ico", 32));
    choiceTextLabel =
        label(choiceLowerPanel,
              "Setup will now download the latest version of Zolvane. You can either save "
              "the setup file to your harddisk or run the setup file directly after "
              "download.",
              56, 16);
    choiceTextLabel->setWrapWidth(302);
    // Both icons only decorate: the file's type is spelt out beside the
    // first, and the second stands for the program the text names. The
    // grey line between the two areas is a decoration too.
    setDecorative(fileTypeIcon);
    setDecorative(programIcon);
    setDecorative(choiceDividerLine);

    nameObjects({{choiceUpperPanel, "choiceUpperPanel"},
                 {choiceLowerPanel, "choiceLowerPanel"},
                 {choiceDividerLine, "choiceDividerLine"},
                 {questionLabel, "questionLabel"},
                 {fileTypeIcon, "fileTypeIcon"},
                 {nameHeadingLabel, "nameHeadingLabel"},
                 {typeHeadingLabel, "typeHeadingLabel"},
                 {fromHeadingLabel, "fromHeadingLabel"},
                 {fileNameLabel, "fileNameLabel"},
                 {fileTypeLabel, "fileTypeLabel"},
                 {fromSiteLabel, "fromSiteLabel"},
                 {runButton, "runButton"},
                 {saveButton, "saveButton"},
                 {choiceCancelButton, "choiceCancelButton"},
                 {programIcon, "programIcon"},
                 {choiceTextLabel, "choiceTextLabel"}});
}

void DownloadWindow::buildProgressPage()
{
    QWidget *page = progressPage;
    fileCopyAnimation = place(new FileCopyAnimation(page), 8, -8, 272, 60);
    fileCopyAnimation->setClip(QImage(text(":/filecopy.png")), 60);
    transferSignPanel = place(new Panel(page), 16, 12, 32, 32);
    transferSignPanel->setAutoFillBackground(false);
    downloadingSign = place(new Picture(transferSignPanel), 0, 0, 32, 32);
    downloadingSign->setPicture(transparentFromBottomLeft(QImage(text(":/globe.bmp"))));
    completeSign = place(new Picture(transferSignPanel), 0, 0, 32, 32);
    completeSign->setPicture(transparentFromBottomLeft(QImage(text(":/done.bmp"))));
    transferStateLabel = label(page, "Download Completed", 64, 24);
    savingHeadingLabel = label(page, "Saving:", 8, 58);
    savingFromLabel = label(page, "establishing connection  ", 8, 72);
    progressBar = place(new FlatProgressBar(page), 8, 88, 372, 14);
    progressBar->setMinimum(0);
    progressBar->setMaximum(100);
    progressBar->setPosition(0);
    timeLeftHeadingLabel = label(page, "Estimated time left:", 8, 106);
    timeLeftLabel = label(page, "establishing connection", 120, 106);
    savingToHeadingLabel = label(page, "Download to:", 8, 124);
    savingToLabel = label(page, "establishing connection  ", 120, 124);
    rateHeadingLabel = label(page, "Transfer rate:", 8, 142);
    transferRateLabel = label(page, "establishing connection  ", 120, 142);
    // The two progress texts change with every block.
    timeLeftLabel->layOutWhenPainted(pacer);
    transferRateLabel->layOutWhenPainted(pacer);
    // Created in tab order: Run Setup, Open Folder, Cancel, the tick box.
    runSetupButton = button(page, "&Run Setup", 128, 192);
    openFolderButton = button(page, "&Open Folder", 216, 192);
    progressButton = button(page, "&Cancel", 304, 192);
    closeWhenDoneCheckBox =
        checkBox(page, "Close this dialog box when download completes", 8, 164, 313);
    // transferSignPanel lies above the animation.
    transferSignPanel->raise();
    // The globe and the tick are the page's sign of the state of the
    // download, which one of them shows; the clip only plays while the bar
    // moves, so a screen reader skips it.
    downloadingSign->setAccessibleName(text("Downloading"));
    completeSign->setAccessibleName(text("Download complete"));
    setDecorative(fileCopyAnimation);
    progressBar->setAccessibleName(text("Download progress"));

    nameObjects({{fileCopyAnimation, "fileCopyAnimation"},
                 {transferSignPanel, "transferSignPanel"},
                 {downloadingSign, "downloadingSign"},
                 {completeSign, "completeSign"},
                 {transferStateLabel, "transferStateLabel"},
                 {savingHeadingLabel, "savingHeadingLabel"},
                 {savingFromLabel, "savingFromLabel"},
                 {progressBar, "progressBar"},
                 {timeLeftHeadingLabel, "timeLeftHeadingLabel"},
                 {timeLeftLabel, "timeLeftLabel"},
                 {savingToHeadingLabel, "savingToHeadingLabel"},
                 {savingToLabel, "savingToLabel"},
                 {rateHeadingLabel, "rateHeadingLabel"},
                 {transferRateLabel, "transferRateLabel"},
                 {runSetupButton, "runSetupButton"},
                 {openFolderButton, "openFolderButton"},
                 {progressButton, "progressButton"},
                 {closeWhenDoneCheckBox, "closeWhenDoneCheckBox"}});
}

void DownloadWindow::buildProxyPage()
{
    QWidget *page = proxyPage;
    useProxyCheckBox = checkBox(page, "Use proxy server for http connections.", 8, 8, 257);
    proxyServerLabel = label(page, "Proxy Server:", 8, 40);
    proxyServerEdit = flatEdit(page, 88, 35);
    proxyPortLabel = label(page, "Port:", 8, 69);
    proxyPortEdit = flatEdit(page, 88, 64);
    proxyAuthenticationCheckBox = checkBox(page, "Proxy requires authentication.", 8, 96, 257);
    proxyUserNameLabel = label(page, "Username:", 8, 128);
    proxyUserNameEdit = flatEdit(page, 88, 123);
    proxyPasswordLabel = label(page, "Password:", 8, 157);
    proxyPasswordEdit = flatEdit(page, 88, 152);
    proxyPasswordEdit->setMaskCharacter(QLatin1Char('x'));
    proxyContinueButton = button(page, "&Continue", 306, 184);
    // Screen readers name each edit box after the label in front of it. No
    // label has an access key, so the buddy changes nothing else.
    proxyServerLabel->setBuddy(proxyServerEdit);
    proxyPortLabel->setBuddy(proxyPortEdit);
    proxyUserNameLabel->setBuddy(proxyUserNameEdit);
    proxyPasswordLabel->setBuddy(proxyPasswordEdit);

    nameObjects({{useProxyCheckBox, "useProxyCheckBox"},
                 {proxyServerLabel, "proxyServerLabel"},
                 {proxyServerEdit, "proxyServerEdit"},
                 {proxyPortLabel, "proxyPortLabel"},
                 {proxyPortEdit, "proxyPortEdit"},
                 {proxyAuthenticationCheckBox, "proxyAuthenticationCheckBox"},
                 {proxyUserNameLabel, "proxyUserNameLabel"},
                 {proxyUserNameEdit, "proxyUserNameEdit"},
                 {proxyPasswordLabel, "proxyPasswordLabel"},
                 {proxyPasswordEdit, "proxyPasswordEdit"},
                 {proxyContinueButton, "proxyContinueButton"}});
}

void DownloadWindow::setTabOrders()
{
    // The window's tab chain, page by page in the page control's order.
    const QList<QWidget *> chain = {
        saveButton,
        runButton,
        choiceCancelButton,
        runSetupButton,
        openFolderButton,
        progressButton,
        closeWhenDoneCheckBox,
        useProxyCheckBox,
        proxyServerEdit,
        proxyPortEdit,
        proxyAuthenticationCheckBox,
        proxyUserNameEdit,
        proxyPasswordEdit,
        proxyContinueButton,
        continueButton,
    };
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void DownloadWindow::connectHandlers()
{
    // Each control reports to the wizard what the user did; the wizard
    // decides what follows, and no failure leaves it.
    using wizard::Wizard;
    const std::pair<PushButton *, void (Wizard::*)()> clicks[] = {
        {continueButton, &Wizard::continueClicked},
        {runButton, &Wizard::runClicked},
        {saveButton, &Wizard::saveClicked},
        {choiceCancelButton, &Wizard::choiceCancelClicked},
        {progressButton, &Wizard::progressButtonClicked},
        {openFolderButton, &Wizard::openFolderClicked},
        {runSetupButton, &Wizard::runSetupClicked},
        {proxyContinueButton, &Wizard::proxyContinueClicked},
    };
    for (const auto &[sender, handler] : clicks)
        connect(sender, &QPushButton::clicked, this,
                [this, handler = handler] { (wizard_.get()->*handler)(); });
    connect(closeAction, &QAction::triggered, this, [this] { wizard_->closeRequested(); });
    connect(proxyConfigurationAction, &QAction::triggered, this,
            [this] { wizard_->proxyPageRequested(); });
    connect(closeWhenDoneCheckBox, &QCheckBox::toggled, this,
            [this](bool checked) { wizard_->autoCloseToggled(checked); });
    connect(secondTimer, &QTimer::timeout, this, [this] { wizard_->secondElapsed(); });
    connect(pages, &PageControl::pageEntered, this, [this](TabSheet *page) {
        if (page == welcomePage)
            wizard_->pageEntered(Page::Welcome);
        else if (page == choicePage)
            wizard_->pageEntered(Page::Choice);
        else if (page == progressPage)
            wizard_->pageEntered(Page::Progress);
        else if (page == proxyPage)
            wizard_->pageEntered(Page::Proxy);
    });
}

void DownloadWindow::showEvent(QShowEvent *event)
{
    // The native window exists once the window is shown. Whatever the shell
    // shows for a request (an "Open with" choice, its own error message)
    // belongs to it, so it stays above the window instead of behind it.
    if (const auto &shell = wizard_->services().shell)
        shell->setOwnerWindow(reinterpret_cast<void *>(winId()));
    if (!shown_) {
        shown_ = true;
        // Centred on the screen.
        if (QScreen *s = screen())
            move(s->availableGeometry().center() - frameGeometry().center() + pos());
    }
    wizard_->windowShown();
    QMainWindow::showEvent(event);
}

bool DownloadWindow::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // On activation with no control chosen yet, the focus goes to the first
    // tab stop of the whole window.
    if (event->type() == QEvent::WindowActivate && focusWidget() == nullptr) {
        if (QWidget *first = firstTabStop(this))
            first->setFocus(Qt::ActiveWindowFocusReason);
    }
    return handled;
}

void DownloadWindow::closeEvent(QCloseEvent *event)
{
    // The window stays: the end of the program takes effect once control is
    // back in the main loop, and only then does the window go. While the
    // site is asked for the address, the close box does nothing.
    event->ignore();
    wizard_->closeRequested();
}

// ---- What the wizard asks of the window ----

void DownloadWindow::showPage(Page page)
{
    switch (page) {
    case Page::Welcome:
        pages->setActivePage(welcomePage);
        break;
    case Page::Choice:
        pages->setActivePage(choicePage);
        break;
    case Page::Progress:
        pages->setActivePage(progressPage);
        break;
    case Page::Proxy:
        pages->setActivePage(proxyPage);
        break;
    }
}

void DownloadWindow::setCaption(const std::string &caption)
{
    setWindowTitle(fromUtf8Text(caption));
}

Label *DownloadWindow::labelFor(Text which) const
{
    switch (which) {
    case Text::FileName:
        return fileNameLabel;
    case Text::FromSite:
        return fromSiteLabel;
    case Text::SavingHeading:
        return savingHeadingLabel;
    case Text::SavingFrom:
        return savingFromLabel;
    case Text::TimeLeftHeading:
        return timeLeftHeadingLabel;
    case Text::TimeLeft:
        return timeLeftLabel;
    case Text::SavingTo:
        return savingToLabel;
    case Text::TransferRate:
        return transferRateLabel;
    case Text::TransferState:
        return transferStateLabel;
    }
    return nullptr;
}

void DownloadWindow::setText(Text which, const std::string &text)
{
    if (Label *shown = labelFor(which))
        shown->setCaption(fromUtf8Text(text));
}

PushButton *DownloadWindow::buttonFor(Button which) const
{
    switch (which) {
    case Button::Progress:
        return progressButton;
    case Button::OpenFolder:
        return openFolderButton;
    case Button::RunSetup:
        return runSetupButton;
    }
    return nullptr;
}

void DownloadWindow::setButtonEnabled(Button which, bool enabled)
{
    if (PushButton *shown = buttonFor(which))
        shown->setEnabled(enabled);
}

void DownloadWindow::setButtonText(Button which, const std::string &text)
{
    if (PushButton *shown = buttonFor(which))
        shown->setText(fromUtf8Text(text));
}

void DownloadWindow::setMenusEnabled(bool enabled)
{
    fileMenu->menuAction()->setEnabled(enabled);
    proxyMenu->menuAction()->setEnabled(enabled);
}

void DownloadWindow::setProgressBar(std::int64_t position, std::int64_t maximum)
{
    progressBar->setMaximum(maximum);
    progressBar->setPosition(position);
}

void DownloadWindow::showTransferLook(TransferLook look)
{
    switch (look) {
    case TransferLook::Ready:
        completeSign->hide();
        downloadingSign->show();
        break;
    case TransferLook::Running:
        fileCopyAnimation->setActive(true);
        completeSign->hide();
        downloadingSign->show();
        transferStateLabel->hide();
        fileCopyAnimation->show();
        break;
    case TransferLook::Complete:
    case TransferLook::Stopped: {
        const bool complete = look == TransferLook::Complete;
        // The sign of a transfer that stopped short says so to a screen
        // reader, as the text beside it does.
        if (!complete)
            downloadingSign->setAccessibleName(transferStateLabel->caption());
        fileCopyAnimation->setActive(false);
        fileCopyAnimation->hide();
        transferStateLabel->show();
        // The tick only for a file that arrived; the globe stays otherwise.
        downloadingSign->setVisible(!complete);
        completeSign->setVisible(complete);
        break;
    }
    }
}

void DownloadWindow::showMessage(const std::string &message)
{
    showPlainMessage(fromUtf8Text(message));
}

void DownloadWindow::showError(const std::string &message)
{
    // A box with the main window as parent is centred over it and kept
    // wholly on the desktop.
    const auto box = buildMessageBox(QMessageBox::Critical, fromUtf8Text(message), this);
    QFont font(messageBoxLook.fontFamily);
    font.setPixelSize(messageBoxLook.fontPixels);
    box->setFont(font);
    box->exec();
}

void DownloadWindow::showUnexpectedFailure(const std::string &systemText)
{
    Application::showDefaultErrorBox(fromSystemText(systemText));
}

std::optional<std::string> DownloadWindow::chooseSaveFile(const std::string &proposedName)
{
    saveDialog->FileName = fromUtf8Text(proposedName);
    if (!services_.saveDialog(*saveDialog, this))
        return std::nullopt;
    return saveDialog->systemFileName();
}

void DownloadWindow::setInputBlocked(bool blocked)
{
    if (blocked)
        inputBlocker_ = std::make_unique<InputBlocker>(this);
    else
        inputBlocker_.reset();
}

void DownloadWindow::pumpWhileWaiting()
{
    // The file-copy clip plays on, and what changed is painted with the
    // next frame.
    fileCopyAnimation->tick();
    QCoreApplication::processEvents();
    pacer->paintIfDue();
}

void DownloadWindow::pumpAfterChange()
{
    fileCopyAnimation->update();
    QCoreApplication::processEvents();
}

void DownloadWindow::paintNow()
{
    pacer->paintWhenDue();
}

void DownloadWindow::setSecondTimerRunning(bool running)
{
    // Starting a running timer changes nothing; starting a stopped one
    // begins a fresh second.
    if (running && !secondTimer->isActive())
        secondTimer->start();
    else if (!running)
        secondTimer->stop();
}

void DownloadWindow::endProgram()
{
    // The end takes effect once control is back in the main loop, so a
    // close made inside a transfer lets the transfer finish.
    if (Application *app = Application::instance())
        app->requestEnd();
}

std::chrono::nanoseconds DownloadWindow::frameInterval() const
{
    return pacer->frameInterval();
}

progress::NumberSeparators DownloadWindow::numberSeparators() const
{
    const QLocale locale;
    progress::NumberSeparators separators;
    separators.thousands = toUtf8Text(locale.groupSeparator());
    separators.decimal = toUtf8Text(locale.decimalPoint());
    return separators;
}

proxy::ProxyPageFields DownloadWindow::proxyFields() const
{
    proxy::ProxyPageFields fields;
    fields.useProxy = useProxyCheckBox->isChecked();
    fields.server = toSystemText(proxyServerEdit->text());
    fields.port = toSystemText(proxyPortEdit->text());
    fields.authenticate = proxyAuthenticationCheckBox->isChecked();
    fields.user = toSystemText(proxyUserNameEdit->text());
    fields.password = toSystemText(proxyPasswordEdit->text());
    return fields;
}

bool WindowServices::defaultSaveDialog(SaveDialog &dialog, QWidget *parent)
{
    return dialog.Execute(parent);
}
