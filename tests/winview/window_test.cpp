// SPDX-License-Identifier: MIT
// The native window as it is created and as the user drives it: places,
// texts, fonts, menus, keys, focus, the bar, and a Continue against a
// loopback site. Runs under wine, whose "null" display driver lets the
// window exist without a screen: it is driven with window messages and
// read back with the calls a screen reader or a test tool would use.
#include "composition/platform_services.h"
#include "platform/files/run_folder.h"
#include "routines/text/utf16.h"
#include "servers/scripted_server.h"
#include "winview/error_box.h"
#include "winview/native_window.h"
#include "winview/text.h"
#include "wizard/service_fakes.h"
#include "wizard/test_files.h"

#include <gtest/gtest.h>

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace tzl;
using tzl::test::Reply;
using tzl::winview::Control;
using tzl::winview::FontKind;
using tzl::wizard::Page;

namespace
{

struct Box {
    std::wstring text;
    UINT flags;
};

std::wstring latin1(std::string_view text)
{
    return std::wstring(text.begin(), text.end());
}

class NativeWindowTest : public ::testing::Test
{
protected:
    NativeWindowTest()
    {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        services.sites.primaryHost = "127.0.0.1:" + std::to_string(server.port());
        // A Monday: the primary site's mirror.
        services.today = [] {
            return std::chrono::year_month_day{std::chrono::year(2026), std::chrono::month(12),
                                               std::chrono::day(14)};
        };
        services.tempFolder = [this] {
            return temp.path();
        };
        services.shell = shell;
        services.signatureCheck = signature;
        services.readTimeout = std::chrono::seconds(10);
        services.messageBox = [this](const std::wstring &text, UINT flags) {
            boxes.push_back({text, flags});
        };
        services.saveDialog = [this](const std::string &proposed) {
            proposedNames.push_back(proposed);
            return saveAnswer;
        };
    }
    ~NativeWindowTest() override
    {
        window.reset();
        CoUninitialize();
    }

    void open()
    {
        window = std::make_unique<winview::NativeWindow>(GetModuleHandleW(nullptr), services);
        window->show();
        pump();
    }
    void SetUp() override { open(); }

    void pump() { window->processPendingMessages(); }
    HWND c(Control which) const { return window->control(which); }

    // A control's rectangle in its parent's client area.
    static RECT inParent(HWND control)
    {
        RECT r;
        GetWindowRect(control, &r);
        MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT *>(&r), 2);
        return r;
    }
    std::wstring caption() const { return winview::windowText(window->handle()); }

    // The form's rules are checked once (tests/wizard/form_test.cpp); here,
    // that this view put every control where the form says, scaled for
    // the screen: a label at its place, sized to its text within its room.
    // The faces' text does not grow in proportion with the screen's density
    // (at 144 dpi "Estimated time left:" is 2 pixels wider than 1.5 times
    // its width at 96), so the rooms hold at 96 dpi only.
    void expectEveryControlAtItsPlace() const
    {
        namespace form = wizard::form;
        const bool roomsHold = window->dpi() == 96;
        const auto scaled = [dpi = static_cast<int>(window->dpi())](int pixels) {
            return MulDiv(pixels, dpi, 96);
        };
        for (const form::Entry &e : form::controls()) {
            SCOPED_TRACE(e.name);
            HWND control = c(e.id);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(GetParent(control),
                      e.parent == Control::Window ? window->handle() : c(e.parent));
            const RECT got = inParent(control);
            const RECT room{scaled(e.rect.left), scaled(e.rect.top),
                            scaled(e.rect.left) + scaled(e.rect.width),
                            scaled(e.rect.top) + scaled(e.rect.height)};
            EXPECT_EQ(got.left, room.left);
            EXPECT_EQ(got.top, room.top);
            switch (e.kind) {
            case form::Kind::Label:
                if (roomsHold) {
                    EXPECT_LE(got.right, room.right);
                    EXPECT_LE(got.bottom, room.bottom);
                }
                break;
            case form::Kind::WrappedLabel:
                EXPECT_EQ(got.right, room.right);
                if (roomsHold) {
                    EXPECT_LE(got.bottom, room.bottom);
                }
                break;
            default:
                EXPECT_EQ(got.right, room.right);
                EXPECT_EQ(got.bottom, room.bottom);
                break;
            }
        }
    }

    // A key as the keyboard sends it to the control with the focus: down,
    // the character the loop makes of it, then up.
    void press(UINT key, bool control = false)
    {
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_CONTROL] = control ? 0x80 : 0;
        SetKeyboardState(state);
        HWND focus = GetFocus();
        PostMessageW(focus, WM_KEYDOWN, key, 1);
        pump();
        PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
        pump();
        state[VK_CONTROL] = 0;
        SetKeyboardState(state);
    }

    void openProxyPage()
    {
        SendMessageW(window->handle(), WM_COMMAND, winview::ProxyConfigurationCommand, 0);
        pump();
        ASSERT_EQ(window->activePage(), Page::Proxy);
    }

    void continueToChoicePage(const std::string &fileName = "tarnwick.exe")
    {
        server.expect(Reply::ok(server.url("/files/" + fileName)));
        server.expect(Reply::ok(""));
        SendMessageW(c(Control::ContinueButton), BM_CLICK, 0, 0);
        pump();
        ASSERT_EQ(window->activePage(), Page::Choice);
    }

    test::ScriptedServer server;
    test::ScratchFolder temp;
    std::shared_ptr<test::RecordingShell> shell = std::make_shared<test::RecordingShell>();
    std::shared_ptr<test::FakeSignatureCheck> signature =
        std::make_shared<test::FakeSignatureCheck>();
    winview::NativeServices services = composition::withPlatformServices<winview::NativeServices>();
    std::vector<Box> boxes;
    std::vector<std::string> proposedNames;
    std::optional<std::string> saveAnswer;
    std::unique_ptr<winview::NativeWindow> window;
};

// ---- The window as it is created ----

TEST_F(NativeWindowTest, FrameMenuAndStartingPage)
{
    ASSERT_EQ(window->dpi(), 96u) << "the layout figures below are for 96 dpi";
    RECT client;
    GetClientRect(window->handle(), &client);
    EXPECT_EQ(client.right, 402);
    EXPECT_EQ(client.bottom, 228);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(window->handle(), GWL_STYLE));
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    EXPECT_EQ(GetMenu(window->handle()), window->menu());
    // Centred on the work area.
    RECT frame;
    GetWindowRect(window->handle(), &frame);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window->handle(), MONITOR_DEFAULTTOPRIMARY), &monitor);
    EXPECT_LE(std::abs((frame.left + frame.right) - (monitor.rcWork.left + monitor.rcWork.right)),
              2);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (monitor.rcWork.top + monitor.rcWork.bottom)),
              2);
    // Only the Welcome page shows, and the focus went to its Continue on
    // activation, which named the page in the caption.
    EXPECT_TRUE(IsWindowVisible(c(Control::WelcomePage)));
    for (Control page : {Control::ChoicePage, Control::ProgressPage, Control::ProxyPage})
        EXPECT_FALSE(IsWindowVisible(c(page)));
    EXPECT_EQ(GetFocus(), c(Control::ContinueButton));
    EXPECT_EQ(caption(), L"Welcome to Setup - Zolvane");
}

TEST_F(NativeWindowTest, MenusWithAccessKeysAndNoShortcuts)
{
    HMENU bar = window->menu();
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    const auto text = [](HMENU menu, int position) {
        wchar_t buffer[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(position), buffer, 64, MF_BYPOSITION);
        return std::wstring(buffer);
    };
    EXPECT_EQ(text(bar, 0), L"&File");
    EXPECT_EQ(text(bar, 1), L"&Proxy");
    HMENU file = GetSubMenu(bar, 0);
    HMENU proxy = GetSubMenu(bar, 1);
    ASSERT_EQ(GetMenuItemCount(file), 1);
    ASSERT_EQ(GetMenuItemCount(proxy), 1);
    EXPECT_EQ(text(file, 0), L"&Close"); // no tab: no shortcut text
    EXPECT_EQ(text(proxy, 0), L"&Configuration");
    EXPECT_EQ(GetMenuItemID(file, 0), static_cast<UINT>(winview::CloseCommand));
    EXPECT_EQ(GetMenuItemID(proxy, 0), static_cast<UINT>(winview::ProxyConfigurationCommand));
}

TEST_F(NativeWindowTest, ControlsAtTheirPlaces)
{
    ASSERT_EQ(window->dpi(), 96u);
    expectEveryControlAtItsPlace();
    // The sign lies above the clip and the state text, the tick above the
    // globe.
    const auto above = [](HWND upper, HWND lower) {
        for (HWND w = GetWindow(upper, GW_HWNDNEXT); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
            if (w == lower)
                return true;
        return false;
    };
    for (const wizard::form::Overlap &overlap : wizard::form::overlaps())
        EXPECT_TRUE(above(c(overlap.front), c(overlap.back)))
            << wizard::form::entry(overlap.front).name;
}

TEST_F(NativeWindowTest, LabelsTextsFontsAndSizes)
{
    ASSERT_EQ(window->dpi(), 96u);
    for (const wizard::form::Entry &e : wizard::form::controls()) {
        if (e.kind != wizard::form::Kind::Label || e.content != wizard::form::Content::Caption)
            continue;
        const wizard::form::Face &face = wizard::form::faceOf(e.font);
        const struct {
            Control control;
            std::wstring text;
            std::wstring face;
            int pixels;
            bool bold;
        } row{e.id, winview::fromUtf8(e.caption), winview::fromUtf8(face.family), face.pixels,
              face.bold};
        SCOPED_TRACE(e.name);
        HWND label = c(row.control);
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(winview::windowText(label), row.text);
        const RECT r = inParent(label);
        // The font asked for.
        auto *font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
        LOGFONTW asked{};
        ASSERT_TRUE(GetObjectW(font, sizeof asked, &asked));
        EXPECT_EQ(std::wstring(asked.lfFaceName), row.face);
        EXPECT_EQ(asked.lfHeight, -row.pixels);
        EXPECT_EQ(asked.lfWeight >= FW_BOLD, row.bold);
        // Sized to its text as drawn: one line high, as wide as the text.
        HDC dc = GetDC(label);
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW metrics{};
        GetTextMetricsW(dc, &metrics);
        SIZE extent{};
        GetTextExtentPoint32W(dc, row.text.c_str(), static_cast<int>(row.text.size()), &extent);
        SelectObject(dc, old);
        ReleaseDC(label, dc);
        EXPECT_EQ(r.bottom - r.top, metrics.tmHeight);
        EXPECT_EQ(r.right - r.left, extent.cx);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(label, GWL_STYLE));
        EXPECT_TRUE(style & SS_NOPREFIX);
    }
}

TEST_F(NativeWindowTest, WrappedTextsAndTheSiteLine)
{
    const std::wstring home = L"http://" + latin1(services.sites.primaryHost);
    const std::wstring welcome =
        L"Thank you for downloading the Zolvane pre-installer. Please click the continue button "
        L"to download the latest stable release of Zolvane.\r\n\r\nTo download the latest beta "
        L"release, please visit our website at " +
        home +
        L"\r\n\r\nTo continue downloading and installing the Zolvane setup program an active "
        L"internet connection is required. Additional proxy settings can be set up at the proxy "
        L"menu. ";
    HWND text = c(Control::WelcomeTextLabel);
    EXPECT_EQ(winview::windowText(text), welcome);
    const RECT r = inParent(text);
    EXPECT_GT(r.bottom - r.top, 13 * 5); // wrapped onto many lines
    HWND choice = c(Control::ChoiceTextLabel);
    EXPECT_EQ(winview::windowText(choice),
              L"Setup will now download the latest version of Zolvane. You can either save the "
              L"setup file to your harddisk or run the setup file directly after download.");
    EXPECT_FALSE(GetWindowLongPtrW(choice, GWL_STYLE) & SS_LEFTNOWORDWRAP);
    // The show steps named the mirror of the day (a Monday: the primary).
    EXPECT_EQ(winview::windowText(c(Control::FromSiteLabel))
                  .rfind(latin1(services.sites.primaryHost) + L" (", 0),
              0u);
}

TEST_F(NativeWindowTest, ButtonsBoxesAndEditsAsCreated)
{
    const std::pair<Control, const wchar_t *> rows[] = {
        {Control::ContinueButton, L"&Continue"},
        {Control::RunButton, L"Run"},
        {Control::SaveButton, L"Save"},
        {Control::ChoiceCancelButton, L"Cancel"},
        {Control::RunSetupButton, L"&Run Setup"},
        {Control::OpenFolderButton, L"&Open Folder"},
        {Control::ProgressButton, L"&Cancel"},
        {Control::ProxyContinueButton, L"&Continue"},
        {Control::CloseWhenDoneCheckBox, L"Close this dialog box when download completes"},
        {Control::UseProxyCheckBox, L"Use proxy server for http connections."},
        {Control::ProxyAuthenticationCheckBox, L"Proxy requires authentication."},
    };
    for (const auto &[control, text] : rows) {
        SCOPED_TRACE(winview::toUtf8(text));
        HWND b = c(control);
        EXPECT_EQ(winview::windowText(b), text);
        EXPECT_TRUE(IsWindowEnabled(b));
        EXPECT_EQ(SendMessageW(b, BM_GETCHECK, 0, 0), BST_UNCHECKED);
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(b, GWL_STYLE));
        EXPECT_TRUE(style & WS_TABSTOP);
        EXPECT_NE(style & BS_TYPEMASK, static_cast<DWORD>(BS_DEFPUSHBUTTON)); // no default button
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(b, WM_GETFONT, 0, 0)), sizeof font, &font);
        EXPECT_STREQ(font.lfFaceName, L"Tahoma");
    }
    for (Control edit : {Control::ProxyServerEdit, Control::ProxyPortEdit,
                         Control::ProxyUserNameEdit, Control::ProxyPasswordEdit}) {
        EXPECT_EQ(winview::windowText(c(edit)), L"");
        EXPECT_EQ(SendMessageW(c(edit), EM_GETPASSWORDCHAR, 0, 0),
                  edit == Control::ProxyPasswordEdit ? L'x' : 0);
    }
    // Visible and inactive, with the whole clip.
    EXPECT_FALSE(window->fileCopyAnimation().active());
    EXPECT_EQ(window->fileCopyAnimation().frameCount(), 20);
}

TEST(NativePictures, BitmapsDrawTransparentWhereTheBottomLeftColourIs)
{
    for (const wchar_t *name : {L"GLOBE", L"DONE"}) {
        winview::Image image = winview::loadBitmapResource(GetModuleHandleW(nullptr), name);
        ASSERT_EQ(image.width, 32);
        ASSERT_EQ(image.height, 32);
        winview::makeTransparentFromBottomLeft(image);
        EXPECT_EQ(image.at(0, 31) >> 24, 0u);
        int opaque = 0;
        for (std::uint32_t pixel : image.pixels)
            opaque += (pixel >> 24) == 255;
        EXPECT_GT(opaque, 100); // the picture itself stays
    }
    // The clip's strip, decoded by the system's imaging component (COM).
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const winview::Image strip = winview::loadPngResource(GetModuleHandleW(nullptr), L"FILECOPY");
    CoUninitialize();
    EXPECT_EQ(strip.width, 272);
    EXPECT_EQ(strip.height, 20 * 60);
}

// ---- Pages, focus and keys ----

// The program builds the Welcome page before the window shows and the
// other pages right after its first paint: the window is on the screen
// sooner, and what is built later is built as if at once.
TEST_F(NativeWindowTest, TheOtherPagesBuiltAfterTheFirstPaintAreAsIfBuiltAtOnce)
{
    struct Built {
        RECT place;
        std::wstring text;
        LONG_PTR style;
    };
    const auto everyControl = [this] {
        std::vector<std::optional<Built>> all;
        for (int id = static_cast<int>(Control::WelcomePage);
             id <= static_cast<int>(Control::ProxyContinueButton); ++id) {
            HWND shown = c(static_cast<Control>(id));
            if (shown == nullptr)
                all.emplace_back();
            else
                all.push_back(Built{inParent(shown), winview::windowText(shown),
                                    GetWindowLongPtrW(shown, GWL_STYLE)});
        }
        return all;
    };
    const auto atOnce = everyControl();
    window.reset();
    window = std::make_unique<winview::NativeWindow>(
        GetModuleHandleW(nullptr), services, winview::NativeWindow::Building::WelcomePageFirst);
    window->show();
    // Shown, painted, and only the Welcome page there.
    EXPECT_TRUE(IsWindowVisible(window->handle()));
    EXPECT_FALSE(window->otherPagesBuilt());
    EXPECT_NE(c(Control::ContinueButton), nullptr);
    EXPECT_EQ(c(Control::RunButton), nullptr);
    EXPECT_EQ(c(Control::ProxyServerEdit), nullptr);
    pump();
    ASSERT_TRUE(window->otherPagesBuilt());
    // Every control in its place, with its text (the site line the wizard
    // set before its page was there included) and its style.
    const auto later = everyControl();
    ASSERT_EQ(later.size(), atOnce.size());
    for (std::size_t i = 0; i < later.size(); ++i) {
        const int id = static_cast<int>(Control::WelcomePage) + static_cast<int>(i);
        ASSERT_EQ(later[i].has_value(), atOnce[i].has_value()) << id;
        if (!later[i])
            continue;
        EXPECT_TRUE(EqualRect(&later[i]->place, &atOnce[i]->place)) << id;
        EXPECT_EQ(later[i]->text, atOnce[i]->text) << id;
        EXPECT_EQ(later[i]->style, atOnce[i]->style) << id;
    }
    EXPECT_FALSE(winview::windowText(c(Control::FromSiteLabel)).empty());
    // And it works as the other: Continue leads to the Choice page.
    continueToChoicePage("setup-2.0.exe");
    EXPECT_TRUE(IsWindowVisible(c(Control::ChoicePage)));
    EXPECT_EQ(GetFocus(), c(Control::SaveButton));
}

TEST_F(NativeWindowTest, TabOrderOfEachPageAndItsFirstStop)
{
    struct Row {
        Page page;
        std::vector<Control> chain;
    };
    const Row rows[] = {
        {Page::Welcome, {Control::ContinueButton}},
        {Page::Choice, {Control::SaveButton, Control::RunButton, Control::ChoiceCancelButton}},
        {Page::Progress,
         {Control::RunSetupButton, Control::OpenFolderButton, Control::ProgressButton,
          Control::CloseWhenDoneCheckBox}},
        {Page::Proxy,
         {Control::UseProxyCheckBox, Control::ProxyServerEdit, Control::ProxyPortEdit,
          Control::ProxyAuthenticationCheckBox, Control::ProxyUserNameEdit,
          Control::ProxyPasswordEdit, Control::ProxyContinueButton}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(static_cast<int>(row.page));
        window->view().showPage(row.page);
        pump();
        // The focus was on the page before: it lands on the first stop.
        ASSERT_EQ(GetFocus(), c(row.chain.front()));
        // The Tab key walks the page's stops and comes round again.
        for (size_t i = 1; i <= row.chain.size(); ++i) {
            press(VK_TAB);
            EXPECT_EQ(GetFocus(), c(row.chain[i % row.chain.size()])) << i;
        }
    }
    // Without Run Setup and Open Folder the Progress page starts at Cancel.
    window->view().showPage(Page::Welcome);
    window->view().setButtonEnabled(wizard::Button::RunSetup, false);
    window->view().setButtonEnabled(wizard::Button::OpenFolder, false);
    window->view().showPage(Page::Progress);
    EXPECT_EQ(GetFocus(), c(Control::ProgressButton));
}

TEST_F(NativeWindowTest, ProxyPageFromTheMenuAndBack)
{
    openProxyPage();
    EXPECT_EQ(GetFocus(), c(Control::UseProxyCheckBox));
    EXPECT_EQ(caption(), L"Proxy Settings - Zolvane");
    for (int position : {0, 1})
        EXPECT_TRUE(GetMenuState(window->menu(), static_cast<UINT>(position), MF_BYPOSITION) &
                    MF_GRAYED);
    SendMessageW(c(Control::ProxyContinueButton), BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(window->activePage(), Page::Welcome);
    EXPECT_EQ(caption(), L"Welcome to Setup - Zolvane");
    EXPECT_EQ(GetFocus(), c(Control::ContinueButton));
    for (int position : {0, 1})
        EXPECT_FALSE(GetMenuState(window->menu(), static_cast<UINT>(position), MF_BYPOSITION) &
                     MF_GRAYED);
}

TEST_F(NativeWindowTest, KeysCtrlTabEscapeAndEnter)
{
    openProxyPage();
    // Ctrl+Tab and Escape change nothing.
    press(VK_TAB, true);
    EXPECT_EQ(window->activePage(), Page::Proxy);
    EXPECT_EQ(GetFocus(), c(Control::UseProxyCheckBox));
    press(VK_ESCAPE);
    EXPECT_EQ(window->activePage(), Page::Proxy);
    // Enter on a check box neither ticks it nor presses a button.
    press(VK_RETURN);
    EXPECT_EQ(window->activePage(), Page::Proxy);
    EXPECT_EQ(SendMessageW(c(Control::UseProxyCheckBox), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    // Space ticks it; Enter presses the focused button.
    press(VK_SPACE);
    EXPECT_EQ(SendMessageW(c(Control::UseProxyCheckBox), BM_GETCHECK, 0, 0), BST_CHECKED);
    SetFocus(c(Control::ProxyContinueButton));
    press(VK_RETURN);
    EXPECT_EQ(window->activePage(), Page::Welcome);
}

TEST_F(NativeWindowTest, AltAndTheAccessKeyPressesTheButton)
{
    // Alt+C on the Proxy page: its Continue. (Alt+F and Alt+P open the
    // menus in the system's modal menu loop, which a test in-process
    // cannot answer; the menus' captions carry the keys, as checked above.)
    openProxyPage();
    HWND focus = GetFocus();
    constexpr LPARAM AltDown = 1 | (1 << 29);
    PostMessageW(focus, WM_SYSKEYDOWN, 'C', AltDown);
    pump();
    PostMessageW(focus, WM_SYSKEYUP, 'C', AltDown | (LPARAM{3} << 30));
    pump();
    EXPECT_EQ(window->activePage(), Page::Welcome);
}

TEST_F(NativeWindowTest, PasswordShowsXAndTheFieldsReadBack)
{
    openProxyPage();
    const std::pair<Control, const wchar_t *> typed[] = {
        {Control::ProxyServerEdit, L"proxy.example"},
        {Control::ProxyPortEdit, L"3128"},
        {Control::ProxyUserNameEdit, L"me"},
        {Control::ProxyPasswordEdit, L"s3cr3t !"},
    };
    for (const auto &[edit, text] : typed) {
        SetFocus(c(edit));
        for (const wchar_t *ch = text; *ch != 0; ++ch)
            PostMessageW(c(edit), WM_CHAR, *ch, 1);
        pump();
        EXPECT_EQ(winview::windowText(c(edit)), text);
    }
    EXPECT_EQ(SendMessageW(c(Control::ProxyPasswordEdit), EM_GETPASSWORDCHAR, 0, 0), L'x');
    SendMessageW(c(Control::ProxyAuthenticationCheckBox), BM_CLICK, 0, 0);
    const proxy::ProxyPageFields fields = window->view().proxyFields();
    EXPECT_FALSE(fields.useProxy);
    EXPECT_TRUE(fields.authenticate);
    EXPECT_EQ(fields.server, "proxy.example");
    EXPECT_EQ(fields.port, "3128");
    EXPECT_EQ(fields.user, "me");
    EXPECT_EQ(fields.password, "s3cr3t !");
}

TEST_F(NativeWindowTest, FlatEditFill)
{
    openProxyPage();
    HWND server = c(Control::ProxyServerEdit);
    HWND port = c(Control::ProxyPortEdit);
    EXPECT_FALSE(winview::flatEditLit(server)); // idle, the focus on the check box
    SetFocus(server);
    EXPECT_TRUE(winview::flatEditLit(server));
    SendMessageW(port, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_FALSE(winview::flatEditLit(port)); // another flat box has the focus
    SetFocus(c(Control::ProxyAuthenticationCheckBox));
    EXPECT_FALSE(winview::flatEditLit(server));
    EXPECT_TRUE(winview::flatEditLit(port)); // the mouse still rests on it
    SendMessageW(port, WM_MOUSELEAVE, 0, 0);
    EXPECT_FALSE(winview::flatEditLit(port));
    // The frame around the text: 3 pixels on every side.
    RECT outer;
    RECT inner;
    GetWindowRect(server, &outer);
    GetClientRect(server, &inner);
    EXPECT_EQ((outer.right - outer.left) - inner.right, 6);
    EXPECT_EQ((outer.bottom - outer.top) - inner.bottom, 6);
}

TEST_F(NativeWindowTest, InputIsDroppedWhileBlocked)
{
    // Keys and a click on the focused Continue of the Proxy page.
    openProxyPage();
    HWND button = c(Control::ProxyContinueButton);
    SetFocus(button);
    window->view().setInputBlocked(true);
    press(VK_SPACE);
    press(VK_RETURN);
    PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    PostMessageW(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    pump();
    EXPECT_EQ(window->activePage(), Page::Proxy);
    window->view().setInputBlocked(false);
    press(VK_SPACE);
    EXPECT_EQ(window->activePage(), Page::Welcome);
}

// ---- What the wizard shows ----

TEST(SegmentedBarBlocks, LitBlocksOfARange)
{
    struct Row {
        const char *name;
        std::int64_t maximum;
        std::int64_t position;
        std::int64_t stored;
        int lit;
    };
    const std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    const Row rows[] = {
        {"empty", 100, 0, 0, 0},
        {"half", 100, 50, 50, 20},
        {"full", 100, 100, 100, 41},
        {"one block exactly", 41, 1, 1, 1},
        {"just short of one block", 4100, 99, 99, 0},
        {"above the maximum", 100, 150, 100, 41},
        {"below the minimum", 100, -5, 0, 0},
        {"empty range", 0, 7, 0, 0},
        {"past 2 GiB of 3 GiB", 3221225472, 2147483648, 2147483648, 27},
        {"largest count, full", largest, largest, largest, 41},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        winview::SegmentedBar bar;
        ASSERT_EQ(bar.blockCount(), 41);
        bar.setMaximum(row.maximum);
        bar.setPosition(row.position);
        EXPECT_EQ(bar.position(), row.stored);
        EXPECT_EQ(bar.litBlocks(), row.lit);
        // It draws exactly the blocks it counts, the empty range included.
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 372, 14);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        bar.paint(dc, RECT{0, 0, 372, 14}, 96);
        int green = 0;
        for (int i = 0; i < 41; ++i)
            green += GetPixel(dc, 2 + i * 9 + 4, 7) == RGB(46, 211, 49);
        EXPECT_EQ(green, row.lit);
        EXPECT_EQ(GetPixel(dc, 0, 0), RGB(160, 150, 131));
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
}

TEST_F(NativeWindowTest, BarReportsItsPercentage)
{
    HWND bar = c(Control::ProgressBar);
    window->view().setProgressBar(50, 100);
    EXPECT_EQ(window->progressBar().litBlocks(), 20);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 50);
    EXPECT_EQ(SendMessageW(bar, PBM_GETRANGE, FALSE, 0), 100);
    // A maximum below the position lowers it.
    window->view().setProgressBar(80, 100);
    window->view().setProgressBar(80, 30);
    EXPECT_EQ(window->progressBar().position(), 30);
    EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), 100);
}

TEST_F(NativeWindowTest, TransferLooks)
{
    const auto shown = [this](Control which) {
        return (GetWindowLongPtrW(c(which), GWL_STYLE) & WS_VISIBLE) != 0;
    };
    window->view().showTransferLook(wizard::TransferLook::Running);
    EXPECT_TRUE(window->fileCopyAnimation().active());
    EXPECT_TRUE(shown(Control::FileCopyAnimation));
    EXPECT_FALSE(shown(Control::TransferStateLabel));
    EXPECT_TRUE(shown(Control::DownloadingSign));
    EXPECT_FALSE(shown(Control::CompleteSign));
    window->view().setText(wizard::Text::TransferState, "Download Cancelled");
    window->view().showTransferLook(wizard::TransferLook::Stopped);
    EXPECT_FALSE(window->fileCopyAnimation().active());
    EXPECT_FALSE(shown(Control::FileCopyAnimation));
    EXPECT_TRUE(shown(Control::TransferStateLabel));
    EXPECT_TRUE(shown(Control::DownloadingSign));
    EXPECT_FALSE(shown(Control::CompleteSign));
    // The globe then says to a screen reader what the text beside it says.
    EXPECT_EQ(winview::windowText(c(Control::DownloadingSign)), L"Download Cancelled");
    window->view().showTransferLook(wizard::TransferLook::Complete);
    EXPECT_FALSE(shown(Control::DownloadingSign));
    EXPECT_TRUE(shown(Control::CompleteSign));
}

TEST_F(NativeWindowTest, TextsCrossAsUtf8AndAsTheSystemsBytes)
{
    window->view().setCaption("45% of setup \xE2\x9C\x93 \xC3\xA4");
    EXPECT_EQ(caption(), L"45% of setup \x2713 \x00E4");
    // A longer name widens the label to the right, on one line.
    HWND name = c(Control::FileNameLabel);
    const RECT before = inParent(name);
    window->view().setText(wizard::Text::FileName, "a-much-longer-setup-file-name-\xC3\xA4.exe");
    EXPECT_EQ(winview::windowText(name), L"a-much-longer-setup-file-name-\x00E4.exe");
    const RECT after = inParent(name);
    EXPECT_EQ(after.left, before.left);
    EXPECT_GT(after.right, before.right);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    window->view().setButtonText(wizard::Button::Progress, "Close");
    EXPECT_EQ(winview::windowText(c(Control::ProgressButton)), L"Close");
    // The boxes: a plain one, the error box, and the failure's own text
    // with its full stop.
    window->view().showMessage("Line one\r\nline two");
    window->view().showError("It failed");
    window->view().showUnexpectedFailure("Access denied");
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, L"Line one\r\nline two");
    EXPECT_EQ(boxes[0].flags & MB_ICONMASK, 0u);
    EXPECT_EQ(boxes[1].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
    EXPECT_EQ(boxes[2].text, L"Access denied.");
    EXPECT_EQ(boxes[2].flags & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
}

TEST_F(NativeWindowTest, AccessibleNamesAndTheBarsRole)
{
    // What a screen reader reads through the system's objects.
    const auto object = [](HWND window) {
        IAccessible *accessible = nullptr;
        AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                   reinterpret_cast<void **>(&accessible));
        return accessible;
    };
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    const auto name = [&self](IAccessible *accessible) {
        BSTR text = nullptr;
        std::wstring result;
        if (accessible->get_accName(self, &text) == S_OK && text != nullptr)
            result = text;
        SysFreeString(text);
        return result;
    };
    const std::pair<Control, const wchar_t *> rows[] = {
        {Control::ContinueButton, L"Continue"},
        {Control::DownloadingSign, L"Downloading"},
        {Control::CompleteSign, L"Download complete"},
        {Control::ProgressBar, L"Download progress"},
    };
    for (const auto &[control, text] : rows) {
        SCOPED_TRACE(winview::toUtf8(text));
        IAccessible *accessible = object(c(control));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(name(accessible), text);
        accessible->Release();
    }
    // Wine has no CreateStdAccessibleProxyW (a stub there that ends the
    // process), so under wine the bar keeps the default object and its
    // progress-bar role is left unchecked.
    if (winview::runsUnderWine())
        return;
    IAccessible *bar = object(c(Control::ProgressBar));
    ASSERT_NE(bar, nullptr);
    VARIANT role;
    VariantInit(&role);
    EXPECT_EQ(bar->get_accRole(self, &role), S_OK);
    EXPECT_EQ(role.lVal, ROLE_SYSTEM_PROGRESSBAR);
    bar->Release();
}

// ---- The error box ----

// A window's accessible name as a screen reader reads it.
std::wstring accessibleName(HWND window, LONG objectId)
{
    IAccessible *accessible = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(objectId),
                                          __uuidof(IAccessible),
                                          reinterpret_cast<void **>(&accessible))) ||
        accessible == nullptr)
        return L"(none)";
    VARIANT self;
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    std::wstring name;
    if (accessible->get_accName(self, &text) == S_OK && text != nullptr)
        name = text;
    SysFreeString(text);
    accessible->Release();
    return name;
}

RECT inParentOf(HWND control)
{
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT *>(&r), 2);
    return r;
}

RECT workAreaOf(HWND window)
{
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    return monitor.rcWork;
}

// What the box showed while it was open, read as a person or a screen
// reader would.
struct BoxSeen {
    HWND box = nullptr;
    std::wstring caption;
    std::wstring message;
    std::wstring button;
    std::wstring accessibleCaption; // of the box's client object
    std::wstring accessibleWindow;  // of its window object
    std::wstring accessibleMessage;
    RECT frame{}; // on the screen
    RECT icon{};  // these in the box's client area
    RECT text{};
    RECT ok{};
    RECT client{};
    bool iconShown = false;
    bool okFocused = false;
    bool okDefault = false;
    LRESULT defaultId = 0;
    LOGFONTW font{};
    bool textFits = false;    // the message drawn at its width fits its control
    bool ownerEnabled = true; // the owner while the box is open
    bool ownerRepainted = false;
    bool stuck = false; // the box stayed after it was told to close
};

// Drives the error box from a timer of the test's own thread, which the
// box's modal loop dispatches: once the box shows, it reads it and has the
// owner invalidated; on the next tick it checks that the owner was painted
// meanwhile, then closes the box the way the case asks (and ends it by
// force when that did not work, so that a fault fails the test instead of
// hanging it).
class BoxDriver
{
public:
    using Action = std::function<void(HWND box)>;

    BoxDriver(HWND owner, Action before, Action close)
        : owner_(owner), before_(std::move(before)), close_(std::move(close))
    {
        current_ = this;
        timer_ = SetTimer(nullptr, 0, 20, tick);
    }
    ~BoxDriver()
    {
        KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    BoxDriver(const BoxDriver &) = delete;
    BoxDriver &operator=(const BoxDriver &) = delete;

    BoxSeen seen;
    bool found() const { return seen.box != nullptr; }

private:
    static BOOL CALLBACK findBox(HWND window, LPARAM lParam)
    {
        auto *self = reinterpret_cast<BoxDriver *>(lParam);
        wchar_t cls[16] = {};
        GetClassNameW(window, cls, 16);
        if (std::wstring(cls) != L"#32770" || GetWindow(window, GW_OWNER) != self->owner_ ||
            !IsWindowVisible(window))
            return TRUE;
        self->seen.box = window;
        return FALSE;
    }

    void read(HWND box)
    {
        HWND icon = GetDlgItem(box, winview::ErrorBoxIcon);
        HWND text = GetDlgItem(box, winview::ErrorBoxMessage);
        HWND ok = GetDlgItem(box, IDOK);
        seen.caption = winview::windowText(box);
        seen.message = winview::windowText(text);
        seen.button = winview::windowText(ok);
        seen.accessibleCaption = accessibleName(box, OBJID_CLIENT);
        seen.accessibleWindow = accessibleName(box, OBJID_WINDOW);
        seen.accessibleMessage = accessibleName(text, OBJID_CLIENT);
        GetWindowRect(box, &seen.frame);
        GetClientRect(box, &seen.client);
        seen.icon = inParentOf(icon);
        seen.text = inParentOf(text);
        seen.ok = inParentOf(ok);
        seen.iconShown = (GetWindowLongPtrW(icon, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
                         SendMessageW(icon, STM_GETICON, 0, 0) != 0;
        seen.okFocused = GetFocus() == ok;
        seen.okDefault =
            (GetWindowLongPtrW(ok, GWL_STYLE) & BS_TYPEMASK) == static_cast<LONG>(BS_DEFPUSHBUTTON);
        seen.defaultId = SendMessageW(box, DM_GETDEFID, 0, 0);
        auto *font = reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0));
        GetObjectW(font, sizeof seen.font, &seen.font);
        HDC dc = GetDC(text);
        HGDIOBJ old = SelectObject(dc, font);
        RECT need{0, 0, seen.text.right - seen.text.left, 0};
        DrawTextW(dc, seen.message.c_str(), static_cast<int>(seen.message.size()), &need,
                  DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS | DT_EDITCONTROL);
        SelectObject(dc, old);
        ReleaseDC(text, dc);
        seen.textFits = need.right <= seen.text.right - seen.text.left &&
                        need.bottom <= seen.text.bottom - seen.text.top;
        seen.ownerEnabled = owner_ == nullptr || IsWindowEnabled(owner_);
    }

    static void CALLBACK tick(HWND, UINT, UINT_PTR, DWORD)
    {
        BoxDriver *self = current_;
        if (self == nullptr)
            return;
        ++self->ticks_;
        switch (self->phase_) {
        case Phase::Waiting:
            EnumThreadWindows(GetCurrentThreadId(), findBox, reinterpret_cast<LPARAM>(self));
            if (self->seen.box == nullptr)
                return;
            if (self->before_)
                self->before_(self->seen.box);
            self->read(self->seen.box);
            if (self->owner_ != nullptr)
                RedrawWindow(self->owner_, nullptr, nullptr,
                             RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            self->phase_ = Phase::Reading;
            return;
        case Phase::Reading: {
            HWND box = self->seen.box;
            self->seen.ownerRepainted =
                self->owner_ == nullptr || !GetUpdateRect(self->owner_, nullptr, FALSE);
            self->phase_ = Phase::Closing;
            self->closedAt_ = self->ticks_;
            self->close_(box);
            return;
        }
        case Phase::Closing:
            if (IsWindow(self->seen.box) && self->ticks_ - self->closedAt_ > 50) {
                self->seen.stuck = true;
                EndDialog(self->seen.box, 0);
            }
            return;
        }
    }

    enum class Phase { Waiting, Reading, Closing };
    static inline BoxDriver *current_ = nullptr;
    HWND owner_;
    Action before_;
    Action close_;
    UINT_PTR timer_ = 0;
    Phase phase_ = Phase::Waiting;
    int ticks_ = 0;
    int closedAt_ = 0;
};

// A key as the keyboard sends it to the box's control with the focus.
BoxDriver::Action keyPress(UINT key)
{
    return [key](HWND) {
        HWND focus = GetFocus();
        PostMessageW(focus, WM_KEYDOWN, key, 1);
        PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    };
}

// The real error box over the real window: no hook stands in for it.
class ErrorBoxTest : public NativeWindowTest
{
protected:
    ErrorBoxTest() { services.messageBox = nullptr; }

    BoxSeen showError(const std::string &message, const BoxDriver::Action &close,
                      const BoxDriver::Action &before = {})
    {
        BoxDriver driver(window->handle(), before, close);
        window->view().showError(message);
        EXPECT_TRUE(driver.found()) << "no box showed";
        EXPECT_FALSE(driver.seen.stuck) << "the box did not close";
        EXPECT_FALSE(IsWindow(driver.seen.box));
        return driver.seen;
    }
};

TEST_F(ErrorBoxTest, LooksReadsAndSitsOverTheWindow)
{
    ASSERT_EQ(window->dpi(), 96u) << "the figures below are for 96 dpi";
    // The launch failure's form: carriage returns and spaces around it.
    const std::string message = "\r      Unable to open C:\\Users\\me\\Downloads.      \r";
    const BoxSeen seen = showError(message, keyPress(VK_ESCAPE));
    EXPECT_EQ(seen.caption, L"Zolvane Setup Download");
    EXPECT_EQ(seen.message, latin1(message)); // unchanged
    EXPECT_EQ(seen.button, L"OK");
    // A screen reader names the box by its caption and reads the message.
    // (Wine's window objects have no name; Windows names them by the
    // caption too.)
    EXPECT_EQ(seen.accessibleCaption, L"Zolvane Setup Download");
    if (!winview::runsUnderWine()) {
        EXPECT_EQ(seen.accessibleWindow, L"Zolvane Setup Download");
    }
    EXPECT_EQ(seen.accessibleMessage, latin1(message));
    // OK is the default button and has the focus.
    EXPECT_TRUE(seen.okFocused);
    EXPECT_TRUE(seen.okDefault);
    EXPECT_EQ(seen.defaultId, MAKELRESULT(IDOK, DC_HASDEFID));
    // The message in MS Sans Serif 8 pt, whole.
    EXPECT_STREQ(seen.font.lfFaceName, L"MS Sans Serif");
    EXPECT_EQ(seen.font.lfHeight, -11);
    EXPECT_EQ(seen.font.lfWeight, FW_NORMAL);
    EXPECT_TRUE(seen.textFits);
    // The error icon at the top left, the message beside it at its top, OK
    // below both and in the middle.
    EXPECT_TRUE(seen.iconShown);
    EXPECT_EQ(seen.icon.left, 12);
    EXPECT_EQ(seen.icon.top, 12);
    EXPECT_EQ(seen.icon.right - seen.icon.left, 32);
    EXPECT_EQ(seen.icon.bottom - seen.icon.top, 32);
    EXPECT_EQ(seen.text.left, seen.icon.right + 12);
    EXPECT_EQ(seen.text.top, seen.icon.top);
    EXPECT_GE(seen.ok.top, std::max(seen.icon.bottom, seen.text.bottom) + 12);
    EXPECT_EQ(seen.ok.right - seen.ok.left, 75);
    EXPECT_EQ(seen.ok.bottom - seen.ok.top, 25);
    EXPECT_LE(std::abs((seen.ok.left + seen.ok.right) - seen.client.right), 1);
    EXPECT_LE(seen.text.right, seen.client.right - 12);
    // Centred on the window's outer rectangle.
    RECT owner;
    GetWindowRect(window->handle(), &owner);
    EXPECT_LE(std::abs((seen.frame.left + seen.frame.right) - (owner.left + owner.right)), 1);
    EXPECT_LE(std::abs((seen.frame.top + seen.frame.bottom) - (owner.top + owner.bottom)), 1);
    // Modal: the window took no input meanwhile, yet it was painted; after
    // it, the window is as before, the focus back on its button.
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_TRUE(seen.ownerRepainted);
    pump();
    EXPECT_TRUE(IsWindowEnabled(window->handle()));
    EXPECT_EQ(GetFocus(), c(Control::ContinueButton));
    EXPECT_EQ(window->activePage(), Page::Welcome);
}

TEST_F(ErrorBoxTest, EveryWayOfClosingIt)
{
    struct Row {
        const char *name;
        BoxDriver::Action close;
    };
    const Row rows[] = {
        {"Enter", keyPress(VK_RETURN)},
        {"Escape", keyPress(VK_ESCAPE)},
        {"Space on OK", keyPress(VK_SPACE)},
        {"Alt+F4",
         [](HWND) {
             constexpr LPARAM AltDown = 1 | (1 << 29);
             HWND focus = GetFocus();
             PostMessageW(focus, WM_SYSKEYDOWN, VK_F4, AltDown);
             PostMessageW(focus, WM_SYSKEYUP, VK_F4, AltDown | (LPARAM{3} << 30));
         }},
        {"a click on OK",
         [](HWND box) {
             HWND ok = GetDlgItem(box, IDOK);
             PostMessageW(ok, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
             PostMessageW(ok, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
         }},
        {"the close box",
         [](HWND box) {
             PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        showError("Unable to execute C:\\setup.exe.", row.close);
        pump();
        EXPECT_TRUE(IsWindowEnabled(window->handle()));
    }
}

TEST_F(ErrorBoxTest, ALongPathWrapsWithinTheScreen)
{
    // A path of 240 characters without a space in it.
    const std::string path =
        "C:\\Users\\someone\\AppData\\Local\\Temp\\" + std::string(190, 'x') + "\\tarnwick.exe";
    const std::string message = "\r      Unable to execute " + path + ".      \r";
    const BoxSeen seen = showError(message, keyPress(VK_RETURN));
    EXPECT_EQ(seen.message, latin1(message));
    EXPECT_TRUE(seen.textFits);
    EXPECT_LE(seen.text.right - seen.text.left, 420);
    EXPECT_GE(seen.text.bottom - seen.text.top, 4 * 13) << "the path is broken over lines";
    const RECT work = workAreaOf(window->handle());
    EXPECT_LE(seen.frame.right - seen.frame.left, work.right - work.left);

    // A short message keeps a width where the caption and OK fit.
    const BoxSeen small = showError("No.", keyPress(VK_RETURN));
    EXPECT_GE(small.text.right - small.text.left, 180);
}

TEST_F(ErrorBoxTest, MovedWhollyOntoTheWorkArea)
{
    const RECT work = workAreaOf(window->handle());
    RECT frame;
    GetWindowRect(window->handle(), &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    struct Row {
        const char *name;
        POINT windowAt;
    };
    const Row rows[] = {
        {"window hanging off the bottom right", {work.right - 60, work.bottom - 40}},
        {"window hanging off the top left", {work.left - width + 60, work.top - height + 40}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SetWindowPos(window->handle(), nullptr, row.windowAt.x, row.windowAt.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        const BoxSeen seen = showError("It failed.", keyPress(VK_ESCAPE));
        EXPECT_GE(seen.frame.left, work.left);
        EXPECT_GE(seen.frame.top, work.top);
        EXPECT_LE(seen.frame.right, work.right);
        EXPECT_LE(seen.frame.bottom, work.bottom);
    }
    // Without a window, on the middle of the screen.
    BoxDriver driver(nullptr, {}, keyPress(VK_ESCAPE));
    winview::showErrorBox(GetModuleHandleW(nullptr), nullptr, L"It failed.",
                          winview::ApplicationTitle);
    ASSERT_TRUE(driver.found());
    const RECT &box = driver.seen.frame;
    EXPECT_LE(std::abs((box.left + box.right) - (work.left + work.right)), 1);
    EXPECT_LE(std::abs((box.top + box.bottom) - (work.top + work.bottom)), 1);
}

TEST_F(ErrorBoxTest, ScaledWhenItMovesToADenserScreen)
{
    // What the system sends when the box lands on a 144-dpi monitor (wine
    // has one density for every screen, so the test sends it).
    const BoxSeen seen = showError("It failed.", keyPress(VK_ESCAPE), [](HWND box) {
        RECT suggested;
        GetWindowRect(box, &suggested);
        SendMessageW(box, WM_DPICHANGED, MAKEWPARAM(144, 144),
                     reinterpret_cast<LPARAM>(&suggested));
    });
    EXPECT_EQ(seen.font.lfHeight, -17); // 11 * 1.5, rounded
    EXPECT_EQ(seen.icon.left, 18);
    EXPECT_EQ(seen.icon.right - seen.icon.left, 48);
    EXPECT_EQ(seen.text.left, 84);
    EXPECT_EQ(seen.ok.right - seen.ok.left, 113);
    EXPECT_EQ(seen.ok.bottom - seen.ok.top, 38);
    EXPECT_TRUE(seen.textFits);
    RECT owner;
    GetWindowRect(window->handle(), &owner);
    EXPECT_LE(std::abs((seen.frame.left + seen.frame.right) - (owner.left + owner.right)), 1);
    EXPECT_LE(std::abs((seen.frame.top + seen.frame.bottom) - (owner.top + owner.bottom)), 1);
}

// ---- Painting at the screen's pace ----

// The window on a clock of the test's own.
class FramePacingTest : public NativeWindowTest
{
protected:
    FramePacingTest()
    {
        services.frameClock = [this] {
            return now;
        };
    }

    // Every time a label is drawn, and what it showed: a static control
    // asks its parent for its colours each time it draws its text, and the
    // panels hand that on to the window.
    struct Drawn {
        std::chrono::steady_clock::time_point at;
        std::wstring text;
    };
    static LRESULT CALLBACK watch(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR data)
    {
        auto *self = reinterpret_cast<FramePacingTest *>(data);
        if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == self->watched)
            self->drawn.push_back({self->now, winview::windowText(self->watched)});
        return DefSubclassProc(window, message, wParam, lParam);
    }

    std::chrono::steady_clock::time_point now{};
    HWND watched = nullptr;
    std::vector<Drawn> drawn;
};

TEST_F(FramePacingTest, ALabelChangingEveryBlockIsPaintedOncePerFrame)
{
    window->view().showPage(Page::Progress);
    pump();
    watched = c(Control::TransferRateLabel);
    ASSERT_TRUE(SetWindowSubclass(window->handle(), watch, 1, reinterpret_cast<DWORD_PTR>(this)));
    const std::chrono::nanoseconds frame = window->view().frameInterval();
    ASSERT_GT(frame.count(), 0);
    // Four blocks a frame, each a new rate and a pump (after the block, or
    // while the network is waited for).
    const std::chrono::nanoseconds block = frame / 4;
    constexpr int Blocks = 200;
    for (int i = 1; i <= Blocks; ++i) {
        now += block;
        window->view().setText(wizard::Text::TransferRate, std::to_string(i) + " KB/Sec");
        if (i % 2 == 0)
            window->view().pumpAfterChange();
        else
            window->view().pumpWhileWaiting();
        // What is drawn is the rate of the moment, never an older one.
        if (!drawn.empty() && drawn.back().at == now) {
            EXPECT_EQ(drawn.back().text, latin1(std::to_string(i) + " KB/Sec")) << i;
        }
    }
    ASSERT_GE(drawn.size(), 2u);
    // At most one paint per frame, and one in every frame: a change is on
    // the screen at most a frame (and a block) late.
    for (size_t i = 1; i < drawn.size(); ++i) {
        EXPECT_GE(drawn[i].at - drawn[i - 1].at, frame) << i;
        EXPECT_LE(drawn[i].at - drawn[i - 1].at, frame + block) << i;
    }
    EXPECT_LE(drawn.size(), static_cast<size_t>(Blocks / 4 + 1));
    // The last state is painted before the program may block: paintNow
    // waits for the frame that is due.
    now += block;
    window->view().setText(wizard::Text::TransferRate, "Done");
    const size_t before = drawn.size();
    window->view().paintNow();
    ASSERT_EQ(drawn.size(), before + 1);
    EXPECT_EQ(drawn.back().text, L"Done");
    // Nothing changed: nothing more is painted.
    now += 2 * frame;
    window->view().pumpWhileWaiting();
    window->view().paintNow();
    EXPECT_EQ(drawn.size(), before + 1);
    RemoveWindowSubclass(window->handle(), watch, 1);
}

// ---- Against the loopback site, and the end ----

TEST_F(NativeWindowTest, ContinueShowsTheChoicePage)
{
    continueToChoicePage("setup-2.0.exe");
    EXPECT_TRUE(IsWindowVisible(c(Control::ChoicePage)));
    EXPECT_FALSE(IsWindowVisible(c(Control::WelcomePage)));
    EXPECT_EQ(winview::windowText(c(Control::FileNameLabel)), L"setup-2.0.exe");
    EXPECT_EQ(caption(), L"File Download - Zolvane");
    EXPECT_EQ(GetFocus(), c(Control::SaveButton));
    EXPECT_TRUE(boxes.empty());
    // Save, and the dialog given up: the Choice page stays.
    SendMessageW(c(Control::SaveButton), BM_CLICK, 0, 0);
    pump();
    ASSERT_EQ(proposedNames.size(), 1u);
    EXPECT_EQ(proposedNames[0], "setup-2.0.exe");
    EXPECT_EQ(window->activePage(), Page::Choice);
}

TEST_F(NativeWindowTest, RunDownloadsShowsTheEndAndStartsTheFile)
{
    continueToChoicePage();
    server.expect(Reply::inPieces(std::string(300 * 1024, 'x'), 8));
    SendMessageW(c(Control::RunButton), BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(window->activePage(), Page::Progress);
    EXPECT_EQ(caption(), L"Download complete");
    EXPECT_EQ(window->progressBar().litBlocks(), 41);
    EXPECT_FALSE(window->fileCopyAnimation().active());
    EXPECT_TRUE(IsWindowVisible(c(Control::CompleteSign)));
    EXPECT_FALSE(IsWindowVisible(c(Control::FileCopyAnimation)));
    EXPECT_EQ(winview::windowText(c(Control::ProgressButton)), L"Close");
    // Verified and handed to the shell, which the window owns.
    ASSERT_EQ(shell->calls.size(), 1u);
    EXPECT_EQ(shell->calls[0].verb, "open");
    // In a folder of the Run's own in the temporary folder, and started
    // from there.
    const std::string &file = shell->calls[0].file;
    EXPECT_TRUE(file.starts_with(temp.systemPath(std::string(platform::RunFolderPrefix)))) << file;
    EXPECT_TRUE(file.ends_with("\\tarnwick.exe")) << file;
    EXPECT_EQ(shell->calls[0].folder, file.substr(0, file.rfind('\\')));
    EXPECT_EQ(test::fileBytes(file), std::string(300 * 1024, 'x'));
    EXPECT_EQ(shell->calls[0].owner, static_cast<void *>(window->handle()));
    EXPECT_TRUE(boxes.empty());
}

// A Save to a folder named in Polish and Japanese letters, as the save
// dialog answers it (UTF-8): the file arrives there whole, the page names
// the folder in its letters, and Run Setup starts it from there.
TEST_F(NativeWindowTest, SaveToAFolderInAnyLettersArrivesAndStartsThere)
{
    const std::string letters = "\xC5\x81ukasz \xE6\x9D\xB1\xE4\xBA\xAC";
    const std::string folder = temp.systemPath(letters);
    ASSERT_TRUE(CreateDirectoryW(text::wideFromUtf8(folder).c_str(), nullptr));
    const std::string chosen = folder + "\\tarnwick.exe";
    saveAnswer = chosen;
    continueToChoicePage();
    server.expect(Reply::inPieces(std::string(100 * 1024, 's'), 4));
    SendMessageW(c(Control::SaveButton), BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(caption(), L"Download complete");
    EXPECT_EQ(test::fileBytes(chosen), std::string(100 * 1024, 's'));
    EXPECT_EQ(winview::windowText(c(Control::SavingToLabel)), text::wideFromUtf8(chosen));
    EXPECT_TRUE(shell->calls.empty());

    SendMessageW(c(Control::RunSetupButton), BM_CLICK, 0, 0);
    pump();
    ASSERT_EQ(shell->calls.size(), 1u);
    EXPECT_EQ(shell->calls[0].file, chosen);
    EXPECT_EQ(shell->calls[0].folder, folder);
    EXPECT_TRUE(boxes.empty());
    DeleteFileW(text::wideFromUtf8(chosen).c_str());
    RemoveDirectoryW(text::wideFromUtf8(folder).c_str());
}

TEST_F(NativeWindowTest, AFailedContinueStaysOnTheWelcomePageWithABox)
{
    server.expect(Reply::status(404, "Not Found"));
    server.expect(Reply::status(404, "Not Found"));
    SendMessageW(c(Control::ContinueButton), BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(window->activePage(), Page::Welcome);
    EXPECT_FALSE(boxes.empty());
}

TEST_F(NativeWindowTest, ClosingEndsTheLoopOnceNoHandlerRuns)
{
    // A close from inside a handler only asks for the end.
    continueToChoicePage();
    SendMessageW(c(Control::ChoiceCancelButton), BM_CLICK, 0, 0);
    EXPECT_TRUE(window->endRequested());
    EXPECT_TRUE(IsWindow(window->handle()));
    EXPECT_FALSE(window->processPendingMessages());
    EXPECT_EQ(window->run(), 0); // returns at once
}

TEST_F(NativeWindowTest, CloseBoxAndFileCloseEndTheProgram)
{
    for (const int request : {0, 1}) {
        window.reset();
        open();
        if (request == 0)
            SendMessageW(window->handle(), WM_CLOSE, 0, 0);
        else
            SendMessageW(window->handle(), WM_COMMAND, winview::CloseCommand, 0);
        EXPECT_TRUE(window->endRequested());
        EXPECT_FALSE(window->processPendingMessages());
    }
}

// ---- The taskbar button and the runs that go on by themselves ----

// The window of the taskbar button: titled with the application's title
// whatever the main window's caption says, the main window's owner, shown
// to the taskbar but off every screen; minimised, restored and closed for
// the main window.
TEST_F(NativeWindowTest, TheTaskbarButtonsWindowOwnsTheMainWindowAndKeepsTheTitle)
{
    HWND application = window->applicationWindow();
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(GetWindow(window->handle(), GW_OWNER), application);
    EXPECT_EQ(GetWindow(application, GW_OWNER), nullptr);
    EXPECT_EQ(winview::windowText(application), L"Zolvane Setup Download");
    // The taskbar shows a button for a visible window that no window owns
    // and that is no tool window.
    EXPECT_TRUE(IsWindowVisible(application));
    EXPECT_EQ(GetWindowLongPtrW(application, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    RECT at;
    GetWindowRect(application, &at);
    EXPECT_TRUE(IsRectEmpty(&at));
    EXPECT_LT(at.right, GetSystemMetrics(SM_XVIRTUALSCREEN));
    EXPECT_LT(at.bottom, GetSystemMetrics(SM_YVIRTUALSCREEN));

    continueToChoicePage();
    EXPECT_EQ(caption(), L"File Download - Zolvane");
    EXPECT_EQ(winview::windowText(application), L"Zolvane Setup Download");

    // Activated itself (Alt+Tab, its button), it hands the activation on.
    SetActiveWindow(application);
    pump();
    EXPECT_EQ(GetActiveWindow(), window->handle());

    // A minimise of the main window minimises the button's window, which
    // takes the main window with it; restored, both are back.
    SendMessageW(window->handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
    pump();
    EXPECT_TRUE(IsIconic(application));
    EXPECT_FALSE(IsWindowVisible(window->handle()));
    ShowWindow(application, SW_RESTORE);
    pump();
    EXPECT_FALSE(IsIconic(application));
    EXPECT_TRUE(IsWindowVisible(window->handle()));

    // Close in the button's window menu is the main window's close.
    SendMessageW(application, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(window->endRequested());
}

// The taskbar's calls, as a stand-in for ITaskbarList3 records them:
// "STATE" for SetProgressState, "COMPLETED/TOTAL" for SetProgressValue.
class RecordingTaskbar final : public winview::TaskbarButton
{
public:
    explicit RecordingTaskbar(std::vector<std::string> &calls) : calls_(calls) {}
    void setProgressState(TBPFLAG state) override
    {
        switch (state) {
        case TBPF_NOPROGRESS:
            calls_.push_back("none");
            break;
        case TBPF_INDETERMINATE:
            calls_.push_back("unknown");
            break;
        case TBPF_NORMAL:
            calls_.push_back("normal");
            break;
        case TBPF_ERROR:
            calls_.push_back("failed");
            break;
        case TBPF_PAUSED:
            calls_.push_back("paused");
            break;
        }
    }
    void setProgressValue(ULONGLONG completed, ULONGLONG total) override
    {
        calls_.push_back(std::to_string(completed) + "/" + std::to_string(total));
    }

private:
    std::vector<std::string> &calls_;
};

class TaskbarTest : public NativeWindowTest
{
protected:
    TaskbarTest()
    {
        services.taskbarButton = [this](HWND button) {
            buttonWindow = button;
            return std::make_unique<RecordingTaskbar>(calls);
        };
        // The waits before another attempt pass at once.
        services.clock = [this] {
            return std::chrono::steady_clock::now() + waited;
        };
        services.pause = [this](std::chrono::milliseconds slice) {
            waited += slice;
        };
    }

    // The states the button was given, in order.
    std::vector<std::string> states() const
    {
        std::vector<std::string> found;
        for (const std::string &call : calls)
            if (call.find('/') == std::string::npos)
                found.push_back(call);
        return found;
    }
    // The share the button showed last before the state given.
    std::string shareBefore(const std::string &state) const
    {
        std::string share;
        for (const std::string &call : calls) {
            if (call == state)
                return share;
            if (call.find('/') != std::string::npos)
                share = call;
        }
        return "(no " + state + ")";
    }

    std::vector<std::string> calls;
    HWND buttonWindow = nullptr;
    std::chrono::steady_clock::duration waited{};
};

// A download cut off halfway and resumed: the bar waits paused at the half
// that came, goes on and is cleared at the end.
TEST_F(TaskbarTest, ACutDownloadPausesBeforeItsSecondAttemptAndEndsClear)
{
    continueToChoicePage();
    const std::string file(200 * 1024, 'f');
    const std::size_t half = file.size() / 2;
    const std::string size = std::to_string(file.size());
    const std::string validator = "ETag: \"v1\"\r\n";
    server.expect(Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: " + size + "\r\n" + validator +
                             "\r\n" + file.substr(0, half))
                      .close());
    server.expect(Reply::status(206, "Partial Content", file.substr(half),
                                "Content-Range: bytes " + std::to_string(half) + "-" +
                                    std::to_string(file.size() - 1) + "/" + size + "\r\n" +
                                    validator));
    SendMessageW(c(Control::RunButton), BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(caption(), L"Download complete");
    EXPECT_EQ(buttonWindow, window->applicationWindow());
    EXPECT_EQ(states(),
              (std::vector<std::string>{"unknown", "normal", "paused", "normal", "none"}));
    EXPECT_EQ(shareBefore("none"), size + "/" + size);
    // Paused at the share that had come (the value follows the state).
    const auto paused = std::find(calls.begin(), calls.end(), "paused");
    ASSERT_NE(paused, calls.end());
    ASSERT_NE(paused + 1, calls.end());
    EXPECT_EQ(*(paused + 1), std::to_string(half) + "/" + size);
    ASSERT_EQ(shell->calls.size(), 1u);
}

// A download that fails stays red; one that fails before any byte shows a
// full red bar.
TEST_F(TaskbarTest, AFailedDownloadStaysRed)
{
    continueToChoicePage();
    server.expect(Reply::status(404, "Not Found"));
    SendMessageW(c(Control::RunButton), BM_CLICK, 0, 0);
    pump();
    EXPECT_EQ(caption(), L"Download failed");
    EXPECT_EQ(states(), (std::vector<std::string>{"unknown", "failed"}));
    const std::string &share = calls.back();
    const std::size_t slash = share.find('/');
    ASSERT_NE(slash, std::string::npos);
    EXPECT_EQ(share.substr(0, slash), share.substr(slash + 1)) << share;
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(shell->calls.empty());
}

// The window tells the wizard once it has settled on the screen: a plain
// wizard then waits for the user; a passive run goes on by itself, from
// the site to the started file, and ends the program.
TEST_F(NativeWindowTest, OnlyARunForAnAdministratorGoesOnOnceTheWindowHasSettled)
{
    // SetUp showed a plain wizard, and its messages have been handled.
    EXPECT_EQ(window->activePage(), Page::Welcome);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(window->endRequested());

    window.reset();
    wizard::RunOptions passive;
    passive.style = command_line::RunStyle::Passive;
    server.expect(Reply::ok(server.url("/files/tarnwick.exe")));
    server.expect(Reply::ok(""));
    server.expect(Reply::inPieces(std::string(64 * 1024, 'p'), 4));
    window = std::make_unique<winview::NativeWindow>(
        GetModuleHandleW(nullptr), services, winview::NativeWindow::Building::WelcomePageFirst,
        passive);
    window->show();
    // Not before the window's own message.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(IsWindowVisible(window->handle()));
    pump();
    EXPECT_EQ(server.requests().size(), 3u);
    EXPECT_EQ(window->activePage(), Page::Progress);
    ASSERT_EQ(shell->calls.size(), 1u);
    EXPECT_TRUE(shell->calls[0].file.ends_with("\\tarnwick.exe")) << shell->calls[0].file;
    EXPECT_TRUE(window->endRequested());
    EXPECT_EQ(window->wizard().exitCode(), 0);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(NativeWindowTest, ScaledForADenserScreen)
{
    // What the system sends when the window moves to a 144-dpi monitor.
    RECT suggested{100, 100, 800, 600};
    SendMessageW(window->handle(), WM_DPICHANGED, MAKEWPARAM(144, 144),
                 reinterpret_cast<LPARAM>(&suggested));
    EXPECT_EQ(window->dpi(), 144u);
    RECT client;
    GetClientRect(window->handle(), &client);
    EXPECT_EQ(client.right, 603);
    EXPECT_EQ(client.bottom, 342);
    expectEveryControlAtItsPlace();
    LOGFONTW title{};
    GetObjectW(window->font(FontKind::Title), sizeof title, &title);
    EXPECT_EQ(title.lfHeight, -26); // 17 * 1.5, rounded
    EXPECT_EQ(window->progressBar().blockCount(), 41);
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
