// SPDX-License-Identifier: MIT
// The wizard: its state and every decision of the window. It asks the site
// for the download address, runs the download in the mode the user chose,
// keeps the Progress page up to date and starts or shows the file. A view
// reports what the user did through the handlers below and shows what the
// wizard tells it (wizard_view.h).
#pragma once

#include "routines/http/http_client.h"
#include "routines/launch/run_result.h"
#include "routines/progress/progress.h"
#include "wizard/run_options.h"
#include "wizard/wizard_services.h"
#include "wizard/wizard_view.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tzl::wizard
{

// What happens to the file once it has arrived.
enum class DownloadMode {
    None,   // no download chosen, or the user cancelled it
    Run,    // into the temporary folder, then verified and started
    Save,   // to a file of the user's choice
    Layout, // into the folder of a layout run, then verified, not started
};

// What runs in the wizard's name.
enum class Activity {
    Idle,              // nothing: the window waits for the user
    Discovery,         // the site is asked for the download address
    Attempt,           // an attempt of the download
    WaitBeforeAttempt, // the wait before another attempt
    OtherSite,         // the download failed: the other mirror file is asked for
    CheckAndStart,     // the downloaded file is verified and started
};

// What the user asked of what runs.
enum class UserAsk {
    Nothing,
    Cancel, // the Progress page's Cancel: the download ends as cancelled
    Close,  // the window's close: whatever runs ends, then the program
};

// The transfer, stated: what runs and what the user asked of it.
struct TransferState {
    Activity activity = Activity::Idle;
    UserAsk asked = UserAsk::Nothing;
};

// How a transfer ended, and what the Progress page then shows.
enum class TransferEnd {
    Complete,  // the whole file arrived with a success status
    Cancelled, // the user cancelled it
    Failed,    // it broke off or never began; an error box follows
};

class Wizard
{
public:
    Wizard(WizardView &view, WizardServices services, RunOptions options = {});
    ~Wizard();
    Wizard(const Wizard &) = delete;
    Wizard &operator=(const Wizard &) = delete;

    // What the user or the system did. A failure never leaves a handler: one
    // that escapes ends in the view's box for unexpected failures.
    // The window was shown; only the first time counts.
    void windowShown();
    // The window has been shown and has painted; only the first time counts.
    // A passive or windowless run goes on by itself from here.
    void windowSettled();
    void continueClicked();
    void runClicked();
    void saveClicked();
    void choiceCancelClicked();
    // Cancel while the transfer runs, Close after it.
    void progressButtonClicked();
    void openFolderClicked();
    void runSetupClicked();
    void proxyPageRequested();
    void proxyContinueClicked();
    void autoCloseToggled(bool checked);
    // The focus entered a page: the window's caption names it.
    void pageEntered(Page page);
    // The File menu's Close or the window's close box.
    void closeRequested();
    void secondElapsed();

    // What the transfer did; the HTTP client reports its body's events here.
    void transferBegan(std::int64_t total);
    void transferProgressed(std::int64_t received);
    void transferEnded();

    // The text of the Welcome page, which names the primary site's home.
    std::string welcomeText() const;
    // The site line of the Choice page until the window is first shown,
    // when the mirror of the day names its own.
    std::string siteTextBeforeShow() const { return services_.sites.primaryHost; }

    // How the run ended, for its exit code; nothing while it runs.
    std::optional<launch::RunResult> result() const { return result_; }
    // The program's exit code: the result's, or after a quiet run that
    // started the setup file, that program's own.
    int exitCode() const;
    const RunOptions &options() const { return options_; }

    // The state, for the view's own rules and for tests.
    Page page() const { return page_; }
    Page returnPage() const { return returnPage_; }
    // The mode chosen; None once the user cancelled the download.
    DownloadMode mode() const
    {
        return transfer_.asked == UserAsk::Cancel ? DownloadMode::None : mode_;
    }
    const TransferState &transfer() const { return transfer_; }
    bool discovering() const { return transfer_.activity == Activity::Discovery; }
    const std::string &mirrorId() const { return mirrorId_; }
    const std::string &downloadAddress() const { return downloadAddress_; }
    // The file the download goes to, as the system names it (UTF-8).
    const std::string &targetPath() const { return targetPath_; }
    // The seconds the transfer has run, as the texts show them.
    std::int32_t transferSeconds() const { return transferSeconds_; }
    // How the transfer ended, once it has.
    std::optional<TransferEnd> transferEnd() const { return transferEnd_; }

    http::HttpClient &httpClient() { return httpClient_; }
    // What a download's requests are handed: its events, its retries and
    // the window's pump; a test may wrap them.
    http::RequestHooks &downloadHooks() { return downloadHooks_; }
    const WizardServices &services() const { return services_; }
    WizardServices &services() { return services_; }

    // Used by launch and Open Folder; a test points them at a file of its own.
    void setTargetPath(std::string path) { targetPath_ = std::move(path); }
    // Shows a page; the handlers do so as the wizard goes on, a test to
    // start from one.
    void showPage(Page page);
    // Hands the Proxy page as it stands to the HTTP client; every request
    // of the wizard does so first.
    void applyProxySettings();

private:
    template <typename Handler> void guarded(Handler &&handler) noexcept;
    bool fetchDownloadAddress();
    std::string askMirrorFile(std::string_view mirrorId);
    std::optional<std::string> otherSiteAddress(const std::string &otherMirrorId);
    http::HttpClient::Outcome fetchFile(launch::DownloadTarget &file);
    std::string downloadFileName() const;
    void prepareProgressPage(const std::string &fileName);
    void showRunningTransfer();
    bool downloadToFile(const std::function<std::string()> &makeTargetPath);
    void showTransferEnd(TransferEnd how);
    void showTransferProgress();
    void launchSetupFile();
    void layOut();
    void verifyLayout();
    // The run ends as said; a run for an administrator then ends the
    // program, once the handler that ran has unwound.
    void finishRun(launch::RunResult result);
    void note(const std::string &event) const;
    void checkFreeSpace(std::int64_t total) const;
    void retryAnnounced(const http::RetryNotice &notice);
    void waitBeforeRetry(std::chrono::milliseconds wait);
    bool stopAsked() const { return transfer_.asked != UserAsk::Nothing; }
    std::int32_t secondsSinceStart() const;
    std::string asUtf8(const std::string &systemBytes) const;

    WizardView &view_;
    RunOptions options_;
    std::optional<launch::RunResult> result_;
    std::optional<int> setupExitCode_;
    bool settled_ = false;
    // Declared before the client, which is built from them.
    WizardServices services_;
    http::HttpClient httpClient_;

    Page page_ = Page::Welcome;
    // The page that the Proxy page's Continue returns to.
    Page returnPage_ = Page::Welcome;
    DownloadMode mode_ = DownloadMode::None;
    std::string mirrorId_;
    std::string downloadAddress_;
    // The name of the file found, which the download keeps.
    std::string fileName_;
    std::string targetPath_;
    bool autoClose_ = false;
    bool shown_ = false;
    TransferState transfer_;
    // How deep the handlers run: the program ends only once none does.
    int handlerDepth_ = 0;
    // The program ends once no handler runs any more: after a close, or
    // after a complete download whose box says to close.
    bool endWhenIdle_ = false;
    bool ended_ = false;
    http::RequestHooks discoveryHooks_;
    http::RequestHooks downloadHooks_;

    // The transfer: the locale's separators (read once per body), the
    // announced total (0 for none, or before the body), what arrived and
    // what the bar shows.
    progress::NumberSeparators separators_;
    std::int64_t total_ = 0;
    std::int64_t received_ = 0;
    std::int64_t barPosition_ = 0;
    std::int64_t barMaximum_ = 100;
    std::int32_t transferSeconds_ = 0;
    // When the transfer's seconds began: at the request, and again when its
    // body begins.
    std::chrono::steady_clock::time_point transferStart_{};
    // When the caption of a body without a total last changed.
    std::chrono::steady_clock::time_point unknownTotalCaptionAt_{};
    // Between the body's begin and end events, and after its end.
    bool bodyRunning_ = false;
    bool bodyEnded_ = false;
    // How the transfer ended; nothing while it runs or before it.
    std::optional<TransferEnd> transferEnd_;
    // The attempt that comes next after a transfer broke off, from the wait
    // before it until data flows again: the time line tells of it.
    std::optional<http::RetryNotice> retry_;
};

} // namespace tzl::wizard
