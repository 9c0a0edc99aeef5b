// SPDX-License-Identifier: MIT
#include "window/download_window.h"

#include "window/application.h"
#include "window/fonts.h"
#include "window/frame_pacer.h"
#include "window/text_encodings.h"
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
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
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

template <typename W> W *place(W *widget, const wizard::form::Rect &at)
{
    widget->setGeometry(at.left, at.top, at.width, at.height);
    return widget;
}

// The widget made for a control, as the class the view made it.
template <typename W> void bind(W *&member, const DownloadWindow &window, wizard::form::Control id)
{
    member = static_cast<W *>(window.formWidget(id));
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
    : DownloadWindow(std::move(services), wizard::RunOptions{}, parent)
{
}

DownloadWindow::DownloadWindow(WindowServices services, const wizard::RunOptions &options,
                               QWidget *parent)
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
    wizard_ = std::make_unique<wizard::Wizard>(view, services_, options);

    buildMenu();

    pages = new PageControl(this);
    pages->setObjectName(text("pages"));
    pages->setFont(pageFont());
    pages->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(pages);
    pages->installEventFilter(this);
    buildPages();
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

QWidget *DownloadWindow::formWidget(wizard::form::Control id) const
{
    for (const auto &[made, widget] : formWidgets_)
        if (made == id)
            return widget;
    return nullptr;
}

QWidget *DownloadWindow::makeControl(const wizard::form::Entry &control, QWidget *parent)
{
    using wizard::form::Kind;
    const QString caption = fromUtf8Text(wizard::form::initialText(control, *wizard_));
    switch (control.kind) {
    case Kind::Page:
        // The page control gives its pages their place.
        return pages->addPage();
    case Kind::Panel:
        return place(new Panel(parent), control.rect);
    case Kind::Line:
        return place(new Panel(parent, QColor(160, 160, 164)), control.rect);
    case Kind::Label:
    case Kind::WrappedLabel: {
        // Its size follows its text.
        auto *label = new Label(caption, parent);
        label->move(control.rect.left, control.rect.top);
        if (control.kind == Kind::WrappedLabel)
            label->setWrapWidth(control.rect.width);
        return label;
    }
    case Kind::Button:
        return place(new PushButton(caption, parent), control.rect);
    case Kind::CheckBox: {
        auto *box = place(new QCheckBox(caption, parent), control.rect);
        box->setFocusPolicy(Qt::StrongFocus);
        return box;
    }
    case Kind::Edit:
    case Kind::PasswordEdit: {
        auto *edit = place(new FlatEdit(parent), control.rect);
        if (control.kind == Kind::PasswordEdit)
            edit->setMaskCharacter(QLatin1Char(wizard::form::PasswordMask));
        return edit;
    }
    case Kind::Picture:
        return place(new Picture(parent), control.rect);
    case Kind::Animation:
        return place(new tzl::FileCopyAnimation(parent), control.rect);
    case Kind::ProgressBar: {
        auto *bar = place(new FlatProgressBar(parent), control.rect);
        bar->setMinimum(0);
        bar->setMaximum(100);
        bar->setPosition(0);
        return bar;
    }
    }
    return nullptr;
}

void DownloadWindow::buildPages()
{
    namespace form = wizard::form;
    using form::Control;
    for (const form::Entry &control : form::controls()) {
        QWidget *parent = control.parent == Control::Window ? pages : formWidget(control.parent);
        QWidget *made = makeControl(control, parent);
        made->setObjectName(text(control.name));
        if (control.font != form::Font::Page)
            made->setFont(formFont(control.font));
        // What only decorates is left out of a screen reader's tree; a
        // picture or the bar is named by the form, a label by its text, an
        // edit box by the label in front of it (no label has an access
        // key, so the buddy changes nothing else).
        if (control.role == form::Role::None)
            setDecorative(made);
        else if (control.accessibleName[0] != '\0')
            made->setAccessibleName(fromUtf8Text(control.accessibleName));
        if (control.kind == form::Kind::Edit || control.kind == form::Kind::PasswordEdit)
            static_cast<Label *>(formWidgets_.back().second)->setBuddy(made);
        formWidgets_.emplace_back(control.id, made);
    }
    // Where two overlap, the one behind goes to the bottom of the stack.
    for (const form::Overlap &overlap : form::overlaps())
        formWidget(overlap.back)->lower();

    bind(welcomePage, *this, Control::WelcomePage);
    bind(choicePage, *this, Control::ChoicePage);
    bind(progressPage, *this, Control::ProgressPage);
    bind(proxyPage, *this, Control::ProxyPage);
    bind(welcomeTitleLabel, *this, Control::WelcomeTitleLabel);
    bind(welcomeSubtitleLabel, *this, Control::WelcomeSubtitleLabel);
    bind(welcomeTextLabel, *this, Control::WelcomeTextLabel);
    bind(continueButton, *this, Control::ContinueButton);
    bind(choiceUpperPanel, *this, Control::ChoiceUpperPanel);
    bind(choiceLowerPanel, *this, Control::ChoiceLowerPanel);
    bind(choiceDividerLine, *this, Control::ChoiceDividerLine);
    bind(questionLabel, *this, Control::QuestionLabel);
    bind(fileTypeIcon, *this, Control::FileTypeIcon);
    bind(nameHeadingLabel, *this, Control::NameHeadingLabel);
    bind(typeHeadingLabel, *this, Control::TypeHeadingLabel);
    bind(fromHeadingLabel, *this, Control::FromHeadingLabel);
    bind(fileNameLabel, *this, Control::FileNameLabel);
    bind(fileTypeLabel, *this, Control::FileTypeLabel);
    bind(fromSiteLabel, *this, Control::FromSiteLabel);
    bind(saveButton, *this, Control::SaveButton);
    bind(runButton, *this, Control::RunButton);
    bind(choiceCancelButton, *this, Control::ChoiceCancelButton);
    bind(programIcon, *this, Control::ProgramIcon);
    bind(choiceTextLabel, *this, Control::ChoiceTextLabel);
    bind(fileCopyAnimation, *this, Control::FileCopyAnimation);
    bind(transferSignPanel, *this, Control::TransferSignPanel);
    bind(downloadingSign, *this, Control::DownloadingSign);
    bind(completeSign, *this, Control::CompleteSign);
    bind(transferStateLabel, *this, Control::TransferStateLabel);
    bind(savingHeadingLabel, *this, Control::SavingHeadingLabel);
    bind(savingFromLabel, *this, Control::SavingFromLabel);
    bind(progressBar, *this, Control::ProgressBar);
    bind(timeLeftHeadingLabel, *this, Control::TimeLeftHeadingLabel);
    bind(timeLeftLabel, *this, Control::TimeLeftLabel);
    bind(savingToHeadingLabel, *this, Control::SavingToHeadingLabel);
    bind(savingToLabel, *this, Control::SavingToLabel);
    bind(rateHeadingLabel, *this, Control::RateHeadingLabel);
    bind(transferRateLabel, *this, Control::TransferRateLabel);
    bind(runSetupButton, *this, Control::RunSetupButton);
    bind(openFolderButton, *this, Control::OpenFolderButton);
    bind(progressButton, *this, Control::ProgressButton);
    bind(closeWhenDoneCheckBox, *this, Control::CloseWhenDoneCheckBox);
    bind(useProxyCheckBox, *this, Control::UseProxyCheckBox);
    bind(proxyServerLabel, *this, Control::ProxyServerLabel);
    bind(proxyServerEdit, *this, Control::ProxyServerEdit);
    bind(proxyPortLabel, *this, Control::ProxyPortLabel);
    bind(proxyPortEdit, *this, Control::ProxyPortEdit);
    bind(proxyAuthenticationCheckBox, *this, Control::ProxyAuthenticationCheckBox);
    bind(proxyUserNameLabel, *this, Control::ProxyUserNameLabel);
    bind(proxyUserNameEdit, *this, Control::ProxyUserNameEdit);
    bind(proxyPasswordLabel, *this, Control::ProxyPasswordLabel);
    bind(proxyPasswordEdit, *this, Control::ProxyPasswordEdit);
    bind(proxyContinueButton, *this, Control::ProxyContinueButton);

    // The view's own pictures.
    fileTypeIcon->setPicture(iconPixmap(":/recycle.ico", 32));
    programIcon->setPicture(iconPixmap(":/app.ico", 32));
    downloadingSign->setPicture(transparentFromBottomLeft(QImage(text(":/globe.bmp"))));
    completeSign->setPicture(transparentFromBottomLeft(QImage(text(":/done.bmp"))));
    fileCopyAnimation->setClip(QImage(text(":/filecopy.png")), 60);
    // The sign's panel shows the page through where no sign is drawn.
    transferSignPanel->setAutoFillBackground(false);
    // The two progress texts change with every block.
    timeLeftLabel->layOutWhenPainted(pacer);
    transferRateLabel->layOutWhenPainted(pacer);
}

void DownloadWindow::setTabOrders()
{
    // The window's tab chain, page by page in the page control's order,
    // each page's stops in the form's order.
    namespace form = wizard::form;
    QList<QWidget *> chain;
    for (const form::Entry &page : form::controls()) {
        if (page.kind != form::Kind::Page)
            continue;
        std::vector<const form::Entry *> stops;
        for (const form::Entry &control : form::controls())
            if (control.page == page.page && control.tabOrder > 0)
                stops.push_back(&control);
        std::sort(stops.begin(), stops.end(),
                  [](const auto *a, const auto *b) { return a->tabOrder < b->tabOrder; });
        for (const form::Entry *stop : stops)
            chain << formWidget(stop->id);
    }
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

bool DownloadWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The pages cover the window: their first paint is the window's. The
    // wizard hears of it once that paint is done, from the event loop.
    if (watched == pages && event->type() == QEvent::Paint && !painted_) {
        painted_ = true;
        pages->removeEventFilter(this);
        QTimer::singleShot(0, this, [this] { wizard_->windowSettled(); });
    }
    return QMainWindow::eventFilter(watched, event);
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
    // The window stays until the program ends: the wizard cancels what
    // runs and ends the program once its handlers have unwound.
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
    saveDialog->fileName = fromUtf8Text(proposedName);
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

bool DownloadWindow::answerWhileWaiting(const tzl::http::SocketWait &wait)
{
    // The window's events are handled as they come, each at once: a screen
    // reader asks one thing after the other and waits for each answer, so
    // answers that came only between slices would make a read of the
    // window take a slice per request.
    QSocketNotifier socket(static_cast<qintptr>(wait.waitable),
                           wait.forWriting ? QSocketNotifier::Write : QSocketNotifier::Read);
    bool ready = false;
    // Once is enough: a box shown meanwhile runs a loop of its own, in which
    // a socket left ready would be reported again and again.
    connect(&socket, &QSocketNotifier::activated, &socket, [&ready, &socket] {
        ready = true;
        socket.setEnabled(false);
    });
    QTimer slice;
    slice.setSingleShot(true);
    bool over = false;
    connect(&slice, &QTimer::timeout, &slice, [&over] { over = true; });
    slice.start(wait.slice);
    while (!ready && !over && !wait.abandoned())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return true;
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
    return dialog.choose(parent);
}
