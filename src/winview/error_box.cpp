// SPDX-License-Identifier: MIT
#include "winview/error_box.h"

#include "winview/controls.h"

#include <commctrl.h>

#include <algorithm>
#include <vector>

namespace tzl::winview
{

namespace
{

using namespace error_box;

constexpr DWORD BoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFOREGROUND;
constexpr DWORD BoxExStyle = WS_EX_DLGMODALFRAME;
// How the message's static control draws it (SS_LEFT, SS_NOPREFIX and
// SS_EDITCONTROL), with DT_WORDBREAK: a word too long for a line, a path
// without spaces, is broken as an edit box breaks it, which DT_WORDBREAK
// alone leaves whole.
constexpr UINT TextFormat = DT_LEFT | DT_NOPREFIX | DT_EXPANDTABS | DT_EDITCONTROL;

struct BoxState {
    HINSTANCE instance;
    HWND owner;
    const std::wstring &message;
    UINT dpi = 96;
    HFONT font = nullptr;
    HICON icon = nullptr;
    bool ownIcon = false;
    bool arranging = false;
    bool arrangeAgain = false;

    ~BoxState()
    {
        if (font != nullptr)
            DeleteObject(font);
        if (icon != nullptr && ownIcon)
            DestroyIcon(icon);
    }
};

// The dialog in memory: no controls, no font (the box sets its own), the
// caption. The controls are made and placed in pixels when it opens.
std::vector<WORD> boxTemplate(const wchar_t *caption)
{
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto *header = reinterpret_cast<DLGTEMPLATE *>(words.data());
    header->style = BoxStyle;
    header->dwExtendedStyle = BoxExStyle;
    words.push_back(0); // no menu
    words.push_back(0); // the standard dialog class
    for (const wchar_t *c = caption; *c != 0; ++c)
        words.push_back(static_cast<WORD>(*c));
    words.push_back(0);
    return words;
}

// The dialog manager of recent systems rescales a dialog's template font
// and controls on its own when the box changes screens; the box scales
// itself instead.
void takeOverDpiChanges(HWND box)
{
    using SetBehavior =
        BOOL(WINAPI *)(HWND, DIALOG_DPI_CHANGE_BEHAVIORS, DIALOG_DPI_CHANGE_BEHAVIORS);
    static const auto setBehavior = reinterpret_cast<SetBehavior>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetDialogDpiChangeBehavior")));
    if (setBehavior != nullptr)
        setBehavior(box, DDC_DISABLE_ALL, DDC_DISABLE_ALL);
}

// The font and the icon for the box's density.
void takeDpi(HWND box, BoxState &state, UINT dpi)
{
    state.dpi = dpi;
    if (state.font != nullptr)
        DeleteObject(state.font);
    state.font = createFont(L"MS Sans Serif", FontPixels, false, dpi);
    for (int id : {static_cast<int>(ErrorBoxMessage), static_cast<int>(IDOK)})
        SendDlgItemMessageW(box, id, WM_SETFONT, reinterpret_cast<WPARAM>(state.font), FALSE);

    // The system's error icon drawn for the size (comctl32 6, which the
    // program's manifest asks for); else the shared one.
    using LoadScaledDown = HRESULT(WINAPI *)(HINSTANCE, PCWSTR, int, int, HICON *);
    static const auto loadScaledDown = reinterpret_cast<LoadScaledDown>(reinterpret_cast<void *>(
        GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "LoadIconWithScaleDown")));
    const int size = scaled(IconSize, dpi);
    HICON icon = nullptr;
    const bool own = loadScaledDown != nullptr &&
                     SUCCEEDED(loadScaledDown(nullptr, IDI_ERROR, size, size, &icon)) &&
                     icon != nullptr;
    if (!own)
        icon = LoadIconW(nullptr, IDI_ERROR);
    SendDlgItemMessageW(box, ErrorBoxIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    if (state.icon != nullptr && state.ownIcon)
        DestroyIcon(state.icon);
    state.icon = icon;
    state.ownIcon = own;
}

// The work area of the monitor that holds most of a rectangle.
RECT workAreaOf(const RECT &r)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromRect(&r, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

RECT primaryWorkArea()
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

// Sizes the controls and the box for the message at the box's density and
// places the box over its owner, on the work area.
void arrangeOnce(HWND box, BoxState &state)
{
    const UINT dpi = state.dpi;
    HWND icon = GetDlgItem(box, ErrorBoxIcon);
    HWND text = GetDlgItem(box, ErrorBoxMessage);
    HWND ok = GetDlgItem(box, IDOK);

    // The owner's outer rectangle, or the screen without one.
    RECT anchor{};
    if (state.owner == nullptr || !GetWindowRect(state.owner, &anchor))
        anchor = primaryWorkArea();
    const RECT work = workAreaOf(anchor);

    const int margin = scaled(Margin, dpi);
    const int iconSize = scaled(IconSize, dpi);
    const int textLeft = margin + iconSize + scaled(IconGap, dpi);
    const SIZE chrome = outerSize({0, 0}, BoxStyle, BoxExStyle, false, dpi);
    // As wide as the widest line, within the limits and the work area.
    const int roomOnScreen = (work.right - work.left) - chrome.cx - textLeft - margin;
    const int widest =
        std::max(scaled(MinTextWidth, dpi), std::min(scaled(MaxTextWidth, dpi), roomOnScreen));
    HDC dc = GetDC(text);
    HGDIOBJ old = SelectObject(dc, state.font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const auto length = static_cast<int>(state.message.size());
    RECT lines{0, 0, 0, 0};
    DrawTextW(dc, state.message.c_str(), length, &lines, DT_CALCRECT | TextFormat);
    int textWidth = std::clamp(static_cast<int>(lines.right), scaled(MinTextWidth, dpi), widest);
    RECT wrapped{0, 0, textWidth, 0};
    DrawTextW(dc, state.message.c_str(), length, &wrapped, DT_CALCRECT | DT_WORDBREAK | TextFormat);
    SelectObject(dc, old);
    ReleaseDC(text, dc);
    // A word that could not be broken widens the text.
    textWidth = std::max(textWidth, static_cast<int>(wrapped.right));
    const int textHeight = std::max(static_cast<int>(wrapped.bottom), int{metrics.tmHeight});

    const int buttonWidth = scaled(ButtonWidth, dpi);
    const int buttonHeight = scaled(ButtonHeight, dpi);
    const int contentBottom = margin + std::max(iconSize, textHeight);
    const int buttonTop = contentBottom + scaled(ButtonGap, dpi);
    const SIZE client{std::max(textLeft + textWidth + margin, buttonWidth + 2 * margin),
                      buttonTop + buttonHeight + margin};
    SetWindowPos(icon, nullptr, margin, margin, iconSize, iconSize, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(text, nullptr, textLeft, margin, textWidth, textHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(ok, nullptr, (client.cx - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight,
                 SWP_NOZORDER | SWP_NOACTIVATE);

    // Centred on the anchor, then moved wholly onto the work area; a box
    // larger than the area keeps its top left corner on it.
    const SIZE outer = outerSize(client, BoxStyle, BoxExStyle, false, dpi);
    RECT r{};
    r.left = anchor.left + ((anchor.right - anchor.left) - outer.cx) / 2;
    r.top = anchor.top + ((anchor.bottom - anchor.top) - outer.cy) / 2;
    r.right = r.left + outer.cx;
    r.bottom = r.top + outer.cy;
    const RECT area = workAreaOf(r);
    const int dx = std::max(static_cast<int>(area.left - r.left),
                            std::min(0, static_cast<int>(area.right - r.right)));
    const int dy = std::max(static_cast<int>(area.top - r.top),
                            std::min(0, static_cast<int>(area.bottom - r.bottom)));
    OffsetRect(&r, dx, dy);
    SetWindowPos(box, nullptr, r.left, r.top, outer.cx, outer.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Moving the box may take it to a screen of another density, which sends
// WM_DPICHANGED from inside the move: the box is arranged again after it.
void arrange(HWND box, BoxState &state)
{
    state.arranging = true;
    do {
        state.arrangeAgain = false;
        arrangeOnce(box, state);
    } while (state.arrangeAgain);
    state.arranging = false;
}

HWND addControl(HWND box, const wchar_t *cls, const wchar_t *text, DWORD style, int id,
                HINSTANCE instance)
{
    return CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, box,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

INT_PTR CALLBACK boxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *state = reinterpret_cast<BoxState *>(GetWindowLongPtrW(box, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        state = reinterpret_cast<BoxState *>(lParam);
        SetWindowLongPtrW(box, DWLP_USER, lParam);
        takeOverDpiChanges(box);
        // In the order a screen reader reads them: the icon, the message,
        // OK. Standard controls, so each has its name and role.
        addControl(box, WC_STATICW, nullptr, SS_ICON, ErrorBoxIcon, state->instance);
        addControl(box, WC_STATICW, state->message.c_str(), SS_LEFT | SS_NOPREFIX | SS_EDITCONTROL,
                   ErrorBoxMessage, state->instance);
        HWND ok = addControl(box, WC_BUTTONW, L"OK", WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON, IDOK,
                             state->instance);
        // The density of the owner's screen, where the box opens.
        takeDpi(box, *state, dpiOf(state->owner != nullptr ? state->owner : box));
        arrange(box, *state);
        SendMessageW(box, DM_SETDEFID, IDOK, 0);
        SetFocus(ok);
        return FALSE; // the focus is set
    }
    case WM_DPICHANGED:
        if (state != nullptr) {
            takeDpi(box, *state, HIWORD(wParam));
            if (state->arranging)
                state->arrangeAgain = true;
            else
                arrange(box, *state);
        }
        return TRUE;
    case WM_CTLCOLORDLG:
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
    }
    case WM_COMMAND:
        // OK, Enter, Space on OK, Escape, Alt+F4 and the close box.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(box, IDOK);
            return TRUE;
        }
        break;
    default:
        break;
    }
    return FALSE;
}

} // namespace

void showErrorBox(HINSTANCE instance, HWND owner, const std::wstring &message,
                  const wchar_t *caption)
{
    const std::vector<WORD> dialog = boxTemplate(caption);
    BoxState state{instance, owner, message};
    DialogBoxIndirectParamW(instance, reinterpret_cast<const DLGTEMPLATE *>(dialog.data()), owner,
                            boxProc, reinterpret_cast<LPARAM>(&state));
}

} // namespace tzl::winview
