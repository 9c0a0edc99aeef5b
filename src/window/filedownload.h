// SPDX-License-Identifier: MIT
// The main window: a four-page wizard (Welcome, Choice, Progress, Proxy),
// its handlers, and the unit's globals.
#pragma once

#include "platform/files/temp_folder.h"
#include "platform/net/tcp_socket.h"
#include "platform/shell/shell.h"
#include "platform/signature/platform_signature_check.h"
#include "platform/tls/tls_transport.h"
#include "routines/http/http_client.h"
#include "routines/progress/progress.h"
#include "routines/sites/sites.h"

#include <QDate>
#include <QMainWindow>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QCheckBox;
class QMenu;
class QMenuBar;

namespace tzl
{
class FileCopyAnimation;
class FlatEdit;
class FlatProgressBar;
class FramePacer;
class Label;
class PageControl;
class Panel;
class Picture;
class PushButton;
class SaveDialog;
class TabSheet;
class TagTimer;
} // namespace tzl

// What the window takes from outside, so that tests can hand in their own.
struct WindowServices {
    // The two download sites; a test points them at its own server.
    tzl::sites::SiteSettings sites = tzl::sites::buildSiteSettings();
    // The local date; the mirror of the day is chosen from it.
    std::function<QDate()> today = [] {
        return QDate::currentDate();
    };
    // The temporary-files folder as the system reports it.
    std::function<std::string()> tempFolder = [] {
        return tzl::platform::temporaryFolder();
    };
    // The connection the HTTP client talks over.
    std::function<std::unique_ptr<tzl::http::Transport>()> transport = [] {
        return tzl::platform::makePlatformTransport();
    };
    // TLS for https addresses; null: they fail.
    std::shared_ptr<tzl::http::SecureChannel> secureChannel =
        tzl::platform::makePlatformSecureChannel();
    // Starts a file or shows a folder.
    std::shared_ptr<tzl::platform::Shell> shell = tzl::platform::makePlatformShell();
    // Verifies a downloaded file before it is started.
    std::shared_ptr<tzl::launch::SignatureCheck> signatureCheck =
        tzl::platform::makePlatformSignatureCheck(tzl::platform::buildSigningTrust());
    // A silent peer ends a request in a failure after this long.
    std::chrono::milliseconds readTimeout = std::chrono::seconds(60);
    // The clock of the window's frames; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> frameClock;
    // The clock the seconds of a transfer are read from.
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
    // Shows the save dialog; a test answers it itself.
    std::function<bool(tzl::SaveDialog &, QWidget *)> saveDialog = defaultSaveDialog;

    static bool defaultSaveDialog(tzl::SaveDialog &dialog, QWidget *parent);
};

// The look of every box that ErrorBox shows.
struct MessageBoxLook {
    QString fontFamily = QStringLiteral("MS Sans Serif");
    int fontPixels = 11;
};

class TZLVDownLoad : public QMainWindow
{
    Q_OBJECT
public:
    explicit TZLVDownLoad(WindowServices services = {}, QWidget *parent = nullptr);
    ~TZLVDownLoad() override;

    // Menu.
    QMenuBar *MainMenu1;
    QMenu *File1;
    QAction *Close1;
    QMenu *Proxy1;
    QAction *Configuration1;

    // Pages.
    tzl::PageControl *AdvPageControl1;
    tzl::TabSheet *AdvTabSheet1; // Choice
    tzl::TabSheet *AdvTabSheet2; // Progress
    tzl::TabSheet *AdvTabSheet3; // Proxy
    tzl::TabSheet *AdvTabSheet0; // Welcome

    // Welcome page.
    tzl::Label *Label18;
    tzl::Label *Label19;
    tzl::Label *Label20;
    tzl::PushButton *LMDButtonContinue;

    // Choice page.
    tzl::Panel *FlatPanel1;
    tzl::Panel *Panel1;
    tzl::Panel *Panel2;
    tzl::Label *Label1;
    tzl::Picture *Image1;
    tzl::Label *Label2;
    tzl::Label *Label3;
    tzl::Label *Label4;
    tzl::Label *Label7;
    tzl::Label *Label6;
    tzl::Label *Label5;
    tzl::PushButton *LMDButton2;
    tzl::PushButton *LMDButton1;
    tzl::PushButton *LMDButton3;
    tzl::Picture *Image2;
    tzl::Label *Label8;

    // Progress page.
    tzl::FileCopyAnimation *Animate1;
    tzl::Panel *Panel3;
    tzl::Picture *Image3;
    tzl::Picture *Image4;
    tzl::Label *Label17;
    tzl::Label *Label10;
    tzl::Label *Label9;
    tzl::FlatProgressBar *ProgressBar;
    tzl::Label *Label11;
    tzl::Label *Label14;
    tzl::Label *Label12;
    tzl::Label *Label15;
    tzl::Label *Label13;
    tzl::Label *Label16;
    tzl::PushButton *LMDButton6;
    tzl::PushButton *LMDButton5;
    tzl::PushButton *LMDButton4;
    QCheckBox *LMDCheckBox1;

    // Proxy page.
    QCheckBox *CheckForUpdateUseProxyCheckBox;
    tzl::Label *CheckForUpdateLabel1;
    tzl::FlatEdit *CheckForUpdateProxyServerEdit;
    tzl::Label *CheckForUpdateLabel3;
    tzl::FlatEdit *CheckForUpdateProxyPortEdit;
    QCheckBox *CheckForUpdateAuthenticationProxyCheckBox;
    tzl::Label *CheckForUpdateLabel2;
    tzl::FlatEdit *CheckForUpdateProxyUserNameEdit;
    tzl::Label *CheckForUpdateLabel4;
    tzl::FlatEdit *CheckForUpdateProxyPasswordEdit;
    tzl::PushButton *LMDButton7;

    // Components without a face.
    tzl::http::HttpClient IdHTTP1;
    tzl::SaveDialog *SaveDialog1;
    tzl::TagTimer *Timer1;
    MessageBoxLook LMDMessageBoxDlg1;
    // Paints the window at most once per screen refresh.
    tzl::FramePacer *Pacer;

    // Closes the window: the end of the program is requested and takes
    // effect once the running handler has returned.
    void closeWindow();

    const WindowServices &services() const { return services_; }
    WindowServices &services() { return services_; }

    // The launch step; LaunchSetupFile calls it.
    void launchSetupFile();

    // How a transfer ended, and what the Progress page then shows.
    enum class TransferEnd {
        Complete,  // the whole file arrived with a success status
        Cancelled, // the user cancelled it
        Failed,    // it broke off or never began; an error box follows
    };
    void showTransferEnd(TransferEnd how);
    // The seconds the transfer has run, as the texts show them.
    std::int32_t transferSeconds() const;

public Q_SLOTS:
    void FormShow();
    void FormClose();
    void AdvTabSheet0Enter(QObject *Sender);
    void AdvTabSheet1Enter(QObject *Sender);
    void AdvTabSheet3Enter(QObject *Sender);
    void LMDButtonContinueClick(QObject *Sender);
    void LMDButton1Click(QObject *Sender);
    void LMDButton2Click(QObject *Sender);
    void LMDButton3Click(QObject *Sender);
    void LMDButton4Click(QObject *Sender);
    void LMDButton5Click(QObject *Sender);
    void LMDButton6Click(QObject *Sender);
    void LMDButton7Click(QObject *Sender);
    void Close1Click(QObject *Sender);
    void Configuration1Click(QObject *Sender);
    void IdHTTP1WorkBegin(std::int64_t AWorkCountMax);
    void IdHTTP1Work(std::int64_t AWorkCount);
    void IdHTTP1WorkEnd();
    void Timer1Timer(QObject *Sender);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void buildMenu();
    void buildWelcomePage();
    void buildChoicePage();
    void buildProgressPage();
    void buildProxyPage();
    void setTabOrders();
    void connectHandlers();
    void onPageEntered(tzl::TabSheet *page);
    bool welcomeActive() const;
    void prepareProgressPage(const std::string &fileName);
    void showRunningTransfer();
    void showTransferProgress();
    void readNumberSeparators();

    // Declared after IdHTTP1, which the constructor builds from the services
    // it is given before they move in here.
    WindowServices services_;
    bool shown_ = false;
    // Set once per body: the locale's separators for the sizes, and the
    // bytes received (what the page shows when no total was announced).
    tzl::progress::NumberSeparators separators_;
    std::int64_t received_ = 0;
    // The total the body announced; 0 for none, or before the body.
    std::int64_t total_ = 0;
    // When the transfer's seconds began: at the request, and again when its
    // body begins.
    std::chrono::steady_clock::time_point transferStart_{};
    // When the caption of a body without a total last changed.
    std::chrono::steady_clock::time_point unknownTotalCaptionAt_{};
    // While the site is asked for the download address.
    bool discovering_ = false;
    // Between the body's begin and end events, and after its end.
    bool bodyRunning_ = false;
    bool bodyEnded_ = false;
};

// The one main window, valid for the whole run.
extern TZLVDownLoad *ZLVDownLoad;

// The unit's globals; they live from the start to the end of the run.
extern std::string MirrorId;
extern std::string DownloadUrl;
extern std::int32_t ElapsedSeconds;
extern tzl::TabSheet *PreviousPage;

// Copies the Proxy page into the HTTP client. Never fails.
void ApplyProxySettings();

// Fetches the download address from the primary site into DownloadUrl:
// true when the mirror file held the address of a file (white space around
// it is dropped) and the counter request and the disconnect went through.
// Never raises.
bool FetchDownloadAddress();

// The temporary-files folder, as the system reports it.
std::string TempFolder();

// Downloads the address to the target path held by SaveDialog1, through a
// sibling NAME.part that takes the place of the target only once the whole
// file has arrived. Returns true when it has, false when the user cancelled
// the transfer; every failure leaves it as an exception. The Progress page
// shows the end either way.
bool DownloadToFile(const std::string &address);

// Verifies and starts the file at the target path; reports its own failures.
void LaunchSetupFile();

// The shell requests; a result above 32 means the request was carried out.
int ShellOpen(const std::string &file, const std::string &parameters,
              const std::string &defaultFolder, int showCommand);
int ExploreFolder(const std::string &folder);

// The error box of the launch step: modal, the error icon, one OK button.
// The message is UTF-8 (window/system_text.h).
void ErrorBox(const std::string &message);
