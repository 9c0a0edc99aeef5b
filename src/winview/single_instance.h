// SPDX-License-Identifier: MIT
// One wizard window per user session: a plain start while the session's
// wizard window is open brings that window to the front instead of opening
// another. The window's run holds a named mutex in the session's namespace
// ("Local\") and publishes its window in a small named mapping, where a
// later start finds it.
#pragma once

#include <windows.h>

#include <chrono>

namespace tzl::winview
{

class SessionWizard
{
public:
    // The names of the program's; a test gives its own.
    static constexpr const wchar_t *MutexName = L"Local\\TarnwickSetup.WizardWindow";
    static constexpr const wchar_t *WindowMappingName = L"Local\\TarnwickSetup.WizardWindow.Handle";

    // Takes the session's wizard window unless another start holds it
    // (a mutex whose holder has ended without letting it go is taken).
    explicit SessionWizard(const wchar_t *mutexName = MutexName,
                           const wchar_t *mappingName = WindowMappingName);
    ~SessionWizard();
    SessionWizard(const SessionWizard &) = delete;
    SessionWizard &operator=(const SessionWizard &) = delete;

    // Whether this start holds the session's wizard window.
    bool holds() const { return holds_; }
    // Makes the window known to later starts (once it is on the screen).
    void publish(HWND window);
    // For a start that does not hold it: the holder's window, once the
    // holder has published it (waiting up to `wait`, as it may be starting
    // still), is restored if minimised and brought to the front. False when
    // no window was found.
    bool bringHoldersWindowToFront(std::chrono::milliseconds wait) const;

private:
    const wchar_t *mappingName_;
    HANDLE mutex_ = nullptr;
    HANDLE mapping_ = nullptr;
    bool holds_ = false;
};

} // namespace tzl::winview
