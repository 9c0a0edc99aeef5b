// SPDX-License-Identifier: MIT
#include "winview/controls.h"
#include "routines/progress/progress.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <cmath>

namespace tzl::winview
{

namespace
{

// Implements the window procedures of four custom window classes and a subclass that draws a flat
// frame on standard EDIT controls. Each class stores its creation parameter in the window at
// WM_NCCREATE, and later messages fetch it as the state to paint from. The bar and the clip also
// receive their window through attach(); a change of value or frame then invalidates that window,
// and WM_PAINT leads back into their paint(). The windows do not own these state objects, which
// must outlive them, whereas a flat edit's state is deleted with its edit. Measures are held at 96
// dpi and scaled when used.
const COLORREF FrameColour = RGB(160, 150, 131);
const COLORREF BlockColour = RGB(46, 211, 49);
// The window property under this name holds the FlatEditState pointer. Its presence marks an edit
// as flat, and flatEditLit() reads the hover state through it.
const wchar_t FlatEditProperty[] = L"TzlFlatEdit";
// Together with flatEditProc this number identifies the subclass, so installing and removing it
// must use the same value.
constexpr UINT_PTR FlatEditSubclass = 1;
constexpr UINT_PTR AnimationTimer = 1;

// Null until WM_NCCREATE has stored the parameter, and for a window created without one. The cast
// is unchecked: T has to be the type that this window class is created with.
template <typename T> T *stateOf(HWND window)
{
    return reinterpret_cast<T *>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Keeps the creation parameter as the window's state.
void keepCreateParameter(HWND window, LPARAM lParam)
{
    // Valid only while WM_NCCREATE is handled, where lParam points at a CREATESTRUCTW.
    const auto *create = reinterpret_cast<const CREATESTRUCTW *>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
}

void fillFace(HDC dc, const RECT &rect)
{
    // A system colour brush belongs to Windows and must not be deleted, unlike those from
    // CreateSolidBrush.
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
}

// What a child reports goes on to the window that handles it.
bool forwardsToParent(UINT message)
{
    switch (message) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_DRAWITEM:
        return true;
    default:
        return false;
    }
}

LRESULT CALLBACK panelProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The parent's result is returned as it is, because the WM_CTLCOLOR messages answer with the
    // brush the child is to use. Panels inside panels pass a message up one level at a time.
    if (forwardsToParent(message))
        return SendMessageW(GetParent(window), message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
        keepCreateParameter(window, lParam);
        break;
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(window, &client);
        // Read again at each erase, so the COLORREF has to stay alive as long as the panel.
        const auto *colour = stateOf<const COLORREF>(window);
        if (colour == nullptr) {
            fillFace(reinterpret_cast<HDC>(wParam), client);
        } else {
            HBRUSH brush = CreateSolidBrush(*colour);
            FillRect(reinterpret_cast<HDC>(wParam), &client, brush);
            DeleteObject(brush);
        }
        return 1;
    }
    case WM_SETFOCUS:
        SendMessageW(GetAncestor(window, GA_ROOT), PanelFocusMessage,
                     reinterpret_cast<WPARAM>(window), 0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK pictureProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE:
        keepCreateParameter(window, lParam);
        break;
    case WM_ERASEBKGND:
        // Claims the erase as done: WM_PAINT fills the whole client area itself, and a separate
        // erase before it would flicker.
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        fillFace(dc, client);
        if (const auto *content = stateOf<const PictureContent>(window)) {
            const UINT dpi = dpiOf(window);
            // An icon takes precedence over an image when the content has both.
            if (content->iconResource != nullptr) {
                const int size = scaled(content->iconSize, dpi);
                // Loaded at the scaled size for each paint (32 becomes 48 at 144 dpi). Without
                // LR_SHARED the handle is the caller's, hence DestroyIcon after drawing.
                auto *icon = static_cast<HICON>(LoadImageW(
                    reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window, GWLP_HINSTANCE)),
                    content->iconResource, IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
                if (icon != nullptr) {
                    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
                    DestroyIcon(icon);
                }
            } else if (!content->image.empty()) {
                // At the natural size from the top-left corner, not stretched.
                const RECT target{0, 0, scaled(content->image.width, dpi),
                                  scaled(content->image.height, dpi)};
                drawImage(dc, content->image, GetSysColor(COLOR_BTNFACE), target);
            }
        }
        EndPaint(window, &paint);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK barProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Fetched before the switch, so it is still null during WM_NCCREATE; that case has to read the
    // state again after storing it.
    auto *bar = stateOf<SegmentedBar>(window);
    switch (message) {
    case WM_NCCREATE:
        keepCreateParameter(window, lParam);
        if (auto *created = stateOf<SegmentedBar>(window))
            created->attach(window);
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        // BeginPaint and EndPaint run even without a bar, since they clear the update region;
        // otherwise WM_PAINT would keep coming.
        if (bar != nullptr)
            bar->paint(dc, client, dpiOf(window));
        EndPaint(window, &paint);
        return 0;
    }
    // What a screen reader's progress-bar proxy asks: the percentage.
    case PBM_GETPOS:
        // A percentage, not the raw position, to match the fixed range of 0 to 100 that
        // PBM_GETRANGE reports.
        return bar != nullptr ? bar->percentage() : 0;
    case PBM_GETRANGE:
        if (auto *range = reinterpret_cast<PBRANGE *>(lParam)) {
            range->iLow = 0;
            range->iHigh = 100;
        }
        // By the message's convention a nonzero wParam asks for the low limit and zero for the
        // high one.
        return wParam != 0 ? 0 : 100;
    case WM_GETOBJECT:
        // A screen reader's progress-bar object, which reads the range and
        // the position through the messages above.
        if (static_cast<DWORD>(lParam) == static_cast<DWORD>(OBJID_CLIENT) && !runsUnderWine()) {
            IAccessible *accessible = nullptr;
            // Naming the standard progress class makes the proxy treat this window as a progress
            // bar although its own class is another.
            if (SUCCEEDED(CreateStdAccessibleProxyW(window, PROGRESS_CLASSW, OBJID_CLIENT,
                                                    __uuidof(IAccessible),
                                                    reinterpret_cast<void **>(&accessible)))) {
                const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, accessible);
                // LresultFromObject holds its own reference for the client, so the local one is
                // given up here.
                accessible->Release();
                return result;
            }
        }
        break;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK animationProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *clip = stateOf<FileCopyAnimation>(window);
    switch (message) {
    case WM_NCCREATE:
        keepCreateParameter(window, lParam);
        if (auto *created = stateOf<FileCopyAnimation>(window))
            created->attach(window);
        break;
    case WM_ERASEBKGND:
        return 1;
    case WM_TIMER:
        if (wParam == AnimationTimer && clip != nullptr)
            clip->tick();
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client;
        GetClientRect(window, &client);
        if (clip != nullptr)
            clip->paint(dc, client, dpiOf(window));
        else
            fillFace(dc, client);
        EndPaint(window, &paint);
        return 0;
    }
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// One per flat edit, allocated by makeFlatEdit() and deleted at WM_NCDESTROY. Only the hover is
// stored; the focus is asked of Windows whenever it matters.
struct FlatEditState {
    bool hovered = false;
};

int frameWidth(HWND edit)
{
    return scaled(3, dpiOf(edit));
}

void redrawFrame(HWND edit)
{
    // The null rectangle and region mean the whole window: RDW_FRAME brings WM_NCPAINT for the
    // ring, and the client area is repainted along with it.
    RedrawWindow(edit, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_ERASE);
}

LRESULT CALLBACK flatEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR data)
{
    auto *state = reinterpret_cast<FlatEditState *>(data);
    switch (message) {
    case WM_NCCALCSIZE:
        if (wParam != 0) {
            auto *params = reinterpret_cast<NCCALCSIZE_PARAMS *>(lParam);
            const int frame = frameWidth(edit);
            // On entry rgrc[0] is the window's rectangle, on return its client area. Returning
            // without the default handling means that no standard border takes space as well.
            InflateRect(&params->rgrc[0], -frame, -frame);
            return 0;
        }
        break;
    case WM_NCPAINT: {
        HDC dc = GetWindowDC(edit);
        RECT outer;
        GetWindowRect(edit, &outer);
        // GetWindowRect answers in screen coordinates, but a window DC starts at the window's
        // corner: (100, 50, 300, 73) becomes (0, 0, 200, 23).
        OffsetRect(&outer, -outer.left, -outer.top);
        const int frame = frameWidth(edit);
        const int line = std::max(1, scaled(1, dpiOf(edit)));
        HBRUSH fill = flatEditLit(edit) ? static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))
                                        : GetSysColorBrush(COLOR_BTNFACE);
        // The fill ring, then the line around it; the client is the edit's.
        RECT inner = outer;
        InflateRect(&inner, -frame, -frame);
        HRGN ring = CreateRectRgnIndirect(&outer);
        HRGN hole = CreateRectRgnIndirect(&inner);
        // Cutting the client area out of the region keeps the fill from painting over the edit's
        // text.
        CombineRgn(ring, ring, hole, RGN_DIFF);
        FillRgn(dc, ring, fill);
        DeleteObject(hole);
        DeleteObject(ring);
        HBRUSH lineBrush = CreateSolidBrush(FrameColour);
        // FrameRect draws a border one unit wide, so a thicker line is made of nested rectangles:
        // two at 144 dpi, where 1.5 rounds up.
        for (int i = 0; i < line; ++i) {
            RECT r = outer;
            InflateRect(&r, -i, -i);
            FrameRect(dc, &r, lineBrush);
        }
        DeleteObject(lineBrush);
        ReleaseDC(edit, dc);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (!state->hovered) {
            state->hovered = true;
            // A leave request is used up by the WM_MOUSELEAVE it produces, so it is made anew each
            // time the mouse enters, and not on every move.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, edit, 0};
            TrackMouseEvent(&track);
            redrawFrame(edit);
        }
        break;
    case WM_MOUSELEAVE:
        state->hovered = false;
        redrawFrame(edit);
        break;
    case WM_NCDESTROY:
        // The property goes before the state is deleted, so that isFlatEdit() and flatEditLit()
        // cannot reach a dead pointer.
        RemovePropW(edit, FlatEditProperty);
        RemoveWindowSubclass(edit, flatEditProc, FlatEditSubclass);
        delete state;
        break;
    default:
        break;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

void registerClass(HINSTANCE instance, const wchar_t *name, WNDPROC proc)
{
    // The zeroed fields leave the class without a background brush; each procedure does its own
    // filling.
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = proc;
    cls.hInstance = instance;
    cls.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    cls.lpszClassName = name;
    RegisterClassExW(&cls); // a second registration fails harmlessly
}

} // namespace

UINT dpiOf(HWND window)
{
    using GetDpiForWindowFn = UINT(WINAPI *)(HWND);
    // Looked up at run time because older Windows versions lack the function; a direct import
    // would keep the program from starting there. The lookup is done once.
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowFn>(reinterpret_cast<void *>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && window != nullptr) {
        if (const UINT dpi = getDpiForWindow(window))
            return dpi;
    }
    // Reached when the function is missing, the window is null or its answer is 0: the screen's
    // density is used, and 96 if that fails too.
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

SIZE outerSize(SIZE client, DWORD style, DWORD exStyle, bool menu, UINT dpi)
{
    RECT r{0, 0, client.cx, client.cy};
    using AdjustForDpi = BOOL(WINAPI *)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = reinterpret_cast<AdjustForDpi>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    if (adjustForDpi != nullptr)
        adjustForDpi(&r, style, menu, exStyle, dpi);
    else
        AdjustWindowRectEx(&r, style, menu, exStyle);
    // The adjusted rectangle grows outwards from the origin, so left and top may be negative and
    // the size is the difference. An empty client area gives the borders and caption alone.
    return {r.right - r.left, r.bottom - r.top};
}

HFONT createFont(const wchar_t *family, int pixels96, bool bold, UINT dpi)
{
    // A negative height asks for the character height without internal leading; a positive one
    // would mean the whole cell and give smaller letters.
    return CreateFontW(-scaled(pixels96, dpi), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE,
                       FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                       DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, family);
}

bool runsUnderWine()
{
    static const bool wine =
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

void registerControlClasses(HINSTANCE instance)
{
    registerClass(instance, PanelClass, panelProc);
    registerClass(instance, PictureClass, pictureProc);
    registerClass(instance, BarClass, barProc);
    registerClass(instance, AnimationClass, animationProc);
}

// ---- The segmented bar ----

void SegmentedBar::setMaximum(std::int64_t value)
{
    // Both figures are taken before anything changes, since changed() compares them with the new
    // ones.
    const int litBefore = litBlocks();
    const int percentBefore = percentage();
    max_ = value;
    if (pos_ > max_)
        pos_ = max_;
    // Checked last, so the minimum wins should the maximum lie below it.
    if (pos_ < min_)
        pos_ = min_;
    changed(litBefore, percentBefore);
}

void SegmentedBar::setPosition(std::int64_t value)
{
    value = std::min(value, max_);
    value = std::max(value, min_);
    if (value == pos_)
        return;
    const int litBefore = litBlocks();
    const int percentBefore = percentage();
    pos_ = value;
    changed(litBefore, percentBefore);
}

void SegmentedBar::changed(int litBefore, int percentBefore)
{
    // Before attach() the values are merely stored; the first paint picks them up.
    if (window_ == nullptr)
        return;
    // The picture changes only when another block lights up, and a screen
    // reader hears of it only when another percent is reached.
    if (litBlocks() != litBefore)
        InvalidateRect(window_, nullptr, FALSE);
    if (percentage() != percentBefore)
        NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window_, OBJID_CLIENT, CHILDID_SELF);
}

int SegmentedBar::blockCount() const
{
    // The 3 is both insets less the gap that the last block does not need. At 372 this gives 369 /
    // 9 = 41 blocks, the last ending at 2 + 40 * 9 + 8 = 370, one inset from the edge.
    return std::max(0, (width96 - 3) / BlockStep);
}

int SegmentedBar::litBlocks(std::int64_t minimum, std::int64_t maximum, std::int64_t position,
                            int blocks)
{
    return progress::litBlocks(minimum, maximum, position, blocks);
}

void SegmentedBar::paint(HDC dc, const RECT &client, UINT dpi) const
{
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HBRUSH frame = CreateSolidBrush(FrameColour);
    FrameRect(dc, &client, frame);
    DeleteObject(frame);
    HBRUSH block = CreateSolidBrush(BlockColour);
    const int lit = litBlocks();
    for (int i = 0; i < lit; ++i) {
        // Positions are added up at 96 dpi and scaled afterwards, so rounding does not pile up: at
        // 120 dpi block 10 starts at 92, scaled to 115, where ten rounded steps of 11 would fall
        // short.
        const int left = Inset + i * BlockStep;
        const RECT r{scaled(left, dpi), scaled(Inset, dpi), scaled(left + BlockWidth, dpi),
                     client.bottom - scaled(Inset, dpi)};
        FillRect(dc, &r, block);
    }
    DeleteObject(block);
}

// ---- The file-copy clip ----

void FileCopyAnimation::setClip(std::function<Image()> loadStrip, int frameHeight)
{
    loadStrip_ = std::move(loadStrip);
    frameHeight_ = frameHeight;
    frames_.clear();
    // Back to the first frame, so the index also fits a new strip with fewer frames.
    frame_ = 0;
}

const std::vector<Image> &FileCopyAnimation::frames() const
{
    if (!loadStrip_)
        return frames_;
    const Image strip = loadStrip_();
    // Dropped before the strip is checked: an empty strip is not decoded again at each call, and
    // the clip then stays plain button face.
    loadStrip_ = nullptr;
    if (strip.empty() || frameHeight_ <= 0)
        return frames_;
    // Rows left over below the last whole frame are ignored, and so are frames past LastFrame.
    const int count = std::min(strip.height / frameHeight_, LastFrame - FirstFrame + 1);
    // FirstFrame counts from 1, rows from 0: with a frame height of 60 the third frame starts at
    // row 120.
    for (int i = 0; i < count; ++i)
        frames_.push_back(cutRows(strip, (FirstFrame - 1 + i) * frameHeight_, frameHeight_));
    return frames_;
}

void FileCopyAnimation::setActive(bool active)
{
    if (active == active_)
        return;
    active_ = active;
    if (window_ == nullptr)
        return;
    if (active_) {
        // Counting from now gives the current frame a full period before the next one.
        frameShownAt_ = GetTickCount64();
        SetTimer(window_, AnimationTimer, FrameMilliseconds, nullptr);
    } else {
        KillTimer(window_, AnimationTimer);
    }
}

void FileCopyAnimation::tick()
{
    // A WM_TIMER already queued when the timer was killed still arrives, and is dropped here.
    if (!active_ || frames().empty())
        return;
    const ULONGLONG now = GetTickCount64();
    // Timer and outside calls share this clock, so together they do not speed the clip up: a call
    // after 30 ms does nothing. The 5 ms of slack accept a timer message that comes slightly
    // early.
    if (now - frameShownAt_ < FrameMilliseconds - 5)
        return;
    // Set to the present, not to the time the frame was due, so after a long wait the clip moves
    // on by one frame instead of racing to catch up.
    frameShownAt_ = now;
    frame_ = (frame_ + 1) % static_cast<int>(frames().size());
    if (window_ != nullptr)
        InvalidateRect(window_, nullptr, FALSE);
}

void FileCopyAnimation::paint(HDC dc, const RECT &client, UINT dpi) const
{
    fillFace(dc, client);
    if (frames().empty())
        return;
    const Image &frame = frames()[static_cast<size_t>(frame_)];
    const int width = scaled(frame.width, dpi);
    const int height = scaled(frame.height, dpi);
    // A frame wider than the window gets a negative left edge and is cropped equally on both
    // sides.
    const int left = (client.right - width) / 2;
    const int top = (client.bottom - height) / 2;
    drawImage(dc, frame, GetSysColor(COLOR_BTNFACE), RECT{left, top, left + width, top + height});
}

// ---- Flat edit boxes ----

void makeFlatEdit(HWND edit)
{
    // Call this once per edit: a second call would replace the pointer in both the property and
    // the subclass, and the first state would never be deleted.
    auto *state = new FlatEditState;
    SetPropW(edit, FlatEditProperty, reinterpret_cast<HANDLE>(state));
    // Has to precede SetWindowPos, whose SWP_FRAMECHANGED sends the WM_NCCALCSIZE that
    // flatEditProc must answer.
    SetWindowSubclass(edit, flatEditProc, FlatEditSubclass, reinterpret_cast<DWORD_PTR>(state));
    // The frame takes its place in the non-client area now.
    SetWindowPos(edit, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

bool isFlatEdit(HWND window)
{
    return window != nullptr && GetPropW(window, FlatEditProperty) != nullptr;
}

bool flatEditLit(HWND edit)
{
    const auto *state = static_cast<const FlatEditState *>(GetPropW(edit, FlatEditProperty));
    if (state == nullptr)
        return false;
    HWND focus = GetFocus();
    if (focus == edit)
        return true;
    if (!state->hovered)
        return false;
    // With the focus in one flat box and the mouse over another, only the focused one is lit; with
    // the focus on a button, the hovered box is.
    return !(focus != nullptr && isFlatEdit(focus));
}

void refreshFlatEdits(HWND root)
{
    // Visits nested descendants too, so boxes inside panels are reached. flatEditProc does not
    // redraw on focus messages, and a focus change can alter a hovered box as well, so all of them
    // are repainted.
    EnumChildWindows(
        root,
        [](HWND child, LPARAM) -> BOOL {
            if (isFlatEdit(child))
                redrawFrame(child);
            return TRUE;
        },
        0);
}

} // namespace tzl::winview
