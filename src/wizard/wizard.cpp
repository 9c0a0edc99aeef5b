// SPDX-License-Identifier: MIT
#include "wizard/wizard.h"

#include "routines/addressing/addressing.h"
#include "routines/failure_text.h"
#include "routines/http/ascii.h"
#include "routines/http/url.h"
#include "routines/launch/launch_messages.h"
#include "routines/proxy/proxy_settings.h"
#include "routines/support/support_log.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <utility>

namespace tzl::wizard
{

namespace
{

constexpr const char *DownloadCaption = "File Download - Zolvane";

// A download that broke off (or found the server busy) is asked for again,
// from where it broke off, up to five attempts in all, after waits of 1, 2,
// 4 and 8 seconds, each lengthened by up to a tenth at random; a server's
// Retry-After of up to a minute stands in for the wait.
http::RetryPolicy downloadRetries()
{
    using namespace std::chrono_literals;
    http::RetryPolicy policy;
    policy.attempts = 5;
    policy.waits = {1s, 2s, 4s, 8s};
    policy.longestRetryAfter = 60s;
    policy.jitter = 0.1;
    return policy;
}

// Asking the site for the address: once more after a second when the
// connection failed or went silent; a reply of any status is final.
http::RetryPolicy discoveryRetries()
{
    using namespace std::chrono_literals;
    http::RetryPolicy policy;
    policy.attempts = 2;
    policy.waits = {1s};
    policy.retryStatus = false;
    policy.jitter = 0;
    return policy;
}

// "Connection lost: trying again in 4 sec (attempt 2 of 5)"; without the
// seconds once the wait is over and the attempt is under way.
std::string retryText(const http::RetryNotice &notice, std::int64_t seconds)
{
    std::string text =
        notice.status != 0 ? "Server busy: trying again" : "Connection lost: trying again";
    if (seconds > 0)
        text += " in " + std::to_string(seconds) + " sec";
    return text + " (attempt " + std::to_string(notice.attempt) + " of " +
           std::to_string(notice.attempts) + ")";
}

// The download does not fit where it is to go.
class NotEnoughSpace : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Whether the other site may serve a download that failed so: the host of
// the address, or the way to it, failed through all its attempts, or its
// replies did not fit the file. Not when the proxy itself failed (the other
// site is asked through it too), nor for a reply that the other site would
// give alike (a 403, the proxy's 407), nor for the disk's failures, which
// are no HttpError.
bool otherSiteMayServe(const http::HttpError &failure)
{
    using Cause = http::HttpError::Cause;
    switch (failure.kind()) {
    case http::HttpError::Kind::Broken:
        return failure.cause() != Cause::ProxyUnreached;
    case http::HttpError::Kind::Refused:
        return true;
    case http::HttpError::Kind::Status: {
        // The site's, or a proxy's that could not reach the site for us.
        const int status = failure.status();
        return status == 404 || status == 410 || (status >= 500 && status <= 599);
    }
    case http::HttpError::Kind::Other:
        return failure.cause() == Cause::NameNotFound || failure.cause() == Cause::Mismatch;
    }
    return false;
}

// The host an address names, with its port where it names another than its
// scheme's: "mirror.example.com", "127.0.0.1:8781".
std::string hostText(const http::Url &url)
{
    return url.port == url.defaultPort() ? url.host : url.host + ":" + std::to_string(url.port);
}

bool sameHost(const http::Url &one, const http::Url &other)
{
    return http::iequals(one.host, other.host) && one.port == other.port;
}

// The download failed at both sites. The error box names the last failure
// as it would alone, and the one before it on the next line.
class BothSitesFailed : public std::runtime_error
{
public:
    BothSitesFailed(const http::HttpError &last, const http::HttpError &before)
        : std::runtime_error(
              withFullStop(last.what()) + "\nBefore: " + withFullStop(before.reason()) +
              (before.attempts() > 1 ? " (" + std::to_string(before.attempts()) + " attempts)"
                                     : std::string())),
          last_(last.what())
    {
    }
    const std::string &last() const { return last_; }

private:
    std::string last_;
};

bool forAdministrator(const RunOptions &options)
{
    return options.style != command_line::RunStyle::Wizard;
}

const char *resultText(launch::RunResult result)
{
    switch (result) {
    case launch::RunResult::Done:
        return "done";
    case launch::RunResult::DiscoveryFailed:
        return "the site gave no download address";
    case launch::RunResult::DownloadFailed:
        return "the download failed";
    case launch::RunResult::SignatureRefused:
        return "the signature was refused";
    case launch::RunResult::StartFailed:
        return "the file could not be started";
    case launch::RunResult::NoFreeSpace:
        return "not enough free space";
    case launch::RunResult::BadArguments:
        return "bad arguments";
    case launch::RunResult::Cancelled:
        return "cancelled";
    }
    return "";
}

} // namespace

Wizard::Wizard(WizardView &view, WizardServices services, RunOptions options)
    : view_(view), options_(std::move(options)), services_(std::move(services)),
      httpClient_(services_.transport(), services_.secureChannel)
{
    httpClient_.readTimeout = services_.readTimeout;
    httpClient_.connectTimeout = services_.readTimeout;
    httpClient_.systemProxy = services_.systemProxy;
    httpClient_.proxySignOn = services_.proxySignOn;
    httpClient_.log = services_.log;
    // Asking the site for the address: the window repaints, answers the
    // system and screen readers, and takes no input but the close; nothing
    // of it shows on the Progress page.
    discoveryHooks_.retries = discoveryRetries();
    discoveryHooks_.waitHook = [this] {
        view_.pumpWhileWaiting();
    };
    discoveryHooks_.sliceWait = [this](const http::SocketWait &wait) {
        return view_.answerWhileWaiting(wait);
    };
    discoveryHooks_.retryPause = [this](std::chrono::milliseconds wait) {
        waitBeforeRetry(wait);
    };
    // The download: the wait before another attempt counts down on the
    // Progress page and keeps the window answering; Cancel ends it. The
    // client's progress events run inside its GET, which runs inside a
    // guarded handler: a failure in them goes out through the GET. While
    // the client waits for the network the window handles its pending
    // events as after a block (Cancel, the menus, the close box, the timer).
    downloadHooks_.retries = downloadRetries();
    downloadHooks_.events.retrying = [this](const http::RetryNotice &notice) {
        retryAnnounced(notice);
    };
    downloadHooks_.retryPause = [this](std::chrono::milliseconds wait) {
        transfer_.activity = Activity::WaitBeforeAttempt;
        view_.showTaskbarProgress(TaskbarProgress::Paused, barPosition_, barMaximum_);
        waitBeforeRetry(wait);
        transfer_.activity = Activity::Attempt;
    };
    downloadHooks_.events.begin = [this](std::int64_t total) {
        transferBegan(total);
    };
    downloadHooks_.events.work = [this](std::int64_t received) {
        transferProgressed(received);
    };
    downloadHooks_.events.end = [this] {
        transferEnded();
    };
    downloadHooks_.waitHook = [this] {
        view_.pumpWhileWaiting();
    };
    downloadHooks_.sliceWait = discoveryHooks_.sliceWait;
}

Wizard::~Wizard()
{
    // The shell may outlive the window; it must not keep a handle to a
    // native window that is gone.
    if (services_.shell)
        services_.shell->setOwnerWindow(nullptr);
}

template <typename Handler> void Wizard::guarded(Handler &&handler) noexcept
{
    // The outermost handler ends the program once it returns, when a close
    // asked for it meanwhile: whatever ran has been cancelled and has
    // unwound by then.
    struct Depth {
        Wizard &wizard;
        explicit Depth(Wizard &w) : wizard(w) { ++wizard.handlerDepth_; }
        ~Depth()
        {
            if (--wizard.handlerDepth_ == 0 && wizard.endWhenIdle_ && !wizard.ended_) {
                wizard.ended_ = true;
                try {
                    wizard.view_.setSecondTimerRunning(false);
                    wizard.view_.endProgram();
                } catch (...) {
                }
            }
        }
    } depth{*this};
    try {
        handler();
    } catch (const std::exception &failure) {
        try {
            view_.showUnexpectedFailure(failure.what());
        } catch (...) {
            // Nothing more can be shown.
        }
    } catch (...) {
        try {
            view_.showUnexpectedFailure("Unknown failure");
        } catch (...) {
        }
    }
}

std::string Wizard::asUtf8(const std::string &systemBytes) const
{
    return services_.textAsUtf8(systemBytes);
}

// ---- Start-up and page navigation ----

void Wizard::showPage(Page page)
{
    if (page == page_)
        return;
    page_ = page;
    view_.showPage(page);
}

void Wizard::pageEntered(Page page)
{
    guarded([&] {
        switch (page) {
        case Page::Welcome:
            view_.setCaption("Welcome to Setup - Zolvane");
            break;
        case Page::Choice:
            view_.setCaption(DownloadCaption);
            break;
        case Page::Proxy:
            view_.setCaption("Proxy Settings - Zolvane");
            break;
        case Page::Progress:
            // Its caption follows the transfer.
            break;
        }
    });
}

void Wizard::windowShown()
{
    // Shown again after being hidden or minimised, the window keeps its
    // state: the mirror chosen at the first show holds for the run.
    if (shown_)
        return;
    shown_ = true;
    guarded([&] {
        showPage(Page::Welcome);
        view_.setCaption(DownloadCaption);
        // The mirror of the day, from the local date; it holds for the run.
        const std::chrono::year_month_day today = services_.today();
        mirrorId_ = std::string(sites::mirrorIdForWeekday(
            sites::isoWeekday(static_cast<int>(today.year()), static_cast<unsigned>(today.month()),
                              static_cast<unsigned>(today.day()))));
        view_.setText(Text::FromSite, sites::siteLabelText(mirrorId_, services_.sites));
    });
}

void Wizard::windowSettled()
{
    if (settled_ || !forAdministrator(options_))
        return;
    settled_ = true;
    // No question is asked: Continue, then Run (or the layout), as a user
    // would press them. A close or Cancel meanwhile is obeyed as ever.
    guarded([&] {
        continueClicked();
        if (result_ || page_ != Page::Choice || transfer_.asked != UserAsk::Nothing)
            return;
        if (options_.style == command_line::RunStyle::Layout)
            layOut();
        else
            runClicked();
        // A step that failed before the download began (its box shown)
        // failed the download.
        if (!result_)
            finishRun(launch::RunResult::DownloadFailed);
    });
}

int Wizard::exitCode() const
{
    // The wizard at a desk ends with 0, whatever the user did.
    if (!forAdministrator(options_))
        return 0;
    if (setupExitCode_)
        return *setupExitCode_;
    return launch::exitCodeOf(result_.value_or(launch::RunResult::Cancelled));
}

void Wizard::finishRun(launch::RunResult result)
{
    if (result_)
        return;
    result_ = result;
    note(std::string("run ended: ") + resultText(result));
    if (forAdministrator(options_))
        endWhenIdle_ = true;
}

void Wizard::note(const std::string &event) const
{
    if (services_.log)
        services_.log->write(event);
}

std::string Wizard::welcomeText() const
{
    return "Thank you for downloading the Zolvane pre-installer. Please click the continue "
           "button to download the latest stable release of Zolvane.\r\n\r\n"
           "To download the latest beta release, please visit our website at " +
           sites::primaryHomeAddress(services_.sites) +
           "\r\n\r\n"
           "To continue downloading and installing the Zolvane setup program an active internet "
           "connection is required. Additional proxy settings can be set up at the proxy menu. ";
}

void Wizard::proxyPageRequested()
{
    if (discovering())
        return;
    guarded([&] {
        view_.setMenusEnabled(false);
        returnPage_ = page_;
        showPage(Page::Proxy);
    });
}

void Wizard::proxyContinueClicked()
{
    if (discovering())
        return;
    guarded([&] {
        view_.setMenusEnabled(true);
        showPage(returnPage_);
    });
}

void Wizard::autoCloseToggled(bool checked)
{
    autoClose_ = checked;
}

void Wizard::closeRequested()
{
    // Always obeyed: what runs is cancelled (a download ends as a cancelled
    // one, nothing is verified or started), and the program ends once the
    // handler it ran in has unwound.
    guarded([&] {
        endWhenIdle_ = true;
        if (forAdministrator(options_) && !result_) {
            note("the window was closed");
            finishRun(launch::RunResult::Cancelled);
        }
        if (transfer_.activity != Activity::Idle) {
            transfer_.asked = UserAsk::Close;
            httpClient_.disconnect();
        }
    });
}

void Wizard::choiceCancelClicked()
{
    closeRequested();
}

// ---- Download-address discovery ----

void Wizard::applyProxySettings()
{
    httpClient_.proxyParams =
        proxy::proxyParamsFrom(options_.proxy ? *options_.proxy : view_.proxyFields());
}

// The address in a mirror file on the primary site; empty when the file
// holds none. The body must be the address of a file and nothing else: a
// login page that a captive portal puts in its place is no address, and an
// address whose file name Windows cannot hold is refused too. A failure of
// the request goes out.
std::string Wizard::askMirrorFile(std::string_view mirrorId)
{
    httpClient_.userAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    return addressing::downloadAddressFromBody(
        httpClient_.get(sites::primarySiteAddress(services_.sites, sites::mirrorFilePath(mirrorId)),
                        discoveryHooks_));
}

bool Wizard::fetchDownloadAddress()
{
    downloadAddress_.clear();
    fileName_.clear();
    applyProxySettings();
    const sites::SiteSettings &site = services_.sites;
    try {
        downloadAddress_ = askMirrorFile(mirrorId_);
        if (downloadAddress_.empty() || stopAsked()) {
            httpClient_.disconnect();
            return false;
        }
        // The counter's reply is thrown away, but its failure fails the step.
        httpClient_.get(sites::primarySiteAddress(site, sites::CounterPath), discoveryHooks_);
        httpClient_.disconnect();
        fileName_ = addressing::fileNameFromUrl(downloadAddress_);
        return !downloadAddress_.empty();
    } catch (...) {
        // Every cause ends in the same message; none is shown or logged.
        return false;
    }
}

void Wizard::continueClicked()
{
    if (discovering())
        return;
    guarded([&] {
        transfer_ = {Activity::Discovery, UserAsk::Nothing};
        view_.setInputBlocked(true);
        const bool found = fetchDownloadAddress();
        view_.setInputBlocked(false);
        transfer_.activity = Activity::Idle;
        // Closed meanwhile: nothing more is shown, the program ends.
        if (transfer_.asked == UserAsk::Close)
            return;
        if (!found) {
            view_.showMessage(
                launch::discoveryFailureMessage(sites::primaryHomeAddress(services_.sites)));
            finishRun(launch::RunResult::DiscoveryFailed);
            return;
        }
        note("download address: " + support::addressForLog(downloadAddress_));
        view_.setText(Text::SavingHeading, "Saving:");
        view_.setText(Text::TimeLeftHeading, "Estimated time left:");
        view_.setText(Text::TimeLeft, ".");
        view_.setText(Text::SavingTo, ".");
        view_.setText(Text::TransferRate, ".");
        view_.setButtonEnabled(Button::OpenFolder, false);
        view_.setButtonEnabled(Button::RunSetup, false);
        view_.setButtonText(Button::Progress, "Cancel");
        view_.showTransferLook(TransferLook::Ready);
        transferSeconds_ = 1;
        view_.setText(Text::FileName, asUtf8(downloadFileName()));
        showPage(Page::Choice);
    });
}

// ---- Download modes and transfer ----

// The file name that the address found by discovery holds (the last
// segment of its path), as its bytes: they go to the file system unchanged,
// and are decoded only to be shown. Discovery has refused a name that
// cannot be saved. The file keeps it when the other site serves it, also
// under a name of its own there: the user chose to run or save this file.
std::string Wizard::downloadFileName() const
{
    return fileName_;
}

void Wizard::prepareProgressPage(const std::string &fileName)
{
    view_.setCaption(progress::workCaption("0", asUtf8(fileName)));
    view_.setText(Text::SavingFrom, sites::fromText(asUtf8(fileName), mirrorId_, services_.sites));
}

void Wizard::showRunningTransfer()
{
    // The seconds count from the request until the body begins.
    transferStart_ = services_.clock();
    total_ = 0;
    received_ = 0;
    bodyEnded_ = false;
    transferEnd_.reset();
    retry_.reset();
    transfer_ = {Activity::Attempt, UserAsk::Nothing};
    separators_ = view_.numberSeparators();
    view_.showTransferLook(TransferLook::Running);
    view_.showTaskbarProgress(TaskbarProgress::Unknown, 0, 0);
    showPage(Page::Progress);
    // Paint the page once before the transfer blocks.
    view_.pumpAfterChange();
}

void Wizard::runClicked()
{
    if (discovering())
        return;
    guarded([&] {
        mode_ = DownloadMode::Run;
        const std::string fileName = downloadFileName();
        // The name comes from the site: it must name a file inside the
        // run folder, not a folder or a place outside it.
        if (!addressing::isPlainFileName(fileName, services_.pathRules))
            throw std::runtime_error("The download address \"" + downloadAddress_ +
                                     "\" does not end in a file name that can be saved");
        const std::string tempFolder = services_.tempFolder();
        targetPath_.clear();
        prepareProgressPage(fileName);
        view_.setText(Text::SavingTo, "Temporary Folder");
        showRunningTransfer();
        // A folder of this Run's own, so that nothing another account put
        // in the shared temporary folder can stand at the file's name. The
        // setup starts in it (launchSetupFile: the file's folder).
        const bool complete = downloadToFile([&] {
            const std::string runFolder = services_.makeRunFolder(tempFolder);
            return addressing::joinFolderAndName(runFolder, fileName, services_.pathRules);
        });
        if (complete && !stopAsked())
            launchSetupFile();
    });
}

void Wizard::saveClicked()
{
    if (discovering())
        return;
    guarded([&] {
        mode_ = DownloadMode::Save;
        const std::string fileName = downloadFileName();
        const std::optional<std::string> chosen = view_.chooseSaveFile(asUtf8(fileName));
        if (!chosen)
            return;
        targetPath_ = *chosen;
        prepareProgressPage(fileName);
        view_.setText(Text::SavingTo, asUtf8(targetPath_));
        showRunningTransfer();
        downloadToFile([&] { return targetPath_; });
    });
}

// Downloads the address to the target path, which makeTargetPath names
// (and may make a folder for), through a sibling NAME.part that takes the
// place of the target only once the whole file has arrived. Returns true
// when it has, false when the user cancelled the transfer; every failure
// leaves it as an exception. The Progress page shows the end either way.
bool Wizard::downloadToFile(const std::function<std::string()> &makeTargetPath)
{
    applyProxySettings();
    http::HttpClient::Outcome outcome;
    try {
        // Made before the request; if that fails, nothing is sent.
        targetPath_ = makeTargetPath();
        const std::unique_ptr<launch::DownloadTarget> target = services_.openTarget(targetPath_);
        launch::DownloadTarget &file = *target;
        try {
            // A Cancel or a close while the page was being shown leaves
            // nothing to fetch.
            outcome = stopAsked() ? http::HttpClient::Outcome::Cancelled : fetchFile(file);
            if (outcome == http::HttpClient::Outcome::Complete)
                file.commit();
        } catch (...) {
            file.keepPartial();
            throw;
        }
        if (outcome == http::HttpClient::Outcome::Cancelled)
            file.keepPartial();
    } catch (const NotEnoughSpace &failure) {
        transfer_.activity = Activity::Idle;
        showTransferEnd(TransferEnd::Failed);
        note(failure.what());
        finishRun(launch::RunResult::NoFreeSpace);
        throw;
    } catch (const BothSitesFailed &failure) {
        transfer_.activity = Activity::Idle;
        showTransferEnd(TransferEnd::Failed);
        note("download failed: " + failure.last());
        finishRun(launch::RunResult::DownloadFailed);
        throw;
    } catch (const std::exception &failure) {
        transfer_.activity = Activity::Idle;
        showTransferEnd(TransferEnd::Failed);
        note(std::string("download failed: ") + failure.what());
        finishRun(launch::RunResult::DownloadFailed);
        throw;
    } catch (...) {
        transfer_.activity = Activity::Idle;
        showTransferEnd(TransferEnd::Failed);
        finishRun(launch::RunResult::DownloadFailed);
        throw;
    }
    transfer_.activity = Activity::Idle;
    const bool complete = outcome == http::HttpClient::Outcome::Complete;
    showTransferEnd(complete ? TransferEnd::Complete : TransferEnd::Cancelled);
    if (complete) {
        note("download complete: " + std::to_string(received_) + " bytes");
    } else {
        note("download cancelled");
        finishRun(launch::RunResult::Cancelled);
    }
    return complete;
}

// The download from the address of the day, with its attempts. When it
// failed on the far side, the other site serves the same file: the address
// in the other mirror file, from its first byte, with attempts of its own.
http::HttpClient::Outcome Wizard::fetchFile(launch::DownloadTarget &file)
{
    try {
        return httpClient_.get(downloadAddress_, file, downloadHooks_);
    } catch (const http::HttpError &first) {
        if (stopAsked() || !otherSiteMayServe(first))
            throw;
        const std::string otherMirrorId(sites::isPrimaryMirror(mirrorId_) ? sites::SecondaryMirrorId
                                                                          : sites::PrimaryMirrorId);
        transfer_.activity = Activity::OtherSite;
        retry_.reset();
        view_.setText(Text::TimeLeft, "Trying the other download site");
        view_.showTaskbarProgress(TaskbarProgress::Unknown, 0, 0);
        const std::optional<std::string> other = otherSiteAddress(otherMirrorId);
        if (stopAsked())
            return http::HttpClient::Outcome::Cancelled;
        if (!other) {
            note("the other mirror file names no other download site");
            throw;
        }
        note(std::string("download failed: ") + first.what());
        note("falling back to the other download site: " + hostText(http::parseUrl(*other)));
        downloadAddress_ = *other;
        view_.setText(Text::SavingFrom,
                      sites::fromText(asUtf8(downloadFileName()), otherMirrorId, services_.sites));
        // A part from another host is never resumed: the file starts over,
        // into the same target.
        file.restart();
        total_ = 0;
        received_ = 0;
        bodyEnded_ = false;
        transferStart_ = services_.clock();
        transfer_.activity = Activity::Attempt;
        try {
            return httpClient_.get(downloadAddress_, file, downloadHooks_);
        } catch (const http::HttpError &last) {
            throw BothSitesFailed(last, first);
        }
    }
}

// The address in the other mirror file, when it names a file on another
// host than the address that failed; nothing when it names none, names the
// same host, or could not be had.
std::optional<std::string> Wizard::otherSiteAddress(const std::string &otherMirrorId)
{
    try {
        const std::string address = askMirrorFile(otherMirrorId);
        if (address.empty() ||
            !addressing::isPlainFileName(addressing::fileNameFromUrl(address),
                                         services_.pathRules) ||
            sameHost(http::parseUrl(address), http::parseUrl(downloadAddress_)))
            return std::nullopt;
        return address;
    } catch (...) {
        // Cancelled, or the primary site failed: the first failure stands.
        return std::nullopt;
    }
}

// ---- Progress display and completion ----

// Before the first byte is written: a file that announces more than the
// target's folder has free fails at once, with nothing written.
void Wizard::checkFreeSpace(std::int64_t total) const
{
    if (total <= 0 || !services_.freeSpace)
        return;
    const std::string folder = addressing::folderOfPath(targetPath_, services_.pathRules);
    const std::optional<std::int64_t> free = services_.freeSpace(folder);
    if (!free || *free >= total)
        return;
    const progress::NumberSeparators separators = view_.numberSeparators();
    throw NotEnoughSpace("There is not enough free space on " + asUtf8(folder) + ": " +
                         progress::sizeText(total, separators) + " needed, " +
                         progress::sizeText(*free, separators) + " free.");
}

void Wizard::transferBegan(std::int64_t total)
{
    checkFreeSpace(total);
    barMaximum_ = total;
    barPosition_ = 0;
    view_.setProgressBar(barPosition_, barMaximum_);
    total_ = total;
    received_ = 0;
    bodyEnded_ = false;
    separators_ = view_.numberSeparators();
    view_.pumpAfterChange();
    transferStart_ = services_.clock();
    bodyRunning_ = true;
    transferSeconds_ = 1;
    view_.setSecondTimerRunning(true);
}

std::int32_t Wizard::secondsSinceStart() const
{
    return progress::elapsedSeconds(services_.clock() - transferStart_);
}

// The caption and the two progress lines from what has arrived so far and
// the seconds on the clock.
void Wizard::showTransferProgress()
{
    transferSeconds_ = secondsSinceStart();
    const std::string fileName = asUtf8(downloadFileName());
    if (barMaximum_ > 0) {
        const progress::WorkTexts texts =
            progress::workTexts(transferSeconds_, barPosition_, barMaximum_, separators_);
        view_.setCaption(progress::workCaption(texts.percentage, fileName));
        view_.setText(Text::TimeLeft, texts.timeLeftText);
        view_.setText(Text::TransferRate, texts.rateText);
    } else {
        // No announced length: show what has arrived instead of a share.
        const progress::UnknownTotalTexts texts =
            progress::unknownTotalTexts(transferSeconds_, received_, separators_);
        // The size received changes with every block, and each new caption
        // goes to the window system: it follows at most once per frame.
        const auto now = services_.clock();
        if (now - unknownTotalCaptionAt_ >= view_.frameInterval()) {
            unknownTotalCaptionAt_ = now;
            view_.setCaption(progress::unknownTotalCaption(texts.received, fileName));
        }
        view_.setText(Text::TimeLeft, texts.timeLeftText);
        view_.setText(Text::TransferRate, texts.rateText);
    }
}

void Wizard::transferProgressed(std::int64_t received)
{
    if (received == barPosition_)
        return;
    barPosition_ = std::clamp<std::int64_t>(received, 0, std::max<std::int64_t>(barMaximum_, 0));
    view_.setProgressBar(barPosition_, barMaximum_);
    view_.showTaskbarProgress(barMaximum_ > 0 ? TaskbarProgress::Normal : TaskbarProgress::Unknown,
                              barPosition_, barMaximum_);
    received_ = received;
    // Data flows again: the time line tells the time left once more.
    retry_.reset();
    showTransferProgress();
    view_.pumpAfterChange();
}

void Wizard::transferEnded()
{
    // The page shows how the transfer ended once the client has returned
    // and it is known whether the whole file arrived.
    view_.setSecondTimerRunning(false);
    bodyRunning_ = false;
    bodyEnded_ = true;
    transferSeconds_ = secondsSinceStart();
}

void Wizard::showTransferEnd(TransferEnd how)
{
    view_.setSecondTimerRunning(false);
    // The seconds up to the end of the body, or, without one, up to now.
    if (!bodyEnded_)
        transferSeconds_ = secondsSinceStart();
    bodyRunning_ = false;
    retry_.reset();
    const std::int64_t total = total_;
    view_.setText(Text::TimeLeftHeading, "Downloaded:");
    if (how == TransferEnd::Complete) {
        view_.setCaption("Download complete");
        view_.setText(
            Text::TimeLeft,
            total > 0 ? progress::endText(total, transferSeconds_, separators_)
                      : progress::unknownTotalEndText(received_, transferSeconds_, separators_));
        // A body without a total, or none at all, still ends on a full bar.
        if (total <= 0 || barMaximum_ != total) {
            barMaximum_ = std::max<std::int64_t>(received_, 1);
            barPosition_ = barMaximum_;
            view_.setProgressBar(barPosition_, barMaximum_);
        }
        view_.setText(Text::SavingHeading, "Saved:");
        if (mode_ == DownloadMode::Save) {
            view_.setButtonEnabled(Button::OpenFolder, true);
            view_.setButtonEnabled(Button::RunSetup, true);
        }
        view_.setText(Text::TransferState, "Download Completed");
    } else {
        const bool cancelled = how == TransferEnd::Cancelled;
        view_.setCaption(cancelled ? "Download cancelled" : "Download failed");
        view_.setText(Text::TimeLeft,
                      progress::partialEndText(received_, total, transferSeconds_, separators_));
        view_.setText(Text::SavingHeading, "Not saved:");
        view_.setButtonEnabled(Button::OpenFolder, false);
        view_.setButtonEnabled(Button::RunSetup, false);
        view_.setText(Text::TransferState, cancelled ? "Download Cancelled" : "Download Failed");
    }
    view_.setButtonText(Button::Progress, "Close");
    // A failure stays red on the taskbar button until the window goes (one
    // before any byte as a full red bar); any other end clears the button.
    if (how == TransferEnd::Failed) {
        const std::int64_t maximum = std::max<std::int64_t>(barMaximum_, 1);
        view_.showTaskbarProgress(TaskbarProgress::Failed,
                                  barPosition_ > 0 ? barPosition_ : maximum, maximum);
    } else {
        view_.showTaskbarProgress(TaskbarProgress::None, 0, 0);
    }
    view_.showTransferLook(how == TransferEnd::Complete ? TransferLook::Complete
                                                        : TransferLook::Stopped);
    transferEnd_ = how;
    // What follows (the signature check, an error box) may block for a
    // while: the final state is on the screen meanwhile.
    view_.paintNow();
    // The box's close is not the user's: a Run's file is still started,
    // then the program ends.
    if (how == TransferEnd::Complete && autoClose_)
        endWhenIdle_ = true;
}

void Wizard::secondElapsed()
{
    guarded([&] {
        // The seconds come from the clock; the tick brings the time left and
        // the rate up to date while no block arrives, unless the time line
        // tells of another attempt.
        if (bodyRunning_ && received_ > 0 && !retry_)
            showTransferProgress();
        else
            transferSeconds_ = secondsSinceStart();
    });
}

void Wizard::progressButtonClicked()
{
    if (discovering())
        return;
    guarded([&] {
        if (transferEnd_) {
            closeRequested();
            return;
        }
        transfer_.asked = UserAsk::Cancel;
        httpClient_.disconnect();
        view_.setButtonEnabled(Button::OpenFolder, false);
        view_.setButtonEnabled(Button::RunSetup, false);
    });
}

void Wizard::retryAnnounced(const http::RetryNotice &notice)
{
    retry_ = notice;
}

// The wait before another attempt, on the services' clock: the time line
// counts the seconds down, and the window handles its pending events as
// while the network is waited for, so Cancel ends the wait at once.
void Wizard::waitBeforeRetry(std::chrono::milliseconds wait)
{
    using std::chrono::ceil;
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    const auto until = services_.clock() + wait;
    // The seconds shown start from the wait asked for; the jitter the
    // client added only makes its first second a little longer.
    const std::int64_t asked =
        std::max<std::int64_t>(1, ceil<seconds>(retry_ ? retry_->wait : wait).count());
    std::int64_t shown = 0;
    while (!stopAsked()) {
        const auto now = services_.clock();
        if (now >= until)
            break;
        if (retry_) {
            const std::int64_t left =
                std::clamp<std::int64_t>(ceil<seconds>(until - now).count(), 1, asked);
            if (left != shown) {
                shown = left;
                view_.setText(Text::TimeLeft, retryText(*retry_, left));
            }
        }
        view_.pumpWhileWaiting();
        const auto rest = until - services_.clock();
        if (stopAsked() || rest <= rest.zero())
            break;
        services_.pause(std::min<milliseconds>(http::WaitHookInterval, ceil<milliseconds>(rest)));
    }
    if (retry_ && !stopAsked())
        view_.setText(Text::TimeLeft, retryText(*retry_, 0));
}

// ---- Run Setup and Open Folder ----

void Wizard::launchSetupFile()
{
    const std::string &path = targetPath_;
    transfer_ = {Activity::CheckAndStart, UserAsk::Nothing};
    struct Done {
        TransferState &transfer;
        ~Done() { transfer.activity = Activity::Idle; }
    } done{transfer_};
    const std::string folder = addressing::folderOfPath(path, services_.pathRules);
    try {
        // Only a file whose signature holds is started. The file was made
        // by this program, readable and writable by its owner alone; where
        // the system could still let another account change it between the
        // check and the start (a folder others may write, on Windows), the
        // check holds it until the start.
        const launch::SignatureResult verdict = services_.signatureCheck->check(path);
        // The check takes no input: a close made while it ran is seen now,
        // and then nothing is started.
        view_.pumpWhileWaiting();
        if (transfer_.asked == UserAsk::Close)
            return;
        if (!verdict.ok) {
            const bool unreadable = verdict.verdict == authenticode::Verdict::CannotRead;
            note("signature refused: " + verdict.message +
                 (verdict.signer.empty() ? "" : " (publisher: " + verdict.signer + ")"));
            view_.showError(
                unreadable ? launch::launchFailureMessage(asUtf8(path))
                           : launch::refusalMessage(asUtf8(path), verdict.message, verdict.signer));
            finishRun(unreadable ? launch::RunResult::StartFailed
                                 : launch::RunResult::SignatureRefused);
            return;
        }
        note("signature verified: publisher " + verdict.signer);
        // Held since the check: a file that is no longer the one checked is
        // not started.
        if (verdict.held && !verdict.held->unchanged()) {
            note("the file changed after its check; not started");
            view_.showError(launch::launchFailureMessage(asUtf8(path)));
            finishRun(launch::RunResult::StartFailed);
            return;
        }
        if (options_.style == command_line::RunStyle::Quiet) {
            // Quiet: the setup runs with the arguments given, and the run
            // ends with its exit code.
            note("starting the setup file with " + std::to_string(options_.setupArguments.size()) +
                 " arguments, waiting for it to end");
            const launch::FinishedRun run =
                services_.shell->runToEnd(path, options_.setupArguments, folder);
            if (run.result != launch::ShellResult::Done) {
                view_.showError(launch::launchFailureMessage(asUtf8(path)));
                finishRun(launch::RunResult::StartFailed);
                return;
            }
            note("the setup file ended with exit code " + std::to_string(run.exitCode));
            setupExitCode_ = run.exitCode;
            finishRun(launch::RunResult::Done);
            return;
        }
        if (services_.shell->open(path, "", folder, launch::ShowCommand::Show) !=
            launch::ShellResult::Done) {
            note("the setup file could not be started");
            view_.showError(launch::launchFailureMessage(asUtf8(path)));
            finishRun(launch::RunResult::StartFailed);
            return;
        }
        note("the setup file was started");
        finishRun(launch::RunResult::Done);
    } catch (...) {
        view_.showError(launch::launchFailureMessage(asUtf8(path)));
        finishRun(launch::RunResult::StartFailed);
    }
}

// A layout: the file of a Run, into the folder given, verified and not
// started.
void Wizard::layOut()
{
    guarded([&] {
        mode_ = DownloadMode::Layout;
        const std::string fileName = downloadFileName();
        if (!addressing::isPlainFileName(fileName, services_.pathRules))
            throw std::runtime_error("The download address \"" + downloadAddress_ +
                                     "\" does not end in a file name that can be saved");
        const std::string &folder = options_.layoutFolder;
        prepareProgressPage(fileName);
        view_.setText(Text::SavingTo, asUtf8(folder));
        showRunningTransfer();
        const bool complete = downloadToFile([&] {
            services_.makeFolder(folder);
            return addressing::joinFolderAndName(folder, fileName, services_.pathRules);
        });
        if (complete && !stopAsked())
            verifyLayout();
    });
}

void Wizard::verifyLayout()
{
    const std::string &path = targetPath_;
    const launch::SignatureResult verdict = services_.signatureCheck->check(path);
    if (verdict.ok) {
        note("signature verified: publisher " + verdict.signer);
        note("laid out: " + path);
        finishRun(launch::RunResult::Done);
        return;
    }
    note("signature refused: " + verdict.message +
         (verdict.signer.empty() ? "" : " (publisher: " + verdict.signer + ")"));
    // A share that a whole site installs from keeps no file that failed
    // its check.
    if (!services_.removeFile || !services_.removeFile(path))
        note("the refused file could not be removed: " + path);
    view_.showError(launch::refusalMessage(asUtf8(path), verdict.message, verdict.signer));
    finishRun(launch::RunResult::SignatureRefused);
}

void Wizard::runSetupClicked()
{
    if (discovering())
        return;
    guarded([&] { launchSetupFile(); });
}

void Wizard::openFolderClicked()
{
    if (discovering())
        return;
    guarded([&] {
        std::string folder;
        try {
            folder = addressing::folderOfPath(targetPath_, services_.pathRules);
            if (services_.shell->explore(folder) != launch::ShellResult::Done)
                view_.showError(launch::openFailureMessage(asUtf8(folder)));
        } catch (...) {
            view_.showError(launch::openFailureMessage(asUtf8(folder)));
        }
    });
}

} // namespace tzl::wizard
