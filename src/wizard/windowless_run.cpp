// SPDX-License-Identifier: MIT
#include "wizard/windowless_run.h"

#include "wizard/wizard.h"

#include <utility>

namespace tzl::wizard
{

namespace
{

// Shows nothing; its boxes are written out, and an interrupt is the close
// of the window it does not have.
class WindowlessView : public WizardView
{
public:
    // Only a reference to the hooks is kept, so they must outlive the view.
    explicit WindowlessView(const WindowlessHooks &hooks) : hooks_(hooks) {}

    // The wizard needs a view to be constructed, so the view learns of its wizard afterwards.
    // Until then interrupts are not looked at.
    void attach(Wizard &wizard) { wizard_ = &wizard; }

    void showPage(Page) override {}
    void setCaption(const std::string &) override {}
    void setText(Text, const std::string &) override {}
    void setButtonEnabled(Button, bool) override {}
    void setButtonText(Button, const std::string &) override {}
    void setMenusEnabled(bool) override {}
    void setProgressBar(std::int64_t, std::int64_t) override {}
    void showTransferLook(TransferLook) override {}
    void showMessage(const std::string &message) override { report(message); }
    void showError(const std::string &message) override { report(message); }
    void showUnexpectedFailure(const std::string &systemText) override { report(systemText); }
    // Reads to the wizard as a dismissed save dialog.
    std::optional<std::string> chooseSaveFile(const std::string &) override { return std::nullopt; }
    void setInputBlocked(bool) override {}
    // This and pumpAfterChange are the moments at which an interrupt is noticed.
    void pumpWhileWaiting() override { checkInterrupt(); }
    void pumpAfterChange() override { checkInterrupt(); }
    void paintNow() override {}
    void setSecondTimerRunning(bool) override {}
    void endProgram() override {}
    std::chrono::nanoseconds frameInterval() const override { return std::chrono::seconds(1); }
    progress::NumberSeparators numberSeparators() const override { return {}; }
    proxy::ProxyPageFields proxyFields() const override { return {}; }

private:
    void report(const std::string &text)
    {
        if (hooks_.report)
            hooks_.report(text);
    }
    void checkInterrupt()
    {
        if (!closed_ && wizard_ != nullptr && hooks_.interrupted && hooks_.interrupted()) {
            // Set before the call, so that a pump reached while the wizard is closing does not ask
            // for the close again.
            closed_ = true;
            wizard_->closeRequested();
        }
    }

    const WindowlessHooks &hooks_;
    Wizard *wizard_ = nullptr;
    bool closed_ = false;
};

} // namespace

int runWithoutWindow(WizardServices services, const RunOptions &options,
                     const WindowlessHooks &hooks)
{
    // Declared before the wizard, hence destroyed after it: the wizard uses the view to its end.
    WindowlessView view(hooks);
    Wizard wizard(view, std::move(services), options);
    view.attach(wizard);
    // Must come first: it picks the mirror that the download address is asked from. windowSettled
    // then carries out the whole run before it returns, so the exit code is final when read.
    wizard.windowShown();
    wizard.windowSettled();
    return wizard.exitCode();
}

} // namespace tzl::wizard
