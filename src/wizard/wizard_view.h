// SPDX-License-Identifier: MIT
// What the wizard asks of the window that shows it. A view shows what it is
// told and reports what the user did; it decides nothing itself. Every text
// handed to it, and every path and proxy field it hands back, is UTF-8 (a
// path as the system named it may hold bytes that are not:
// WizardServices::textAsUtf8 makes it fit to show).
#pragma once

#include "routines/http/transport.h"
#include "routines/progress/progress.h"
#include "routines/proxy/proxy_settings.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tzl::wizard
{

enum class Page {
    Welcome,  // the greeting and Continue
    Choice,   // Run, Save or Cancel for the file found
    Progress, // the transfer and how it ended
    Proxy,    // the proxy settings
};

// The texts that change while the wizard runs, by what they say.
enum class Text {
    FileName,        // the name of the file found (Choice page)
    FromSite,        // the site the file comes from (Choice page)
    SavingHeading,   // "Saving:", later "Saved:" or "Not saved:"
    SavingFrom,      // "<file> from <site>"
    TimeLeftHeading, // "Estimated time left:", later "Downloaded:"
    TimeLeft,        // the time left and the sizes, later the totals
    SavingTo,        // the folder or file the download goes to
    TransferRate,    // the rate
    TransferState,   // how the transfer ended, beside its sign
};

// The Progress page's buttons that the wizard enables or names.
enum class Button {
    Progress,   // Cancel while the transfer runs, Close after it
    OpenFolder, // shows the folder of a saved file
    RunSetup,   // starts a saved file
};

// What the top of the Progress page shows.
enum class TransferLook {
    Ready,    // the sign of a transfer under way, nothing else changed
    Running,  // the moving clip over the sign of a transfer under way
    Complete, // the state text beside the sign of a file that arrived
    Stopped,  // the state text beside the sign of a transfer under way
};

// What the program's taskbar button shows of the download.
enum class TaskbarProgress {
    None,    // nothing: no download runs
    Normal,  // the share downloaded
    Paused,  // the share downloaded, waiting before another attempt
    Failed,  // the share downloaded, the download failed
    Unknown, // a download of no known length runs
};

class WizardView
{
public:
    virtual ~WizardView() = default;

    virtual void showPage(Page page) = 0;
    virtual void setCaption(const std::string &caption) = 0;
    virtual void setText(Text which, const std::string &text) = 0;
    virtual void setButtonEnabled(Button which, bool enabled) = 0;
    virtual void setButtonText(Button which, const std::string &text) = 0;
    // The File and Proxy menus.
    virtual void setMenusEnabled(bool enabled) = 0;
    virtual void setProgressBar(std::int64_t position, std::int64_t maximum) = 0;
    virtual void showTransferLook(TransferLook look) = 0;
    // The taskbar button's share of the download; a view without a taskbar
    // that shows progress ignores it.
    virtual void showTaskbarProgress(TaskbarProgress state, std::int64_t position,
                                     std::int64_t maximum)
    {
        (void)state;
        (void)position;
        (void)maximum;
    }

    // A plain box with one OK button.
    virtual void showMessage(const std::string &message) = 0;
    // A box with the error icon and one OK button, over the window.
    virtual void showError(const std::string &message) = 0;
    // The box for a failure that escaped a handler: its text is the
    // failure's own (UTF-8).
    virtual void showUnexpectedFailure(const std::string &systemText) = 0;
    // Asks where to save the file, proposing the name given; the chosen
    // path, or nothing when the user gave up.
    virtual std::optional<std::string> chooseSaveFile(const std::string &proposedName) = 0;

    // While the site is asked for the address: the window keeps painting
    // and answering the system, but takes no input from the user.
    virtual void setInputBlocked(bool blocked) = 0;
    // Runs the window's pending events while the network is waited for.
    virtual void pumpWhileWaiting() = 0;
    // Spends one slice of a wait for the connection answering the window's
    // events as they come (input, paint, screen readers), until the
    // connection is ready, the slice is over, or the wait is abandoned.
    // False: the view cannot, and the connection waits on its own, the
    // window answering between slices only.
    virtual bool answerWhileWaiting(const http::SocketWait &wait)
    {
        (void)wait;
        return false;
    }
    // Runs the window's pending events after the page changed.
    virtual void pumpAfterChange() = 0;
    // Puts what changed on the screen now, as something may block next.
    virtual void paintNow() = 0;
    // A tick every second, reported as Wizard::secondElapsed.
    virtual void setSecondTimerRunning(bool running) = 0;
    // Ends the program once no handler is running any more.
    virtual void endProgram() = 0;

    // How often the window can show a change.
    virtual std::chrono::nanoseconds frameInterval() const = 0;
    // The user's separators for numbers.
    virtual progress::NumberSeparators numberSeparators() const = 0;
    // The Proxy page as it stands.
    virtual proxy::ProxyPageFields proxyFields() const = 0;
};

} // namespace tzl::wizard
