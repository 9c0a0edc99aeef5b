// SPDX-License-Identifier: MIT
// One wizard window per user session: who holds it, and how a later start
// brings the holder's window back. A mutex belongs to a thread, and its
// thread may take it again, so each other start runs on a thread of its own,
// as it would in a process of its own. The names are the test's own.
#include "winview/single_instance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using tzl::winview::SessionWizard;
using namespace std::chrono_literals;

namespace
{

constexpr const wchar_t *MutexName = L"Local\\TzlSingleInstanceTest.Mutex";
constexpr const wchar_t *MappingName = L"Local\\TzlSingleInstanceTest.Window";

struct LaterStart {
    bool holds = false;
    bool found = false;
};

// A start on another thread: whether it holds the window, and whether it
// found the holder's window within the wait (only asked when it does not
// hold it).
void pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// This thread's windows answer meanwhile, as the holder's would.
LaterStart startElsewhere(std::chrono::milliseconds wait = 0ms)
{
    LaterStart start;
    std::atomic<bool> done{false};
    std::thread later([&] {
        SessionWizard other(MutexName, MappingName);
        start.holds = other.holds();
        if (!other.holds())
            start.found = other.bringHoldersWindowToFront(wait);
        done = true;
    });
    while (!done) {
        pump();
        std::this_thread::sleep_for(10ms);
    }
    later.join();
    pump();
    return start;
}

TEST(SessionWizard, TheFirstStartHoldsItUntilItEnds)
{
    {
        SessionWizard first(MutexName, MappingName);
        EXPECT_TRUE(first.holds());
        // Held, but no window published yet: a later start gives way and
        // finds nothing to bring up.
        const LaterStart later = startElsewhere(100ms);
        EXPECT_FALSE(later.holds);
        EXPECT_FALSE(later.found);
    }
    // Let go: the next start holds it.
    EXPECT_TRUE(startElsewhere().holds);

    // A holder that ended without letting go, as a killed process does,
    // holds it no more: its thread ends with the mutex taken (the object is
    // never destroyed).
    std::thread([] {
        const auto *gone = new SessionWizard(MutexName, MappingName);
        EXPECT_TRUE(gone->holds());
    }).join();
    SessionWizard after(MutexName, MappingName);
    EXPECT_TRUE(after.holds());
}

// The holder's window is owned by the window of its taskbar button, which
// is what gets minimised; a later start restores it and activates the main
// window.
TEST(SessionWizard, ALaterStartRestoresTheHoldersWindow)
{
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TzlSingleInstanceTestWindow";
    RegisterClassW(&cls);
    HWND owner = CreateWindowExW(0, cls.lpszClassName, L"owner", WS_POPUP | WS_MINIMIZEBOX, 0, 0, 0,
                                 0, nullptr, nullptr, cls.hInstance, nullptr);
    HWND main = CreateWindowExW(0, cls.lpszClassName, L"main", WS_OVERLAPPEDWINDOW, 10, 10, 200,
                                100, owner, nullptr, cls.hInstance, nullptr);
    ASSERT_NE(main, nullptr);
    ShowWindow(owner, SW_SHOWNA);
    ShowWindow(main, SW_SHOW);
    ShowWindow(owner, SW_MINIMIZE);
    pump();
    ASSERT_TRUE(IsIconic(owner));

    {
        SessionWizard holder(MutexName, MappingName);
        ASSERT_TRUE(holder.holds());
        holder.publish(main);
        const LaterStart later = startElsewhere(1s);
        EXPECT_FALSE(later.holds);
        EXPECT_TRUE(later.found);
        EXPECT_FALSE(IsIconic(owner));
        EXPECT_TRUE(IsWindowVisible(main));
        EXPECT_EQ(GetForegroundWindow(), main);
    }
    DestroyWindow(owner);
}

} // namespace
