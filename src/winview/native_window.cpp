// SPDX-License-Identifier: MIT
#include "winview/native_window.h"

#include "routines/failure_text.h"
#include "winview/error_box.h"
#include "winview/text.h"

#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

namespace tzl::winview
{

using wizard::Button;
using wizard::Page;
using wizard::Text;
using wizard::TransferLook;

namespace
{

constexpr wchar_t WindowClass[] = L"TzlDownloadWindow";
constexpr wchar_t ApplicationClass[] = L"TzlApplicationWindow";
constexpr int ClientWidth = 402;
constexpr int ClientHeight = 228;
constexpr UINT_PTR SecondTimer = 1;
constexpr DWORD WindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD ChildStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;
const COLORREF DividerGrey = RGB(160, 160, 164);

bool isUserInput(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
           (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= WM_NCMBUTTONDBLCLK) ||
           (message >= WM_NCXBUTTONDOWN && message <= WM_NCXBUTTONDBLCLK);
}

// The user's way to close the window: the close box, Alt+F4. It passes
// where other input is dropped, as a close is always obeyed.
bool isCloseRequest(const MSG &msg)
{
    const bool onCloseBox =
        msg.message >= WM_NCMOUSEMOVE && msg.message <= WM_NCMBUTTONDBLCLK && msg.wParam == HTCLOSE;
    const bool altF4 =
        (msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP) && msg.wParam == VK_F4;
    return onCloseBox || altF4;
}

bool isPushButton(HWND window)
{
    wchar_t cls[16] = {};
    if (window == nullptr || GetClassNameW(window, cls, 16) == 0 || lstrcmpiW(cls, L"Button") != 0)
        return false;
    const auto type = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

bool isEdit(HWND window)
{
    wchar_t cls[16] = {};
    return window != nullptr && GetClassNameW(window, cls, 16) != 0 && lstrcmpiW(cls, L"Edit") == 0;
}

// The window's size for its client area on a screen of the given density.
SIZE frameSize(UINT dpi, DWORD style, bool menu)
{
    return outerSize({scaled(ClientWidth, dpi), scaled(ClientHeight, dpi)}, style, 0, menu, dpi);
}

} // namespace

NativeWindow::NativeWindow(HINSTANCE instance, NativeServices services, Building building,
                           wizard::RunOptions options)
    : instance_(instance), services_(std::move(services)), pacer_(services_.frameClock)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&controls);
    registerControlClasses(instance_);
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = windowProc;
    cls.hInstance = instance_;
    cls.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    cls.lpszClassName = WindowClass;
    RegisterClassExW(&cls);

    // A new window begins a new run. The wizard only shows what it is asked
    // to once the window is built.
    wizard::WizardView &view = *this;
    wizard_ = std::make_unique<wizard::Wizard>(view, services_, std::move(options));

    createApplicationWindow();
    buildMenu();
    CreateWindowExW(0, WindowClass, L"File Download - Zolvane", WindowStyle, CW_USEDEFAULT,
                    CW_USEDEFAULT, 0, 0, application_, menu_, instance_, this);
    if (window_ == nullptr)
        throw std::runtime_error("The main window could not be created");
    if (services_.taskbarButton)
        taskbar_ = services_.taskbarButton(application_);
    dpi_ = dpiOf(window_);
    pacer_.attach(window_);
    createFonts();
    SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font(FontKind::Window)), FALSE);

    // The pages in the page control's order; the Welcome page is the last.
    for (const wizard::form::Entry &page : wizard::form::controls())
        if (page.kind == wizard::form::Kind::Page)
            pages_[static_cast<int>(page.page)] = makeControl(page);
    for (HWND page : pages_)
        ShowWindow(page, SW_HIDE);
    buildPage(Page::Welcome);
    for (const Placed &p : placed_)
        place(p);
    if (building == Building::AllPages)
        buildOtherPages();
    ShowWindow(pageWindow(Page::Welcome), SW_SHOW);
    fitFrame(nullptr);
}

void NativeWindow::buildOtherPages()
{
    if (otherPagesBuilt_)
        return;
    otherPagesBuilt_ = true;
    const std::size_t first = placed_.size();
    buildPage(Page::Choice);
    buildPage(Page::Progress);
    buildPage(Page::Proxy);
    for (std::size_t i = first; i < placed_.size(); ++i)
        place(placed_[i]);
    std::vector<std::pair<Control, std::wstring>> texts;
    texts.swap(textsForLater_);
    for (const auto &[id, text] : texts)
        if (HWND shown = control(id))
            showText(shown, text, false);
}

NativeWindow::~NativeWindow()
{
    wizard_.reset();
    if (window_ != nullptr) {
        KillTimer(window_, SecondTimer);
        animation_.setActive(false);
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (application_ != nullptr) {
        SetWindowLongPtrW(application_, GWLP_USERDATA, 0);
        DestroyWindow(application_);
    }
    deleteFonts();
}

// The taskbar button shows the text of the window it belongs to, and the
// main window's caption changes with each page and with every percent of a
// download ("37% of tarnwick.exe Completed"). The button gets a text of its
// own from a window of its own: this top-level window, titled with the
// application's title, owns the main window, so the button (and the entry
// in Alt+Tab) are its, and the owned main window has none. It has no size
// and stands off every screen: "visible" to the taskbar, seen nowhere (wine
// maps no window that lies wholly off the screen into X either).
//  - Activation: the taskbar button and Alt+Tab switch to the window that
//    was last active among those it owns (the main window, or a box open
//    over it); when it is activated itself, it hands the activation on.
//  - Minimise: it is what is minimised (its taskbar button, its window
//    menu, a minimise of the main window forwarded to it), and the main
//    window is hidden with it and shown again when it is restored.
//  - Close (the button's window menu): forwarded to the main window, as its
//    close box.
// The other ways were worse: a caption that stays the application title
// loses the page and the progress the wizard shows there, and a window
// text answered differently to WM_GETTEXT is not what the taskbar reads.
void NativeWindow::createApplicationWindow()
{
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = applicationProc;
    cls.hInstance = instance_;
    cls.hIcon = LoadIconW(instance_, MAKEINTRESOURCEW(1));
    cls.lpszClassName = ApplicationClass;
    RegisterClassExW(&cls);
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN) - 32000;
    const int top = GetSystemMetrics(SM_YVIRTUALSCREEN) - 32000;
    CreateWindowExW(0, ApplicationClass, ApplicationTitle, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX,
                    left, top, 0, 0, nullptr, nullptr, instance_, this);
    if (application_ == nullptr)
        throw std::runtime_error("The application window could not be created");
}

// ---- Building ----

void NativeWindow::createFonts()
{
    for (size_t i = 0; i < std::size(fonts_); ++i) {
        const wizard::form::Face &face = wizard::form::Faces[i];
        fonts_[i] = createFont(fromUtf8(face.family).c_str(), face.pixels, face.bold, dpi_);
    }
}

void NativeWindow::deleteFonts()
{
    for (HFONT &f : fonts_) {
        if (f != nullptr)
            DeleteObject(f);
        f = nullptr;
    }
}

HFONT NativeWindow::font(FontKind kind) const
{
    return fonts_[static_cast<int>(kind)];
}

HWND NativeWindow::add(HWND parent, const wchar_t *cls, const std::wstring &text, DWORD style,
                       const wizard::form::Entry &control, void *param)
{
    HWND child = CreateWindowExW(0, cls, text.c_str(), ChildStyle | style, 0, 0, 0, 0, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(control.id)),
                                 instance_, param);
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font(control.font)), FALSE);
    const wizard::form::Rect &r = control.rect;
    const bool fitsText = control.kind == wizard::form::Kind::Label ||
                          control.kind == wizard::form::Kind::WrappedLabel;
    placed_.push_back({child, control.id, RECT{r.left, r.top, r.right(), r.bottom()}, control.font,
                       fitsText, control.kind == wizard::form::Kind::WrappedLabel ? r.width : 0});
    return child;
}

HWND NativeWindow::makeControl(const wizard::form::Entry &control)
{
    using wizard::form::Kind;
    HWND parent = control.parent == Control::Window ? window_ : this->control(control.parent);
    const std::wstring text = fromUtf8(wizard::form::initialText(control, *wizard_));
    // A picture and the bar are named by their window text.
    const std::wstring name = fromUtf8(wizard::form::accessibleName(control));
    switch (control.kind) {
    case Kind::Page:
    case Kind::Panel:
    case Kind::Line: {
        HWND panel =
            add(parent, PanelClass, L"", WS_CLIPCHILDREN, control,
                control.kind == Kind::Line ? const_cast<COLORREF *>(&DividerGrey) : nullptr);
        // The dialog keys walk into a panel's controls.
        SetWindowLongPtrW(panel, GWL_EXSTYLE,
                          GetWindowLongPtrW(panel, GWL_EXSTYLE) | WS_EX_CONTROLPARENT);
        return panel;
    }
    case Kind::Label:
        return add(parent, WC_STATICW, text, SS_NOPREFIX | SS_LEFTNOWORDWRAP, control);
    case Kind::WrappedLabel:
        return add(parent, WC_STATICW, text, SS_NOPREFIX | SS_LEFT, control);
    case Kind::Button:
        return add(parent, WC_BUTTONW, text, WS_TABSTOP | BS_PUSHBUTTON | BS_NOTIFY, control);
    case Kind::CheckBox:
        return add(parent, WC_BUTTONW, text, WS_TABSTOP | BS_AUTOCHECKBOX | BS_NOTIFY | BS_TOP,
                   control);
    case Kind::Edit:
    case Kind::PasswordEdit: {
        HWND edit = add(parent, WC_EDITW, L"", WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT, control);
        makeFlatEdit(edit);
        if (control.kind == Kind::PasswordEdit)
            SendMessageW(edit, EM_SETPASSWORDCHAR, wizard::form::PasswordMask, 0);
        return edit;
    }
    case Kind::Picture:
        return add(parent, PictureClass, name, 0, control, pictureOf(control.id));
    case Kind::Animation:
        animation_.setClip(
            [instance = instance_] { return loadPngResource(instance, L"FILECOPY"); }, 60);
        return add(parent, AnimationClass, L"", 0, control, &animation_);
    case Kind::ProgressBar:
        bar_.width96 = control.rect.width;
        return add(parent, BarClass, name, 0, control, &bar_);
    }
    return nullptr;
}

PictureContent *NativeWindow::pictureOf(Control id)
{
    switch (id) {
    case Control::FileTypeIcon:
        fileTypePicture_.iconResource = L"RECYCLE";
        return &fileTypePicture_;
    case Control::ProgramIcon:
        programPicture_.iconResource = MAKEINTRESOURCEW(1);
        return &programPicture_;
    case Control::CompleteSign:
        completePicture_.image = loadBitmapResource(instance_, L"DONE");
        makeTransparentFromBottomLeft(completePicture_.image);
        return &completePicture_;
    case Control::DownloadingSign:
        downloadingPicture_.image = loadBitmapResource(instance_, L"GLOBE");
        makeTransparentFromBottomLeft(downloadingPicture_.image);
        return &downloadingPicture_;
    default:
        return nullptr;
    }
}

void NativeWindow::buildMenu()
{
    // Each caption gets an access key on its first letter; no item has a
    // shortcut key.
    menu_ = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenuW(file, MF_STRING, CloseCommand, L"&Close");
    HMENU proxy = CreatePopupMenu();
    AppendMenuW(proxy, MF_STRING, ProxyConfigurationCommand, L"&Configuration");
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(file), L"&File");
    AppendMenuW(menu_, MF_POPUP, reinterpret_cast<UINT_PTR>(proxy), L"&Proxy");
}

void NativeWindow::buildPage(Page page)
{
    // In the form's order, which is the tab order and, where two overlap,
    // the order from the top of the stack down.
    for (const wizard::form::Entry &control : wizard::form::controls())
        if (control.page == page && control.kind != wizard::form::Kind::Page)
            makeControl(control);
}

// ---- Layout ----

void NativeWindow::place(const Placed &p)
{
    const RECT &d = p.design;
    int width = scaled(d.right - d.left, dpi_);
    int height = scaled(d.bottom - d.top, dpi_);
    if (p.fitsText) {
        // A label takes the size of its text in its font.
        const std::wstring text = windowText(p.window);
        HDC dc = GetDC(p.window);
        HGDIOBJ old = SelectObject(dc, font(p.font));
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        if (p.wrapWidth > 0) {
            width = scaled(p.wrapWidth, dpi_);
            RECT r{0, 0, width, 0};
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                      DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
            height = r.bottom - r.top;
        } else {
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            width = extent.cx;
            height = metrics.tmHeight; // an empty text keeps the height of a line
        }
        SelectObject(dc, old);
        ReleaseDC(p.window, dc);
    }
    // During a download a label's text changes with nearly every block
    // while its size seldom does; a move is a trip to the system.
    const RECT at{scaled(d.left, dpi_), scaled(d.top, dpi_), scaled(d.left, dpi_) + width,
                  scaled(d.top, dpi_) + height};
    if (EqualRect(&at, &p.placedAt))
        return;
    p.placedAt = at;
    SetWindowPos(p.window, nullptr, at.left, at.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void NativeWindow::layOut()
{
    for (const Placed &p : placed_) {
        SendMessageW(p.window, WM_SETFONT, reinterpret_cast<WPARAM>(font(p.font)), FALSE);
        place(p);
    }
    InvalidateRect(window_, nullptr, TRUE);
}

void NativeWindow::fitFrame(const RECT *suggested)
{
    SIZE size = frameSize(dpi_, WindowStyle, true);
    SetWindowPos(window_, nullptr, 0, 0, size.cx, size.cy,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A menu bar that wraps onto two lines takes more height than reckoned.
    RECT client;
    GetClientRect(window_, &client);
    size.cy += scaled(ClientHeight, dpi_) - (client.bottom - client.top);
    int left = 0;
    int top = 0;
    if (suggested != nullptr) {
        left = suggested->left;
        top = suggested->top;
    } else {
        // Centred on the work area of its monitor.
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTOPRIMARY), &monitor);
        const RECT &work = monitor.rcWork;
        left = work.left + ((work.right - work.left) - size.cx) / 2;
        top = work.top + ((work.bottom - work.top) - size.cy) / 2;
    }
    SetWindowPos(window_, nullptr, left, top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

NativeWindow::Placed *NativeWindow::placedOf(HWND window)
{
    for (Placed &p : placed_)
        if (p.window == window)
            return &p;
    return nullptr;
}

HWND NativeWindow::control(Control which) const
{
    for (const Placed &p : placed_)
        if (p.id == which)
            return p.window;
    return nullptr;
}

std::optional<RECT> NativeWindow::designRect(Control which) const
{
    for (const Placed &p : placed_)
        if (p.id == which)
            return p.design;
    return std::nullopt;
}

// ---- Pages and focus ----

HWND NativeWindow::pageWindow(Page page) const
{
    return pages_[static_cast<int>(page)];
}

std::optional<Page> NativeWindow::pageOf(HWND window) const
{
    for (HWND w = window; w != nullptr && w != window_; w = GetParent(w)) {
        for (int i = 0; i < 4; ++i)
            if (pages_[i] == w)
                return static_cast<Page>(i);
    }
    return std::nullopt;
}

HWND NativeWindow::firstTabStop(HWND container) const
{
    // The first visible, enabled tab stop in the tab order (the order of
    // creation), looking into panels.
    for (HWND child = GetWindow(container, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE));
        if ((style & (WS_VISIBLE | WS_DISABLED)) != WS_VISIBLE)
            continue;
        if (style & WS_TABSTOP)
            return child;
        const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_EXSTYLE));
        if (exStyle & WS_EX_CONTROLPARENT) {
            if (HWND inner = firstTabStop(child))
                return inner;
        }
    }
    return nullptr;
}

void NativeWindow::noteFocus(HWND now)
{
    lastFocus_ = now;
    refreshFlatEdits(window_);
    const std::optional<Page> entered = pageOf(now);
    if (entered && entered != focusPage_) {
        focusPage_ = entered;
        report([this, page = *entered] { wizard_->pageEntered(page); });
    }
}

void NativeWindow::showPage(Page page)
{
    if (page != Page::Welcome)
        buildOtherPages();
    showHeldTexts();
    if (page == active_)
        return;
    HWND oldPage = pageWindow(active_);
    HWND newPage = pageWindow(page);
    HWND focus = GetFocus();
    const bool focusHere = focus != nullptr && (focus == oldPage || IsChild(oldPage, focus));
    // 1. The focus is drawn up from a control of the current page to the page.
    if (focusHere && focus != oldPage)
        SetFocus(oldPage);
    // 2. The new page comes to the front.
    SetWindowPos(newPage, HWND_TOP, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // 3. The focus goes over; the new page is entered here.
    if (focusHere && GetFocus() == oldPage)
        SetFocus(newPage);
    // 4. The old page goes.
    ShowWindow(oldPage, SW_HIDE);
    active_ = page;
    // 5. On to the page's first tab stop.
    if (focusHere && GetFocus() == newPage) {
        if (HWND first = firstTabStop(newPage))
            SetFocus(first);
    }
    // An inactive window only records where the focus goes when it is
    // activated again.
    if (!focusHere && focusOnActivation_ != nullptr &&
        (focusOnActivation_ == oldPage || IsChild(oldPage, focusOnActivation_))) {
        HWND first = firstTabStop(newPage);
        focusOnActivation_ = first != nullptr ? first : newPage;
    }
}

// ---- Messages ----

LRESULT CALLBACK NativeWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        auto *self = static_cast<NativeWindow *>(create->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto *self = reinterpret_cast<NativeWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        return self->handle(message, wParam, lParam);
    } catch (...) {
        // Nothing leaves a window procedure; the handlers are guarded.
        return 0;
    }
}

LRESULT NativeWindow::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        onCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
        return 0;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_CTLCOLOREDIT: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        const bool lit = flatEditLit(reinterpret_cast<HWND>(lParam));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, lit ? RGB(255, 255, 255) : GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<LRESULT>(lit ? GetStockObject(WHITE_BRUSH)
                                             : GetSysColorBrush(COLOR_BTNFACE));
    }
    case BuildPagesMessage:
        buildOtherPages();
        return 0;
    case SettledMessage:
        report([this] { wizard_->windowSettled(); });
        return 0;
    case WM_SYSCOMMAND:
        // The window of the taskbar button is what is minimised.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            ShowWindow(application_, SW_MINIMIZE);
            return 0;
        }
        break;
    case PanelFocusMessage:
        noteFocus(reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_NEXTDLGCTL: {
        // The dialog keys' way of moving the focus.
        HWND next = lParam != 0 ? reinterpret_cast<HWND>(wParam)
                                : GetNextDlgTabItem(window_, GetFocus(), wParam != 0);
        if (next != nullptr)
            SetFocus(next);
        return 0;
    }
    case WM_TIMER:
        if (wParam == SecondTimer)
            report([this] { wizard_->secondElapsed(); });
        return 0;
    case WM_CLOSE:
        // The window stays: the end of the program takes effect once no
        // handler runs.
        report([this] { wizard_->closeRequested(); });
        return 0;
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            HWND focus = GetFocus();
            if (focus != nullptr && IsChild(window_, focus))
                focusOnActivation_ = focus;
        } else {
            // Back to the control that had the focus; the first time, to
            // the first tab stop of the whole window.
            HWND target = focusOnActivation_;
            if (target == nullptr || !IsWindowVisible(target) || !IsWindowEnabled(target))
                target = firstTabStop(window_);
            if (target != nullptr)
                SetFocus(target);
        }
        return 0;
    case WM_MOVE:
        pacer_.windowMoved();
        break;
    case WM_DISPLAYCHANGE:
        pacer_.displayChanged();
        break;
    case WM_DPICHANGED: {
        dpi_ = HIWORD(wParam);
        deleteFonts();
        createFonts();
        layOut();
        fitFrame(reinterpret_cast<const RECT *>(lParam));
        return 0;
    }
    case WM_GETDLGCODE:
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK NativeWindow::applicationProc(HWND window, UINT message, WPARAM wParam,
                                               LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
        auto *self = static_cast<NativeWindow *>(create->lpCreateParams);
        self->application_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto *self = reinterpret_cast<NativeWindow *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr || self->window_ == nullptr)
        return DefWindowProcW(window, message, wParam, lParam);
    try {
        return self->handleApplication(message, wParam, lParam);
    } catch (...) {
        return 0;
    }
}

LRESULT NativeWindow::handleApplication(UINT message, WPARAM wParam, LPARAM lParam)
{
    // The taskbar announces each button it makes (again after the shell
    // restarts); only then does it take the button's progress.
    static const UINT taskbarButtonCreated = RegisterWindowMessageW(L"TaskbarButtonCreated");
    if (message == taskbarButtonCreated && taskbarButtonCreated != 0) {
        if (!services_.taskbarButton) {
            taskbar_ = systemTaskbarButton(application_);
            shownTaskbarState_ = TBPF_NOPROGRESS;
            showTaskbarState();
        }
        return 0;
    }
    switch (message) {
    case WM_SETFOCUS:
        // Activated itself (Alt+Tab, its button): on to the window it owns
        // that was active last, once the activation has settled.
        PostMessageW(application_, ActivateOwnedMessage, 0, 0);
        return 0;
    case ActivateOwnedMessage: {
        if (GetFocus() != application_ || IsIconic(application_))
            return 0;
        HWND target = GetLastActivePopup(application_);
        if (target == application_ || !IsWindowVisible(target) || !IsWindowEnabled(target))
            target = window_;
        if (IsWindowVisible(target))
            SetActiveWindow(target);
        return 0;
    }
    case WM_CLOSE:
        SendMessageW(window_, WM_CLOSE, 0, 0);
        return 0;
    case WM_SIZE:
        // Windows hides the windows a window owns while it is minimised;
        // wine does not, so the window does it itself, alike on both.
        if (wParam == SIZE_MINIMIZED && IsWindowVisible(window_)) {
            hiddenWithApplication_ = true;
            ShowWindow(window_, SW_HIDE);
        } else if (wParam != SIZE_MINIMIZED && hiddenWithApplication_) {
            hiddenWithApplication_ = false;
            ShowWindow(window_, SW_SHOWNA);
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(application_, message, wParam, lParam);
}

void NativeWindow::onCommand(int id, int code, HWND from)
{
    if (from == nullptr) {
        // The menu's items.
        if (id == CloseCommand)
            report([this] { wizard_->closeRequested(); });
        else if (id == ProxyConfigurationCommand)
            report([this] { wizard_->proxyPageRequested(); });
        return;
    }
    if (isEdit(from)) {
        if (code == EN_SETFOCUS)
            noteFocus(from);
        else if (code == EN_KILLFOCUS)
            refreshFlatEdits(window_);
        return;
    }
    if (code == BN_SETFOCUS) {
        noteFocus(from);
        return;
    }
    if (code != BN_CLICKED)
        return;
    using wizard::Wizard;
    void (Wizard::*handler)() = nullptr;
    switch (static_cast<Control>(id)) {
    case Control::ContinueButton:
        handler = &Wizard::continueClicked;
        break;
    case Control::RunButton:
        handler = &Wizard::runClicked;
        break;
    case Control::SaveButton:
        handler = &Wizard::saveClicked;
        break;
    case Control::ChoiceCancelButton:
        handler = &Wizard::choiceCancelClicked;
        break;
    case Control::ProgressButton:
        handler = &Wizard::progressButtonClicked;
        break;
    case Control::OpenFolderButton:
        handler = &Wizard::openFolderClicked;
        break;
    case Control::RunSetupButton:
        handler = &Wizard::runSetupClicked;
        break;
    case Control::ProxyContinueButton:
        handler = &Wizard::proxyContinueClicked;
        break;
    case Control::CloseWhenDoneCheckBox: {
        const bool checked = SendMessageW(from, BM_GETCHECK, 0, 0) == BST_CHECKED;
        report([this, checked] { wizard_->autoCloseToggled(checked); });
        return;
    }
    default:
        return;
    }
    report([this, handler] { (wizard_.get()->*handler)(); });
}

template <typename Handler> void NativeWindow::report(Handler &&handler)
{
    ++depth_;
    try {
        handler();
    } catch (const std::exception &failure) {
        showUnexpectedFailure(failure.what());
    } catch (...) {
        showUnexpectedFailure("Unknown failure");
    }
    --depth_;
    if (depth_ == 0)
        showHeldTexts();
}

bool NativeWindow::isOurs(HWND window) const
{
    return window != nullptr && (window == window_ || IsChild(window_, window));
}

bool NativeWindow::handleKeys(const MSG &msg)
{
    const bool keyDown = msg.message == WM_KEYDOWN;
    const bool keyMessage = keyDown || msg.message == WM_KEYUP || msg.message == WM_CHAR;
    if (!keyMessage)
        return false;
    const auto key = static_cast<UINT>(msg.wParam);
    const bool isChar = msg.message == WM_CHAR;
    // Escape does nothing anywhere.
    if ((!isChar && key == VK_ESCAPE) || (isChar && key == 27))
        return true;
    // Enter presses the focused button and nothing else.
    if ((!isChar && key == VK_RETURN) || (isChar && key == L'\r')) {
        HWND focus = GetFocus();
        if (keyDown && isPushButton(focus))
            SendMessageW(focus, BM_CLICK, 0, 0);
        return true;
    }
    if ((!isChar && key == VK_TAB) || (isChar && key == L'\t')) {
        // Ctrl+Tab would switch pages; no page has a tab, so it does nothing.
        if (GetKeyState(VK_CONTROL) < 0)
            return true;
        if (keyDown) {
            HWND next = GetNextDlgTabItem(window_, GetFocus(), GetKeyState(VK_SHIFT) < 0);
            if (next != nullptr) {
                SetFocus(next);
                if (isEdit(next))
                    SendMessageW(next, EM_SETSEL, 0, -1);
            }
        }
        return true;
    }
    return false;
}

bool NativeWindow::dispatch(MSG &msg)
{
    if (isOurs(msg.hwnd)) {
        if (inputBlocked_ && isUserInput(msg.message) && !isCloseRequest(msg))
            return true;
        if (handleKeys(msg))
            return true;
        // Access keys of the controls, arrows and Space; not for a control
        // whose page went meanwhile (wine's dialog keys can loop there).
        if (IsWindowVisible(msg.hwnd) && IsDialogMessageW(window_, &msg))
            return true;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

bool NativeWindow::processPendingMessages()
{
    return pump(0);
}

bool NativeWindow::pump(UINT filter)
{
    if (loopEnded_)
        return false;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE | filter)) {
        if (msg.message == WM_QUIT) {
            if (depth_ > 0) {
                // For the loop outside the handler that runs.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return true;
            }
            loopEnded_ = true;
            return false;
        }
        dispatch(msg);
    }
    return true;
}

int NativeWindow::run()
{
    MSG msg;
    while (!loopEnded_ && GetMessageW(&msg, nullptr, 0, 0) > 0)
        dispatch(msg);
    loopEnded_ = true;
    return 0;
}

void NativeWindow::show(int showCommand)
{
    // Whatever the shell shows for a request belongs to the window.
    if (const auto &shell = wizard_->services().shell)
        shell->setOwnerWindow(window_);
    // The show steps run before the window becomes visible.
    if (!shown_) {
        shown_ = true;
        report([this] { wizard_->windowShown(); });
    }
    // The window of the taskbar button first, without the activation.
    ShowWindow(application_, SW_SHOWNA);
    ShowWindow(window_, showCommand);
    SetForegroundWindow(window_);
    // Painted now, the controls too (their own paint would wait behind
    // every posted message).
    RedrawWindow(window_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Before any input: a posted message comes before the input queue.
    if (!otherPagesBuilt_)
        PostMessageW(window_, BuildPagesMessage, 0, 0);
    PostMessageW(window_, SettledMessage, 0, 0);
}

// ---- What the wizard asks of the window ----

void NativeWindow::setCaption(const std::string &caption)
{
    // Set with every block of a download, changed with every percent.
    std::wstring wide = fromUtf8(caption);
    if (wide == caption_)
        return;
    caption_ = std::move(wide);
    SetWindowTextW(window_, caption_.c_str());
}

void NativeWindow::setText(Text which, const std::string &text)
{
    Control id = Control::FileNameLabel;
    switch (which) {
    case Text::FileName:
        id = Control::FileNameLabel;
        break;
    case Text::FromSite:
        id = Control::FromSiteLabel;
        break;
    case Text::SavingHeading:
        id = Control::SavingHeadingLabel;
        break;
    case Text::SavingFrom:
        id = Control::SavingFromLabel;
        break;
    case Text::TimeLeftHeading:
        id = Control::TimeLeftHeadingLabel;
        break;
    case Text::TimeLeft:
        id = Control::TimeLeftLabel;
        break;
    case Text::SavingTo:
        id = Control::SavingToLabel;
        break;
    case Text::TransferRate:
        id = Control::TransferRateLabel;
        break;
    case Text::TransferState:
        id = Control::TransferStateLabel;
        break;
    }
    HWND shown = control(id);
    std::wstring wide = fromUtf8(text);
    if (shown == nullptr) {
        if (!otherPagesBuilt_)
            textsForLater_.emplace_back(id, std::move(wide));
        return;
    }
    const auto held = std::find_if(heldTexts_.begin(), heldTexts_.end(),
                                   [shown](const HeldText &h) { return h.label == shown; });
    if (held != heldTexts_.end()) {
        held->text = std::move(wide);
        return;
    }
    if (windowText(shown) == wide)
        return;
    if (depth_ > 0 && shown_) {
        heldTexts_.push_back({shown, std::move(wide)});
        return;
    }
    showText(shown, wide, false);
}

void NativeWindow::showText(HWND shown, const std::wstring &wide, bool paintAtOnce)
{
    // A static control paints a new text at once: right for a text held
    // back until now; another is painted with the next frame. (Redraw off
    // hides a control from the system, which shows it again with redraw
    // on: only for one that is shown.) A screen reader hears of the new
    // name either way.
    const bool shownNow = !paintAtOnce && (GetWindowLongPtrW(shown, GWL_STYLE) & WS_VISIBLE) != 0;
    if (shownNow)
        SendMessageW(shown, WM_SETREDRAW, FALSE, 0);
    SetWindowTextW(shown, wide.c_str());
    if (shownNow) {
        SendMessageW(shown, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(shown, nullptr, TRUE);
    }
    NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, shown, OBJID_WINDOW, CHILDID_SELF);
    if (const Placed *p = placedOf(shown))
        place(*p);
}

void NativeWindow::showHeldTexts()
{
    std::vector<HeldText> held;
    held.swap(heldTexts_);
    for (const HeldText &h : held)
        if (windowText(h.label) != h.text)
            showText(h.label, h.text, true);
}

static Control buttonControl(Button which)
{
    switch (which) {
    case Button::Progress:
        return Control::ProgressButton;
    case Button::OpenFolder:
        return Control::OpenFolderButton;
    case Button::RunSetup:
        return Control::RunSetupButton;
    }
    return Control::ProgressButton;
}

void NativeWindow::setButtonEnabled(Button which, bool enabled)
{
    buildOtherPages();
    HWND shown = control(buttonControl(which));
    // A control that loses its use hands the focus on first.
    if (!enabled && GetFocus() == shown) {
        HWND next = GetNextDlgTabItem(window_, shown, FALSE);
        if (next != nullptr && next != shown)
            SetFocus(next);
    }
    EnableWindow(shown, enabled);
}

void NativeWindow::setButtonText(Button which, const std::string &text)
{
    buildOtherPages();
    SetWindowTextW(control(buttonControl(which)), fromUtf8(text).c_str());
}

void NativeWindow::setMenusEnabled(bool enabled)
{
    const UINT flags = MF_BYPOSITION | (enabled ? MF_ENABLED : MF_GRAYED);
    EnableMenuItem(menu_, 0, flags);
    EnableMenuItem(menu_, 1, flags);
    DrawMenuBar(window_);
}

void NativeWindow::setProgressBar(std::int64_t position, std::int64_t maximum)
{
    buildOtherPages();
    bar_.setMaximum(maximum);
    bar_.setPosition(position);
}

void NativeWindow::showTransferLook(TransferLook look)
{
    buildOtherPages();
    // The sign of a stopped transfer reads the state label's text.
    showHeldTexts();
    HWND clip = control(Control::FileCopyAnimation);
    HWND stateLabel = control(Control::TransferStateLabel);
    HWND downloading = control(Control::DownloadingSign);
    HWND complete = control(Control::CompleteSign);
    switch (look) {
    case TransferLook::Ready:
        ShowWindow(complete, SW_HIDE);
        ShowWindow(downloading, SW_SHOW);
        break;
    case TransferLook::Running:
        animation_.setActive(true);
        ShowWindow(complete, SW_HIDE);
        ShowWindow(downloading, SW_SHOW);
        ShowWindow(stateLabel, SW_HIDE);
        ShowWindow(clip, SW_SHOW);
        break;
    case TransferLook::Complete:
    case TransferLook::Stopped: {
        const bool finished = look == TransferLook::Complete;
        // The sign of a transfer that stopped short says so to a screen
        // reader, as the text beside it does.
        if (!finished)
            SetWindowTextW(downloading, windowText(stateLabel).c_str());
        animation_.setActive(false);
        ShowWindow(clip, SW_HIDE);
        ShowWindow(stateLabel, SW_SHOW);
        ShowWindow(downloading, finished ? SW_HIDE : SW_SHOW);
        ShowWindow(complete, finished ? SW_SHOW : SW_HIDE);
        break;
    }
    }
}

void NativeWindow::showTaskbarProgress(wizard::TaskbarProgress state, std::int64_t position,
                                       std::int64_t maximum)
{
    using wizard::TaskbarProgress;
    TBPFLAG flag = TBPF_NOPROGRESS;
    switch (state) {
    case TaskbarProgress::None:
        flag = TBPF_NOPROGRESS;
        break;
    case TaskbarProgress::Normal:
        flag = TBPF_NORMAL;
        break;
    case TaskbarProgress::Paused:
        flag = TBPF_PAUSED;
        break;
    case TaskbarProgress::Failed:
        flag = TBPF_ERROR;
        break;
    case TaskbarProgress::Unknown:
        flag = TBPF_INDETERMINATE;
        break;
    }
    const bool hasShare =
        (flag == TBPF_NORMAL || flag == TBPF_PAUSED || flag == TBPF_ERROR) && maximum > 0;
    position = std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(maximum, 0));
    const std::int64_t share =
        hasShare ? static_cast<std::int64_t>(static_cast<long double>(position) * 1000 / maximum)
                 : -1;
    if (flag == taskbarState_ && share == taskbarShare_)
        return;
    taskbarState_ = flag;
    taskbarShare_ = share;
    taskbarPosition_ = position;
    taskbarMaximum_ = maximum;
    showTaskbarState();
}

void NativeWindow::showTaskbarState()
{
    if (!taskbar_)
        return;
    if (taskbarState_ != shownTaskbarState_) {
        taskbar_->setProgressState(taskbarState_);
        shownTaskbarState_ = taskbarState_;
    }
    if (taskbarShare_ >= 0)
        taskbar_->setProgressValue(static_cast<ULONGLONG>(taskbarPosition_),
                                   static_cast<ULONGLONG>(taskbarMaximum_));
}

void NativeWindow::showBox(const std::wstring &text, UINT flags, HWND owner)
{
    // What a box shows over is up to date while it is open.
    showHeldTexts();
    if (services_.messageBox) {
        services_.messageBox(text, flags);
        return;
    }
    MessageBoxW(owner, text.c_str(), ApplicationTitle, flags);
}

// The owner of a box: the main window once it is on the screen. The system
// disables it while the box is open and gives it the activation back when
// the box closes; a box without an owner would leave the window enabled but
// inactive, with no control holding the keyboard.
HWND NativeWindow::boxOwner() const
{
    return IsWindowVisible(window_) ? window_ : nullptr;
}

void NativeWindow::showMessage(const std::string &message)
{
    showBox(fromUtf8(message), MB_OK | (boxOwner() ? MB_APPLMODAL : MB_TASKMODAL), boxOwner());
}

void NativeWindow::showError(const std::string &message)
{
    // What a box or dialog shows over is up to date while it is open.
    showHeldTexts();
    // The window's own box; a test's hook stands in for it as for the
    // system's boxes.
    if (services_.messageBox) {
        services_.messageBox(fromUtf8(message), MB_OK | MB_ICONERROR);
        return;
    }
    showErrorBox(instance_, window_, fromUtf8(message), ApplicationTitle);
}

void NativeWindow::showUnexpectedFailure(const std::string &systemText)
{
    showBox(fromUtf8(withFullStop(systemText)),
            MB_OK | MB_ICONERROR | (boxOwner() ? MB_APPLMODAL : MB_TASKMODAL), boxOwner());
}

std::optional<std::string> NativeWindow::chooseSaveFile(const std::string &proposedName)
{
    showHeldTexts();
    if (services_.saveDialog)
        return services_.saveDialog(proposedName);
    IFileSaveDialog *dialog = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileSaveDialog, reinterpret_cast<void **>(&dialog))))
        return std::nullopt;
    std::optional<std::string> chosen;
    const COMDLG_FILTERSPEC types[] = {{L"executable (*.exe)", L"*.exe"}};
    FILEOPENDIALOGOPTIONS options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_OVERWRITEPROMPT | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR);
    dialog->SetTitle(L"Save as");
    dialog->SetFileTypes(1, types);
    dialog->SetFileTypeIndex(1);
    dialog->SetDefaultExtension(L"exe");
    dialog->SetFileName(fromUtf8(proposedName).c_str());
    if (SUCCEEDED(dialog->Show(window_))) {
        IShellItem *item = nullptr;
        if (SUCCEEDED(dialog->GetResult(&item))) {
            PWSTR path = nullptr;
            if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path))) {
                chosen = toUtf8(path);
                CoTaskMemFree(path);
            }
            item->Release();
        }
    }
    dialog->Release();
    return chosen;
}

void NativeWindow::setInputBlocked(bool blocked)
{
    inputBlocked_ = blocked;
}

void NativeWindow::pumpWhileWaiting()
{
    // The clip plays on, and what changed is painted with the next frame.
    animation_.tick();
    pump(FramePacer::PumpFilter);
    if (!heldTexts_.empty() && pacer_.frameDue())
        showHeldTexts();
    pacer_.paintIfDue();
}

bool NativeWindow::answerWhileWaiting(const http::SocketWait &wait)
{
    // The window's messages are handled as they come, each at once: a
    // screen reader's requests (sent messages) one after the other, the
    // user's input, the timers. Painting stays the pacer's, once a frame.
    const HANDLE socketReady = reinterpret_cast<HANDLE>(wait.waitable);
    const auto end = std::chrono::steady_clock::now() + wait.slice;
    constexpr DWORD Messages = QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_HOTKEY | QS_SENDMESSAGE;
    for (;;) {
        if (loopEnded_ || wait.abandoned())
            return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - now);
        const DWORD woke = MsgWaitForMultipleObjectsEx(
            1, &socketReady, static_cast<DWORD>(left.count()), Messages, MWMO_INPUTAVAILABLE);
        if (woke != WAIT_OBJECT_0 + 1)
            return true; // the socket is ready, the slice is over, or the wait failed
        pump(FramePacer::PumpFilter);
        if (!heldTexts_.empty() && pacer_.frameDue())
            showHeldTexts();
        pacer_.paintIfDue();
    }
}

void NativeWindow::pumpAfterChange()
{
    // A download reports thousands of blocks a second, and each look at
    // the queue is a trip to the window system: the queue is read at most
    // every PumpSpacing, a small part of a frame.
    const auto now = pacer_.now();
    if (pumpedAfterChange_ && now - lastPumpAfterChange_ < PumpSpacing)
        return;
    pumpedAfterChange_ = true;
    lastPumpAfterChange_ = now;
    pump(FramePacer::PumpFilter);
    if (!heldTexts_.empty() && pacer_.frameDue())
        showHeldTexts();
    pacer_.paintIfDue();
}

void NativeWindow::paintNow()
{
    showHeldTexts();
    pacer_.paintWhenDue();
}

void NativeWindow::setSecondTimerRunning(bool running)
{
    // Starting a running timer changes nothing; starting a stopped one
    // begins a fresh second.
    if (running && !secondTimerRunning_)
        SetTimer(window_, SecondTimer, 1000, nullptr);
    else if (!running)
        KillTimer(window_, SecondTimer);
    secondTimerRunning_ = running;
}

void NativeWindow::endProgram()
{
    // The wizard asks for the end only once none of its handlers runs.
    endRequested_ = true;
    if (!quitPosted_) {
        quitPosted_ = true;
        PostQuitMessage(0);
    }
}

std::chrono::nanoseconds NativeWindow::frameInterval() const
{
    return pacer_.frameInterval();
}

progress::NumberSeparators NativeWindow::numberSeparators() const
{
    progress::NumberSeparators separators;
    wchar_t buffer[8] = {};
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, buffer, 8) > 0)
        separators.thousands = toUtf8(buffer);
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, buffer, 8) > 0)
        separators.decimal = toUtf8(buffer);
    return separators;
}

proxy::ProxyPageFields NativeWindow::proxyFields() const
{
    // The fields as the Proxy page holds them, built with it if need be.
    const_cast<NativeWindow *>(this)->buildOtherPages();
    const auto checked = [this](Control which) {
        return SendMessageW(control(which), BM_GETCHECK, 0, 0) == BST_CHECKED;
    };
    const auto field = [this](Control which) {
        return toUtf8(windowText(control(which)));
    };
    proxy::ProxyPageFields fields;
    fields.useProxy = checked(Control::UseProxyCheckBox);
    fields.server = field(Control::ProxyServerEdit);
    fields.port = field(Control::ProxyPortEdit);
    fields.authenticate = checked(Control::ProxyAuthenticationCheckBox);
    fields.user = field(Control::ProxyUserNameEdit);
    fields.password = field(Control::ProxyPasswordEdit);
    return fields;
}

// ---- The program ----

int runNativeProgram(HINSTANCE instance, const NativeServices &services,
                     const wizard::RunOptions &options, const std::function<void(HWND)> &shown)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exitCode = 0;
    {
        std::unique_ptr<NativeWindow> window;
        try {
            window = std::make_unique<NativeWindow>(
                instance, services, NativeWindow::Building::WelcomePageFirst, options);
        } catch (...) {
            // A window that cannot be made is no reason for a message.
        }
        if (window) {
            try {
                window->show();
                if (shown)
                    shown(window->handle());
                window->run();
            } catch (...) {
                // Nor is a failure of the loop itself.
            }
            exitCode = window->wizard().exitCode();
        }
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    return exitCode;
}

} // namespace tzl::winview
