// SPDX-License-Identifier: MIT
#include "window/filedownload.h"

#include "platform/files/path_rules.h"
#include "platform/files/target_file.h"
#include "routines/addressing/addressing.h"
#include "routines/launch/launch_messages.h"
#include "routines/progress/progress.h"
#include "routines/proxy/proxy_settings.h"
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
#include "window/widgets/tag_timer.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QIcon>
#include <QImage>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>
#include <initializer_list>
#include <stdexcept>
#include <utility>

// The pictures live in a resource file linked into a static library, which
// has to be made known to Qt explicitly.
static void initWindowResources()
{
    Q_INIT_RESOURCE(resources);
}

TZLVDownLoad *ZLVDownLoad = nullptr;
std::string MirrorId;
std::string DownloadUrl;
std::int32_t ElapsedSeconds = 0;
tzl::TabSheet *PreviousPage = nullptr;

using namespace tzl;

namespace
{

constexpr int ClientWidth = 402;
constexpr int ClientHeight = 228;

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// The file name that the download address holds, as its bytes: they go to
// the file system unchanged, and are decoded only to be shown (Label7, the
// captions), where a byte the locale cannot decode shows as a stand-in.
std::string downloadFileName()
{
    return addressing::fileNameFromUrl(DownloadUrl, platform::nativePathRules().isLeadByte);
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

} // namespace

TZLVDownLoad::TZLVDownLoad(WindowServices services, QWidget *parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      IdHTTP1(services.transport(), services.secureChannel), services_(std::move(services))
{
    initWindowResources();
    // A new window begins a new run.
    ZLVDownLoad = this;
    MirrorId.clear();
    DownloadUrl.clear();
    ElapsedSeconds = 0;
    PreviousPage = nullptr;

    setObjectName(text("ZLVDownLoad"));
    setFont(windowFont());
    setWindowTitle(text("File Download - Zolvane"));
    setWindowIcon(QIcon(text(":/app.ico")));
    Pacer = new FramePacer(this, services_.frameClock);

    buildMenu();

    AdvPageControl1 = new PageControl(this);
    AdvPageControl1->setObjectName(text("AdvPageControl1"));
    AdvPageControl1->setFont(pageFont());
    AdvPageControl1->setFixedSize(ClientWidth, ClientHeight);
    setCentralWidget(AdvPageControl1);
    // The pages in the control's order; the Welcome page is the last one.
    AdvTabSheet1 = AdvPageControl1->addPage();
    AdvTabSheet2 = AdvPageControl1->addPage();
    AdvTabSheet3 = AdvPageControl1->addPage();
    AdvTabSheet0 = AdvPageControl1->addPage();
    AdvTabSheet1->setObjectName(text("AdvTabSheet1"));
    AdvTabSheet2->setObjectName(text("AdvTabSheet2"));
    AdvTabSheet3->setObjectName(text("AdvTabSheet3"));
    AdvTabSheet0->setObjectName(text("AdvTabSheet0"));

    buildChoicePage();
    buildProgressPage();
    buildProxyPage();
    buildWelcomePage();
    setTabOrders();

    IdHTTP1.readTimeout = services_.readTimeout;
    IdHTTP1.connectTimeout = services_.readTimeout;
    SaveDialog1 = new SaveDialog(this);
    SaveDialog1->setObjectName(text("SaveDialog1"));
    Timer1 = new TagTimer(this);
    Timer1->setObjectName(text("Timer1"));
    Timer1->setInterval(1000);

    AdvPageControl1->setActivePage(AdvTabSheet0);
    connectHandlers();

    // Fixed size: the client area under the menu bar, nothing to resize.
    setFixedSize(ClientWidth, ClientHeight + MainMenu1->sizeHint().height());
}

TZLVDownLoad::~TZLVDownLoad()
{
    // The shell may outlive the window; it must not keep a handle to a
    // native window that is gone.
    if (services_.shell)
        services_.shell->setOwnerWindow(nullptr);
    if (ZLVDownLoad == this)
        ZLVDownLoad = nullptr;
    PreviousPage = nullptr;
}

void TZLVDownLoad::buildMenu()
{
    MainMenu1 = new QMenuBar(this);
    MainMenu1->setObjectName(text("MainMenu1"));
    MainMenu1->setFont(pageFont());
    setMenuBar(MainMenu1);
    // Each caption gets an access key on its first letter.
    File1 = MainMenu1->addMenu(text("&File"));
    File1->setObjectName(text("File1"));
    Close1 = File1->addAction(text("&Close"));
    Close1->setObjectName(text("Close1"));
    Proxy1 = MainMenu1->addMenu(text("&Proxy"));
    Proxy1->setObjectName(text("Proxy1"));
    Configuration1 = Proxy1->addAction(text("&Configuration"));
    Configuration1->setObjectName(text("Configuration1"));
}

void TZLVDownLoad::buildWelcomePage()
{
    QWidget *page = AdvTabSheet0;
    Label18 = label(page, "Zolvane pre-installer.", 8, 0);
    Label18->setFont(titleFont());
    Label19 = label(page, "Welcome to Zolvane setup.", 8, 32);
    Label19->setFont(subtitleFont());
    const QString home = fromUtf8Text(sites::primaryHomeAddress(services_.sites));
    Label20 = label(page,
                    "Thank you for downloading the Zolvane pre-installer. Please click the "
                    "continue button to download the latest stable release of Zolvane.",
                    8, 56);
    Label20->setCaption(
        Label20->caption() + text("\r\n\r\n") +
        text("To download the latest beta release, please visit our website at ") + home +
        text("\r\n\r\n") +
        text("To continue downloading and installing the Zolvane setup program an active "
             "internet connection is required. Additional proxy settings can be set up at the "
             "proxy menu. "));
    Label20->setWrapWidth(363);
    LMDButtonContinue = button(page, "&Continue", 310, 188);

    Label18->setObjectName(text("Label18"));
    Label19->setObjectName(text("Label19"));
    Label20->setObjectName(text("Label20"));
    LMDButtonContinue->setObjectName(text("LMDButtonContinue"));
}

void TZLVDownLoad::buildChoicePage()
{
    QWidget *page = AdvTabSheet1;
    // Containers in tab order: the upper area, the lower band, the line.
    FlatPanel1 = place(new Panel(page), 0, 0, 394, 146);
    Panel1 = place(new Panel(page), 0, 147, 394, 71);
    Panel2 = place(new Panel(page, QColor(160, 160, 164)), 0, 146, 394, 1);

    QWidget *upper = FlatPanel1;
    Label1 = label(upper, "Do you want to run or save the setup file after download?", 16, 12);
    Label1->setFont(questionFont());
    Image1 = place(new Picture(upper), 32, 56, 32, 32);
    Image1->setPicture(iconPixmap(":/recycle.ico", 32));
    Label2 = label(upper, "Name:", 88, 48);
    Label3 = label(upper, "Type:", 88, 66);
    Label4 = label(upper, "From:", 88, 84);
    Label7 = label(upper, "tarnwick.exe", 136, 48);
    Label6 = label(upper, "Application", 136, 66);
    Label5 = new Label(fromUtf8Text(services_.sites.primaryHost), upper);
    Label5->move(136, 84);
    // Created in tab order: Save, Run, Cancel.
    LMDButton2 = button(upper, "Save", 218, 120);
    LMDButton1 = button(upper, "Run", 128, 120);
    LMDButton3 = button(upper, "Cancel", 306, 120);

    Image2 = place(new Picture(Panel1), 16, 20, 32, 32);
    Image2->setPicture(iconPixmap(":/app.ico", 32));
    Label8 = label(Panel1,
                   "Setup will now download the latest version of Zolvane. You can either save "
                   "the setup file to your harddisk or run the setup file directly after "
                   "download.",
                   56, 16);
    Label8->setWrapWidth(302);
    // Both icons only decorate: the file's type is spelt out beside the
    // first, and the second stands for the program the text names. The
    // grey line between the two areas is a decoration too.
    setDecorative(Image1);
    setDecorative(Image2);
    setDecorative(Panel2);

    nameObjects({{FlatPanel1, "FlatPanel1"},
                 {Panel1, "Panel1"},
                 {Panel2, "Panel2"},
                 {Label1, "Label1"},
                 {Image1, "Image1"},
                 {Label2, "Label2"},
                 {Label3, "Label3"},
                 {Label4, "Label4"},
                 {Label7, "Label7"},
                 {Label6, "Label6"},
                 {Label5, "Label5"},
                 {LMDButton1, "LMDButton1"},
                 {LMDButton2, "LMDButton2"},
                 {LMDButton3, "LMDButton3"},
                 {Image2, "Image2"},
                 {Label8, "Label8"}});
}

void TZLVDownLoad::buildProgressPage()
{
    QWidget *page = AdvTabSheet2;
    Animate1 = place(new FileCopyAnimation(page), 8, -8, 272, 60);
    Animate1->setClip(QImage(text(":/filecopy.png")), 60);
    Panel3 = place(new Panel(page), 16, 12, 32, 32);
    Panel3->setAutoFillBackground(false);
    Image3 = place(new Picture(Panel3), 0, 0, 32, 32);
    Image3->setPicture(transparentFromBottomLeft(QImage(text(":/globe.bmp"))));
    Image4 = place(new Picture(Panel3), 0, 0, 32, 32);
    Image4->setPicture(transparentFromBottomLeft(QImage(text(":/done.bmp"))));
    Label17 = label(page, "Download Completed", 64, 24);
    Label10 = label(page, "Saving:", 8, 58);
    Label9 = label(page, "establishing connection  ", 8, 72);
    ProgressBar = place(new FlatProgressBar(page), 8, 88, 372, 14);
    ProgressBar->setMinimum(0);
    ProgressBar->setMaximum(100);
    ProgressBar->setPosition(0);
    Label11 = label(page, "Estimated time left:", 8, 106);
    Label14 = label(page, "establishing connection", 120, 106);
    Label12 = label(page, "Download to:", 8, 124);
    Label15 = label(page, "establishing connection  ", 120, 124);
    Label13 = label(page, "Transfer rate:", 8, 142);
    Label16 = label(page, "establishing connection  ", 120, 142);
    // The two progress texts change with every block.
    Label14->layOutWhenPainted(Pacer);
    Label16->layOutWhenPainted(Pacer);
    // Created in tab order: Run Setup, Open Folder, Cancel, the tick box.
    LMDButton6 = button(page, "&Run Setup", 128, 192);
    LMDButton5 = button(page, "&Open Folder", 216, 192);
    LMDButton4 = button(page, "&Cancel", 304, 192);
    LMDCheckBox1 = checkBox(page, "Close this dialog box when download completes", 8, 164, 313);
    // Panel3 lies above the animation.
    Panel3->raise();
    // The globe and the tick are the page's sign of the state of the
    // download, which one of them shows; the clip only plays while the bar
    // moves, so a screen reader skips it.
    Image3->setAccessibleName(text("Downloading"));
    Image4->setAccessibleName(text("Download complete"));
    setDecorative(Animate1);
    ProgressBar->setAccessibleName(text("Download progress"));

    nameObjects({{Animate1, "Animate1"},
                 {Panel3, "Panel3"},
                 {Image3, "Image3"},
                 {Image4, "Image4"},
                 {Label17, "Label17"},
                 {Label10, "Label10"},
                 {Label9, "Label9"},
                 {ProgressBar, "ProgressBar"},
                 {Label11, "Label11"},
                 {Label14, "Label14"},
                 {Label12, "Label12"},
                 {Label15, "Label15"},
                 {Label13, "Label13"},
                 {Label16, "Label16"},
                 {LMDButton6, "LMDButton6"},
                 {LMDButton5, "LMDButton5"},
                 {LMDButton4, "LMDButton4"},
                 {LMDCheckBox1, "LMDCheckBox1"}});
}

void TZLVDownLoad::buildProxyPage()
{
    QWidget *page = AdvTabSheet3;
    CheckForUpdateUseProxyCheckBox =
        checkBox(page, "Use proxy server for http connections.", 8, 8, 257);
    CheckForUpdateLabel1 = label(page, "Proxy Server:", 8, 40);
    CheckForUpdateProxyServerEdit = flatEdit(page, 88, 35);
    CheckForUpdateLabel3 = label(page, "Port:", 8, 69);
    CheckForUpdateProxyPortEdit = flatEdit(page, 88, 64);
    CheckForUpdateAuthenticationProxyCheckBox =
        checkBox(page, "Proxy requires authentication.", 8, 96, 257);
    CheckForUpdateLabel2 = label(page, "Username:", 8, 128);
    CheckForUpdateProxyUserNameEdit = flatEdit(page, 88, 123);
    CheckForUpdateLabel4 = label(page, "Password:", 8, 157);
    CheckForUpdateProxyPasswordEdit = flatEdit(page, 88, 152);
    CheckForUpdateProxyPasswordEdit->setMaskCharacter(QLatin1Char('x'));
    LMDButton7 = button(page, "&Continue", 306, 184);
    // Screen readers name each edit box after the label in front of it. No
    // label has an access key, so the buddy changes nothing else.
    CheckForUpdateLabel1->setBuddy(CheckForUpdateProxyServerEdit);
    CheckForUpdateLabel3->setBuddy(CheckForUpdateProxyPortEdit);
    CheckForUpdateLabel2->setBuddy(CheckForUpdateProxyUserNameEdit);
    CheckForUpdateLabel4->setBuddy(CheckForUpdateProxyPasswordEdit);

    nameObjects(
        {{CheckForUpdateUseProxyCheckBox, "CheckForUpdateUseProxyCheckBox"},
         {CheckForUpdateLabel1, "CheckForUpdateLabel1"},
         {CheckForUpdateProxyServerEdit, "CheckForUpdateProxyServerEdit"},
         {CheckForUpdateLabel3, "CheckForUpdateLabel3"},
         {CheckForUpdateProxyPortEdit, "CheckForUpdateProxyPortEdit"},
         {CheckForUpdateAuthenticationProxyCheckBox, "CheckForUpdateAuthenticationProxyCheckBox"},
         {CheckForUpdateLabel2, "CheckForUpdateLabel2"},
         {CheckForUpdateProxyUserNameEdit, "CheckForUpdateProxyUserNameEdit"},
         {CheckForUpdateLabel4, "CheckForUpdateLabel4"},
         {CheckForUpdateProxyPasswordEdit, "CheckForUpdateProxyPasswordEdit"},
         {LMDButton7, "LMDButton7"}});
}

void TZLVDownLoad::setTabOrders()
{
    // The window's tab chain, page by page in the page control's order.
    const QList<QWidget *> chain = {
        LMDButton2,
        LMDButton1,
        LMDButton3,
        LMDButton6,
        LMDButton5,
        LMDButton4,
        LMDCheckBox1,
        CheckForUpdateUseProxyCheckBox,
        CheckForUpdateProxyServerEdit,
        CheckForUpdateProxyPortEdit,
        CheckForUpdateAuthenticationProxyCheckBox,
        CheckForUpdateProxyUserNameEdit,
        CheckForUpdateProxyPasswordEdit,
        LMDButton7,
        LMDButtonContinue,
    };
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void TZLVDownLoad::connectHandlers()
{
    // Every handler runs guarded: a failure that escapes it ends in the
    // default error box and never crosses Qt's event dispatch.
    connect(AdvPageControl1, &PageControl::pageEntered, this,
            [this](TabSheet *page) { Application::guard([&] { onPageEntered(page); }); });
    const std::pair<PushButton *, void (TZLVDownLoad::*)(QObject *)> clicks[] = {
        {LMDButtonContinue, &TZLVDownLoad::LMDButtonContinueClick},
        {LMDButton1, &TZLVDownLoad::LMDButton1Click},
        {LMDButton2, &TZLVDownLoad::LMDButton2Click},
        {LMDButton3, &TZLVDownLoad::LMDButton3Click},
        {LMDButton4, &TZLVDownLoad::LMDButton4Click},
        {LMDButton5, &TZLVDownLoad::LMDButton5Click},
        {LMDButton6, &TZLVDownLoad::LMDButton6Click},
        {LMDButton7, &TZLVDownLoad::LMDButton7Click},
    };
    // While the site is asked for the address the window takes no input;
    // what still gets through (a screen reader's action) is ignored too.
    for (const auto &[sender, handler] : clicks)
        connect(sender, &QPushButton::clicked, this, [this, sender = sender, handler = handler] {
            if (!discovering_)
                Application::guard([&] { (this->*handler)(sender); });
        });
    connect(Close1, &QAction::triggered, this, [this] {
        if (!discovering_)
            Application::guard([&] { Close1Click(Close1); });
    });
    connect(Configuration1, &QAction::triggered, this, [this] {
        if (!discovering_)
            Application::guard([&] { Configuration1Click(Configuration1); });
    });
    connect(Timer1, &QTimer::timeout, this,
            [this] { Application::guard([&] { Timer1Timer(Timer1); }); });

    // The client's progress events run inside its GET, which runs inside a
    // guarded click handler: a failure in them goes out through the GET.
    IdHTTP1.events.begin = [this](std::int64_t total) {
        IdHTTP1WorkBegin(total);
    };
    IdHTTP1.events.work = [this](std::int64_t count) {
        IdHTTP1Work(count);
    };
    IdHTTP1.events.end = [this] {
        IdHTTP1WorkEnd();
    };
    // While the client waits for the network the window goes on answering:
    // during a transfer it handles its pending events as after a block
    // (Cancel, the menus, the close box, the timer); while the site is asked
    // for the address it repaints, answers the system and screen readers,
    // and drops the user's input. The file-copy clip plays on, and what
    // changed is painted with the next frame.
    IdHTTP1.waitHook = [this] {
        Animate1->tick();
        QCoreApplication::processEvents();
        Pacer->paintIfDue();
    };
}

void TZLVDownLoad::onPageEntered(TabSheet *page)
{
    if (page == AdvTabSheet0)
        AdvTabSheet0Enter(page);
    else if (page == AdvTabSheet1)
        AdvTabSheet1Enter(page);
    else if (page == AdvTabSheet3)
        AdvTabSheet3Enter(page);
    // The Progress page has no enter handler.
}

void TZLVDownLoad::showEvent(QShowEvent *event)
{
    // The native window exists once the window is shown. Whatever the shell
    // shows for a request (an "Open with" choice, its own error message)
    // belongs to it, so it stays above the window instead of behind it.
    if (services_.shell)
        services_.shell->setOwnerWindow(reinterpret_cast<void *>(winId()));
    if (!shown_) {
        shown_ = true;
        // Centred on the screen.
        if (QScreen *s = screen())
            move(s->availableGeometry().center() - frameGeometry().center() + pos());
        Application::guard([this] { FormShow(); });
    }
    QMainWindow::showEvent(event);
}

bool TZLVDownLoad::event(QEvent *event)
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

void TZLVDownLoad::closeEvent(QCloseEvent *event)
{
    // The window stays: the end of the program takes effect once control is
    // back in the main loop, and only then does the window go. While the
    // site is asked for the address, the close box does nothing.
    event->ignore();
    if (discovering_)
        return;
    Application::guard([this] { FormClose(); });
    if (Application *app = Application::instance())
        app->requestEnd();
}

void TZLVDownLoad::closeWindow()
{
    close();
}

// ---- Start-up and page navigation ----

void TZLVDownLoad::FormShow()
{
    AdvPageControl1->setActivePage(AdvTabSheet0);
    setWindowTitle(text("File Download - Zolvane"));
    // The mirror of the day, from the local date; it holds for the run.
    const QDate today = services_.today();
    MirrorId = std::string(sites::mirrorIdForWeekday(sites::isoWeekday(
        today.year(), static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()))));
    Label5->setCaption(fromUtf8Text(sites::siteLabelText(MirrorId, services_.sites)));
}

void TZLVDownLoad::FormClose()
{
    Timer1->setEnabled(false);
}

void TZLVDownLoad::AdvTabSheet0Enter(QObject *)
{
    setWindowTitle(text("Welcome to Setup - Zolvane"));
}

void TZLVDownLoad::AdvTabSheet1Enter(QObject *)
{
    setWindowTitle(text("File Download - Zolvane"));
}

void TZLVDownLoad::AdvTabSheet3Enter(QObject *)
{
    setWindowTitle(text("Proxy Settings - Zolvane"));
}

void TZLVDownLoad::Configuration1Click(QObject *)
{
    File1->menuAction()->setEnabled(false);
    Proxy1->menuAction()->setEnabled(false);
    PreviousPage = AdvPageControl1->activePage();
    AdvPageControl1->setActivePage(AdvTabSheet3);
}

void TZLVDownLoad::LMDButton7Click(QObject *)
{
    File1->menuAction()->setEnabled(true);
    Proxy1->menuAction()->setEnabled(true);
    AdvPageControl1->setActivePage(PreviousPage);
}

void TZLVDownLoad::Close1Click(QObject *)
{
    closeWindow();
}

void TZLVDownLoad::LMDButton3Click(QObject *)
{
    closeWindow();
}

// ---- Handlers whose work comes with the download steps ----

// ---- Download-address discovery ----

void ApplyProxySettings()
{
    TZLVDownLoad *w = ZLVDownLoad;
    proxy::ProxyPageFields fields;
    fields.useProxy = w->CheckForUpdateUseProxyCheckBox->isChecked();
    fields.server = toSystemText(w->CheckForUpdateProxyServerEdit->text());
    fields.port = toSystemText(w->CheckForUpdateProxyPortEdit->text());
    fields.authenticate = w->CheckForUpdateAuthenticationProxyCheckBox->isChecked();
    fields.user = toSystemText(w->CheckForUpdateProxyUserNameEdit->text());
    fields.password = toSystemText(w->CheckForUpdateProxyPasswordEdit->text());
    w->IdHTTP1.proxyParams = proxy::proxyParamsFrom(fields);
}

bool FetchDownloadAddress()
{
    DownloadUrl.clear();
    ApplyProxySettings();
    TZLVDownLoad *w = ZLVDownLoad;
    const sites::SiteSettings &site = w->services().sites;
    try {
        w->IdHTTP1.UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
        // The body must be the address of a file and nothing else: a login
        // page that a captive portal puts in its place is no address.
        DownloadUrl = addressing::downloadAddressFromBody(
            w->IdHTTP1.get(sites::primarySiteAddress(site, sites::mirrorFilePath(MirrorId))),
            platform::nativePathRules());
        if (DownloadUrl.empty()) {
            w->IdHTTP1.disconnect();
            return false;
        }
        // The counter's reply is thrown away, but its failure fails the step.
        w->IdHTTP1.get(sites::primarySiteAddress(site, sites::CounterPath));
        w->IdHTTP1.disconnect();
        return !DownloadUrl.empty();
    } catch (...) {
        // Every cause ends in the same message; none is shown or logged.
        return false;
    }
}

void TZLVDownLoad::LMDButtonContinueClick(QObject *)
{
    bool found = false;
    {
        const InputBlocker blockInput(this);
        discovering_ = true;
        found = FetchDownloadAddress();
        discovering_ = false;
    }
    if (!found) {
        showPlainMessage(
            fromUtf8Text(launch::discoveryFailureMessage(services_.sites.primaryHost)));
        return;
    }
    Label10->setCaption(text("Saving:"));
    Label11->setCaption(text("Estimated time left:"));
    Label14->setCaption(text("."));
    Label15->setCaption(text("."));
    Label16->setCaption(text("."));
    LMDButton5->setEnabled(false);
    LMDButton6->setEnabled(false);
    LMDButton4->setText(text("Cancel"));
    Image4->hide();
    Image3->show();
    ElapsedSeconds = 1;
    Label7->setCaption(fromSystemText(downloadFileName()));
    AdvPageControl1->setActivePage(AdvTabSheet1);
}

// ---- Download modes and transfer ----

namespace
{

constexpr int ModeNone = 0;
constexpr int ModeRun = 100;
constexpr int ModeSave = 200;

} // namespace

std::string TempFolder()
{
    return ZLVDownLoad->services().tempFolder();
}

bool DownloadToFile(const std::string &address)
{
    using TransferEnd = TZLVDownLoad::TransferEnd;
    TZLVDownLoad *w = ZLVDownLoad;
    ApplyProxySettings();
    http::HttpClient::Outcome outcome;
    try {
        // Made before the request; if that fails, nothing is sent.
        platform::TargetFile file(w->SaveDialog1->systemFileName());
        try {
            // A Cancel while the page was being shown leaves nothing to fetch.
            outcome = w->Timer1->Tag == ModeNone ? http::HttpClient::Outcome::Cancelled
                                                 : w->IdHTTP1.get(address, file);
            if (outcome == http::HttpClient::Outcome::Complete)
                file.commit();
        } catch (...) {
            file.keepPartial();
            throw;
        }
        if (outcome == http::HttpClient::Outcome::Cancelled)
            file.keepPartial();
    } catch (...) {
        w->showTransferEnd(TransferEnd::Failed);
        throw;
    }
    const bool complete = outcome == http::HttpClient::Outcome::Complete;
    w->showTransferEnd(complete ? TransferEnd::Complete : TransferEnd::Cancelled);
    return complete;
}

void TZLVDownLoad::prepareProgressPage(const std::string &fileName)
{
    setWindowTitle(fromUtf8Text(progress::workCaption("0", pathAsUtf8(fileName))));
    Label9->setCaption(
        fromUtf8Text(sites::fromText(pathAsUtf8(fileName), MirrorId, services_.sites)));
}

void TZLVDownLoad::showRunningTransfer()
{
    // The seconds count from the request until the body begins.
    transferStart_ = services_.clock();
    total_ = 0;
    received_ = 0;
    bodyEnded_ = false;
    readNumberSeparators();
    Animate1->setActive(true);
    Image4->hide();
    Image3->show();
    Label17->hide();
    Animate1->show();
    AdvPageControl1->setActivePage(AdvTabSheet2);
    // Paint the page once before the transfer blocks.
    QCoreApplication::processEvents();
}

void TZLVDownLoad::LMDButton1Click(QObject *)
{
    Timer1->Tag = ModeRun;
    const std::string fileName = downloadFileName();
    // The name comes from the site: it must name a file inside the
    // temporary folder, not a folder or a place outside it.
    if (!addressing::isPlainFileName(fileName, platform::nativePathRules()))
        throw std::runtime_error("The download address \"" + DownloadUrl +
                                 "\" does not end in a file name that can be saved");
    SaveDialog1->setSystemFileName(
        addressing::joinFolderAndName(TempFolder(), fileName, platform::nativePathRules()));
    prepareProgressPage(fileName);
    Label15->setCaption(text("Temporary Folder"));
    showRunningTransfer();
    const bool complete = DownloadToFile(DownloadUrl);
    Animate1->setActive(false);
    if (complete && Timer1->Tag == ModeRun)
        LaunchSetupFile();
}

void TZLVDownLoad::LMDButton2Click(QObject *)
{
    Timer1->Tag = ModeSave;
    SaveDialog1->FileName = Label7->caption();
    if (!services_.saveDialog(*SaveDialog1, this))
        return;
    const std::string fileName = downloadFileName();
    prepareProgressPage(fileName);
    Label15->setCaption(SaveDialog1->FileName);
    showRunningTransfer();
    DownloadToFile(DownloadUrl);
    Animate1->setActive(false);
}

// ---- Progress display and completion ----

bool TZLVDownLoad::welcomeActive() const
{
    return AdvPageControl1->activePage() == AdvTabSheet0;
}

void TZLVDownLoad::IdHTTP1WorkBegin(std::int64_t AWorkCountMax)
{
    if (welcomeActive())
        return;
    ProgressBar->setMaximum(AWorkCountMax);
    ProgressBar->setPosition(0);
    total_ = AWorkCountMax;
    received_ = 0;
    bodyEnded_ = false;
    readNumberSeparators();
    QCoreApplication::processEvents();
    transferStart_ = services_.clock();
    bodyRunning_ = true;
    ElapsedSeconds = 1;
    Timer1->setEnabled(true);
}

// The separators are read once per body, not once per block.
void TZLVDownLoad::readNumberSeparators()
{
    const QLocale locale;
    separators_.thousands = toUtf8Text(locale.groupSeparator());
    separators_.decimal = toUtf8Text(locale.decimalPoint());
}

std::int32_t TZLVDownLoad::transferSeconds() const
{
    return progress::elapsedSeconds(services_.clock() - transferStart_);
}

// The caption and the two progress lines from what has arrived so far and
// the seconds on the clock.
void TZLVDownLoad::showTransferProgress()
{
    ElapsedSeconds = transferSeconds();
    const std::int64_t P = ProgressBar->position();
    const std::int64_t M = ProgressBar->maximum();
    const std::string fileName = pathAsUtf8(downloadFileName());
    if (M > 0) {
        const progress::WorkTexts texts = progress::workTexts(ElapsedSeconds, P, M, separators_);
        setWindowTitle(fromUtf8Text(progress::workCaption(texts.percentage, fileName)));
        Label14->setCaption(fromUtf8Text(texts.label14));
        Label16->setCaption(fromUtf8Text(texts.label16));
    } else {
        // No announced length: show what has arrived instead of a share.
        const progress::UnknownTotalTexts texts =
            progress::unknownTotalTexts(ElapsedSeconds, received_, separators_);
        // The size received changes with every block, and each new caption
        // goes to the window system: it follows at most once per frame.
        const auto now = services_.clock();
        if (now - unknownTotalCaptionAt_ >= Pacer->frameInterval()) {
            unknownTotalCaptionAt_ = now;
            setWindowTitle(fromUtf8Text(progress::unknownTotalCaption(texts.received, fileName)));
        }
        Label14->setCaption(fromUtf8Text(texts.label14));
        Label16->setCaption(fromUtf8Text(texts.label16));
    }
}

void TZLVDownLoad::IdHTTP1Work(std::int64_t AWorkCount)
{
    if (welcomeActive())
        return;
    if (AWorkCount == ProgressBar->position())
        return;
    ProgressBar->setPosition(AWorkCount);
    received_ = AWorkCount;
    showTransferProgress();
    Animate1->update();
    QCoreApplication::processEvents();
}

void TZLVDownLoad::IdHTTP1WorkEnd()
{
    if (welcomeActive())
        return;
    // The page shows how the transfer ended once the client has returned
    // and it is known whether the whole file arrived.
    Timer1->setEnabled(false);
    bodyRunning_ = false;
    bodyEnded_ = true;
    ElapsedSeconds = transferSeconds();
}

void TZLVDownLoad::showTransferEnd(TransferEnd how)
{
    Timer1->setEnabled(false);
    // The seconds up to the end of the body, or, without one, up to now.
    if (!bodyEnded_)
        ElapsedSeconds = transferSeconds();
    bodyRunning_ = false;
    const std::int64_t M = total_;
    Label11->setCaption(text("Downloaded:"));
    if (how == TransferEnd::Complete) {
        setWindowTitle(text("Download complete"));
        Label14->setCaption(fromUtf8Text(
            M > 0 ? progress::endText(M, ElapsedSeconds, separators_)
                  : progress::unknownTotalEndText(received_, ElapsedSeconds, separators_)));
        // A body without a total, or none at all, still ends on a full bar.
        if (M <= 0 || ProgressBar->maximum() != M) {
            ProgressBar->setMaximum(std::max<std::int64_t>(received_, 1));
            ProgressBar->setPosition(ProgressBar->maximum());
        }
        Label10->setCaption(text("Saved:"));
        if (Timer1->Tag == ModeSave) {
            LMDButton5->setEnabled(true);
            LMDButton6->setEnabled(true);
        }
        Label17->setCaption(text("Download Completed"));
    } else {
        const bool cancelled = how == TransferEnd::Cancelled;
        setWindowTitle(cancelled ? text("Download cancelled") : text("Download failed"));
        Label14->setCaption(
            fromUtf8Text(progress::partialEndText(received_, M, ElapsedSeconds, separators_)));
        Label10->setCaption(text("Not saved:"));
        LMDButton5->setEnabled(false);
        LMDButton6->setEnabled(false);
        Label17->setCaption(cancelled ? text("Download Cancelled") : text("Download Failed"));
        Image3->setAccessibleName(Label17->caption());
    }
    LMDButton4->setText(text("Close"));
    Animate1->setActive(false);
    Animate1->hide();
    Label17->show();
    // The tick only for a file that arrived; the globe stays otherwise.
    Image3->setVisible(how != TransferEnd::Complete);
    Image4->setVisible(how == TransferEnd::Complete);
    // What follows (the signature check, an error box) may block for a
    // while: the final state is on the screen meanwhile.
    Pacer->paintWhenDue();
    if (how == TransferEnd::Complete && LMDCheckBox1->isChecked())
        closeWindow();
}

void TZLVDownLoad::Timer1Timer(QObject *)
{
    // The seconds come from the clock; the tick brings the time left and
    // the rate up to date while no block arrives.
    if (bodyRunning_ && received_ > 0)
        showTransferProgress();
    else
        ElapsedSeconds = transferSeconds();
}

void TZLVDownLoad::LMDButton4Click(QObject *)
{
    if (LMDButton4->text() == text("Close")) {
        closeWindow();
        return;
    }
    IdHTTP1.disconnect();
    LMDButton5->setEnabled(false);
    LMDButton6->setEnabled(false);
    Timer1->Tag = ModeNone;
}

// ---- Run Setup and Open Folder ----

int ShellOpen(const std::string &file, const std::string &parameters,
              const std::string &defaultFolder, int showCommand)
{
    return ZLVDownLoad->services().shell->open(file, parameters, defaultFolder, showCommand);
}

int ExploreFolder(const std::string &folder)
{
    return ZLVDownLoad->services().shell->explore(folder);
}

void ErrorBox(const std::string &message)
{
    // A box with the main window as parent is centred over it and kept
    // wholly on the desktop; without a main window it is centred on the
    // screen.
    TZLVDownLoad *w = ZLVDownLoad;
    const auto box = buildMessageBox(QMessageBox::Critical, fromUtf8Text(message), w);
    if (w != nullptr) {
        QFont font(w->LMDMessageBoxDlg1.fontFamily);
        font.setPixelSize(w->LMDMessageBoxDlg1.fontPixels);
        box->setFont(font);
    }
    box->exec();
}

void LaunchSetupFile()
{
    ZLVDownLoad->launchSetupFile();
}

void TZLVDownLoad::launchSetupFile()
{
    const std::string path = SaveDialog1->systemFileName();
    try {
        // Only a file whose signature holds is started. The file was made
        // by this program, readable and writable by its owner alone, so
        // nobody else can change it between the check and the start.
        const launch::SignatureResult verdict = services_.signatureCheck->check(path);
        if (!verdict.ok) {
            ErrorBox(
                verdict.verdict == authenticode::Verdict::CannotRead
                    ? launch::launchFailureMessage(pathAsUtf8(path))
                    : launch::refusalMessage(pathAsUtf8(path), verdict.message, verdict.signer));
            return;
        }
        if (ShellOpen(path, "", addressing::folderOfPath(path, platform::nativePathRules()),
                      platform::Show) <= 32)
            ErrorBox(launch::launchFailureMessage(pathAsUtf8(path)));
    } catch (...) {
        ErrorBox(launch::launchFailureMessage(pathAsUtf8(path)));
    }
}

void TZLVDownLoad::LMDButton5Click(QObject *)
{
    std::string folder;
    try {
        folder =
            addressing::folderOfPath(SaveDialog1->systemFileName(), platform::nativePathRules());
        if (ExploreFolder(folder) <= 32)
            ErrorBox(launch::openFailureMessage(pathAsUtf8(folder)));
    } catch (...) {
        ErrorBox(launch::openFailureMessage(pathAsUtf8(folder)));
    }
}

void TZLVDownLoad::LMDButton6Click(QObject *)
{
    LaunchSetupFile();
}

bool WindowServices::defaultSaveDialog(SaveDialog &dialog, QWidget *parent)
{
    return dialog.Execute(parent);
}
