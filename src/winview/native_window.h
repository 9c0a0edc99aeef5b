// SPDX-License-Identifier: MIT
// The main window with the Win32 API alone: the native view of the wizard.
// It lays out the four pages (Welcome, Choice, Progress, Proxy) as child
// panels at their 96-dpi places scaled for the monitor, keeps the focus and
// keyboard rules in its own message loop, and shows what the wizard tells
// it; every click goes to the wizard, which decides what happens next.
#pragma once

#include "winview/controls.h"
#include "winview/frame_pacer.h"
#include "winview/taskbar.h"
#include "wizard/form.h"
#include "wizard/run_options.h"
#include "wizard/wizard.h"
#include "wizard/wizard_view.h"

#include <windows.h>

#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tzl::winview
{

// The controls by role (the form's); each is also the control's id.
using Control = wizard::form::Control;

// The menu items' command ids.
enum MenuCommand : int {
    CloseCommand = 40001,
    ProxyConfigurationCommand = 40002,
};

// The fonts of the window, by the look they give.
using FontKind = wizard::form::Font;

// What the window takes from outside, so that tests can hand in their own:
// the wizard's services (the program's come from the composition) and the
// window's own.
struct NativeServices : wizard::WizardServices {
    // Asks where to save the file (the proposed name in UTF-8); empty: the
    // system's save dialog.
    std::function<std::optional<std::string>(const std::string &proposedName)> saveDialog;
    // Stands in for every box the window shows, the system's message boxes
    // and the window's own error box (its text, the MessageBoxW flags the
    // box would have: MB_ICONERROR for the error box); empty: the real ones.
    std::function<void(const std::wstring &text, UINT flags)> messageBox;
    // The clock of the frame pacer; empty: the steady clock.
    FramePacer::Clock frameClock;
    // The taskbar button of the window that owns the button; empty: the
    // system's, asked for once the taskbar announces the button. A stand-in
    // is made with the window.
    std::function<std::unique_ptr<TaskbarButton>(HWND button)> taskbarButton;
};

inline constexpr wchar_t ApplicationTitle[] = L"Zolvane Setup Download";

class NativeWindow final : private wizard::WizardView
{
public:
    // How the window is built: every page at once, or the Welcome page
    // before the window is shown and the other pages right after its first
    // paint (the program's way: the window is on the screen sooner).
    enum class Building { AllPages, WelcomePageFirst };
    // The options are the wizard's: how the run goes is its to decide.
    explicit NativeWindow(HINSTANCE instance, NativeServices services,
                          Building building = Building::AllPages, wizard::RunOptions options = {});
    ~NativeWindow() override;
    NativeWindow(const NativeWindow &) = delete;
    NativeWindow &operator=(const NativeWindow &) = delete;

    // Runs the show steps, then shows the window centred and activates it.
    void show(int showCommand = SW_SHOWNORMAL);
    // The main loop: until the end of the program was asked for and no
    // handler runs any more.
    int run();
    // Handles every message that waits, as the loop would; returns false
    // once the loop would end.
    bool processPendingMessages();

    HWND handle() const { return window_; }
    // The window of the application, titled with its title: it owns the
    // main window and the taskbar button, never shown on the screen.
    HWND applicationWindow() const { return application_; }
    // Whether the Choice, Progress and Proxy pages are built yet.
    bool otherPagesBuilt() const { return otherPagesBuilt_; }
    HWND control(Control which) const;
    HMENU menu() const { return menu_; }
    wizard::Page activePage() const { return active_; }
    bool endRequested() const { return endRequested_; }
    const SegmentedBar &progressBar() const { return bar_; }
    const FileCopyAnimation &fileCopyAnimation() const { return animation_; }
    HFONT font(FontKind kind) const;
    UINT dpi() const { return dpi_; }
    // The control's 96-dpi rectangle as laid out, relative to its parent.
    std::optional<RECT> designRect(Control which) const;

    wizard::Wizard &wizard() { return *wizard_; }
    // The view as the wizard sees it, for tests that play the wizard's part.
    wizard::WizardView &view() { return *this; }

private:
    struct Placed {
        HWND window;
        Control id;
        RECT design; // at 96 dpi; for a label, its room: its size follows its text
        FontKind font;
        bool fitsText;
        int wrapWidth;           // a word-wrapped label keeps this width
        mutable RECT placedAt{}; // where it was put last, in pixels
    };

    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK applicationProc(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT handleApplication(UINT message, WPARAM wParam, LPARAM lParam);
    void createApplicationWindow();
    // The taskbar button shows the state last asked for, once it is there.
    void showTaskbarState();
    bool dispatch(MSG &msg);
    // Handles the messages that wait, those that PeekMessage's filter lets
    // through.
    bool pump(UINT filter);
    bool handleKeys(const MSG &msg);
    bool isOurs(HWND window) const;

    void createFonts();
    void deleteFonts();
    HWND add(HWND parent, const wchar_t *cls, const std::wstring &text, DWORD style,
             const wizard::form::Entry &control, void *param = nullptr);
    // A control of the form, in its parent, with the view's own classes
    // and styles; placed by place().
    HWND makeControl(const wizard::form::Entry &control);
    PictureContent *pictureOf(Control id);
    void buildMenu();
    // The controls of one page, in the form's order.
    void buildPage(wizard::Page page);
    // Builds the Choice, Progress and Proxy pages unless they are; every
    // call that needs them comes here first.
    void buildOtherPages();
    void layOut();
    void place(const Placed &placed);
    void fitFrame(const RECT *suggested);
    Placed *placedOf(HWND window);
    // A label's new text: painted at once (a text held back until now), or
    // with the next frame.
    void showText(HWND label, const std::wstring &text, bool paintAtOnce);
    // The texts held back for the next frame, shown now.
    void showHeldTexts();

    HWND pageWindow(wizard::Page page) const;
    std::optional<wizard::Page> pageOf(HWND window) const;
    HWND firstTabStop(HWND container) const;
    void noteFocus(HWND now);
    void onCommand(int id, int code, HWND from);
    template <typename Handler> void report(Handler &&handler);
    HWND boxOwner() const;
    void showBox(const std::wstring &text, UINT flags, HWND owner);

    // What the wizard asks of the window.
    void showPage(wizard::Page page) override;
    void setCaption(const std::string &caption) override;
    void setText(wizard::Text which, const std::string &text) override;
    void setButtonEnabled(wizard::Button which, bool enabled) override;
    void setButtonText(wizard::Button which, const std::string &text) override;
    void setMenusEnabled(bool enabled) override;
    void setProgressBar(std::int64_t position, std::int64_t maximum) override;
    void showTransferLook(wizard::TransferLook look) override;
    void showTaskbarProgress(wizard::TaskbarProgress state, std::int64_t position,
                             std::int64_t maximum) override;
    void showMessage(const std::string &message) override;
    void showError(const std::string &message) override;
    void showUnexpectedFailure(const std::string &systemText) override;
    std::optional<std::string> chooseSaveFile(const std::string &proposedName) override;
    void setInputBlocked(bool blocked) override;
    void pumpWhileWaiting() override;
    bool answerWhileWaiting(const http::SocketWait &wait) override;
    void pumpAfterChange() override;
    void paintNow() override;
    void setSecondTimerRunning(bool running) override;
    void endProgram() override;
    std::chrono::nanoseconds frameInterval() const override;
    progress::NumberSeparators numberSeparators() const override;
    proxy::ProxyPageFields proxyFields() const override;

    HINSTANCE instance_;
    NativeServices services_;
    std::unique_ptr<wizard::Wizard> wizard_;
    HWND application_ = nullptr;
    HWND window_ = nullptr;
    HMENU menu_ = nullptr;
    UINT dpi_ = 96;
    HFONT fonts_[std::size(wizard::form::Faces)] = {};
    std::vector<Placed> placed_;
    std::wstring caption_; // the window's caption as last set
    // Texts set while a handler runs (a download sets them with every
    // block) wait for the next frame, each label holding only its latest:
    // every text handed to a control costs a trip to the window system.
    struct HeldText {
        HWND label;
        std::wstring text;
    };
    std::vector<HeldText> heldTexts_;
    bool otherPagesBuilt_ = false;
    // Texts set for labels of pages not built yet.
    std::vector<std::pair<Control, std::wstring>> textsForLater_;
    HWND pages_[4] = {};
    wizard::Page active_ = wizard::Page::Welcome;

    FramePacer pacer_;
    SegmentedBar bar_;
    FileCopyAnimation animation_;
    PictureContent fileTypePicture_;
    PictureContent programPicture_;
    PictureContent downloadingPicture_;
    PictureContent completePicture_;

    // The control that had the focus last, and the page it lies on: a page
    // is entered when the focus comes from outside it.
    HWND lastFocus_ = nullptr;
    std::optional<wizard::Page> focusPage_;
    // The control that gets the focus when the window is next activated.
    HWND focusOnActivation_ = nullptr;

    // The last time the queue was read after a change.
    static constexpr std::chrono::milliseconds PumpSpacing{2};
    std::chrono::steady_clock::time_point lastPumpAfterChange_{};
    bool pumpedAfterChange_ = false;

    bool inputBlocked_ = false;
    bool secondTimerRunning_ = false;
    int depth_ = 0;
    bool endRequested_ = false;
    bool quitPosted_ = false;
    bool loopEnded_ = false;
    bool shown_ = false;
    // The main window was hidden as the application window was minimised.
    bool hiddenWithApplication_ = false;

    // The taskbar button, once there is one, and what it shows: the state
    // and the share in thousandths (a download reports every block, the
    // button shows far fewer steps; each call is a trip to the taskbar).
    std::unique_ptr<TaskbarButton> taskbar_;
    TBPFLAG taskbarState_ = TBPF_NOPROGRESS;
    std::int64_t taskbarShare_ = -1;
    std::int64_t taskbarPosition_ = 0;
    std::int64_t taskbarMaximum_ = 0;
    // What the button was told last; a new button shows nothing.
    TBPFLAG shownTaskbarState_ = TBPF_NOPROGRESS;
};

// The program: the native window over the wizard, run as the options say,
// until the end of the program; returns the wizard's exit code. Once the
// window is on the screen, `shown` is told its handle (empty: nothing).
int runNativeProgram(HINSTANCE instance, const NativeServices &services,
                     const wizard::RunOptions &options = {},
                     const std::function<void(HWND window)> &shown = {});

} // namespace tzl::winview
