// SPDX-License-Identifier: MIT
#include "winview/single_instance.h"

#include <cstdint>
#include <thread>

namespace tzl::winview
{

namespace
{

// The window published in the mapping; null while there is none.
HWND publishedWindow(const wchar_t *mappingName)
{
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, mappingName);
    if (mapping == nullptr)
        return nullptr;
    HWND window = nullptr;
    if (const auto *value = static_cast<const volatile std::uint64_t *>(
            MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(std::uint64_t)))) {
        window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*value));
        UnmapViewOfFile(const_cast<std::uint64_t *>(value));
    }
    CloseHandle(mapping);
    return window != nullptr && IsWindow(window) ? window : nullptr;
}

} // namespace

SessionWizard::SessionWizard(const wchar_t *mutexName, const wchar_t *mappingName)
    : mappingName_(mappingName)
{
    mutex_ = CreateMutexW(nullptr, FALSE, mutexName);
    if (mutex_ == nullptr) {
        // No mutex to be had (another object of that name): nobody is held
        // back by this start, and it is not held back either.
        holds_ = true;
        return;
    }
    const DWORD waited = WaitForSingleObject(mutex_, 0);
    holds_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (holds_)
        mapping_ = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(std::uint64_t), mappingName_);
}

SessionWizard::~SessionWizard()
{
    if (mapping_ != nullptr)
        CloseHandle(mapping_);
    if (mutex_ != nullptr) {
        if (holds_)
            ReleaseMutex(mutex_);
        CloseHandle(mutex_);
    }
}

void SessionWizard::publish(HWND window)
{
    if (!holds_ || mapping_ == nullptr)
        return;
    if (auto *value = static_cast<volatile std::uint64_t *>(
            MapViewOfFile(mapping_, FILE_MAP_WRITE, 0, 0, sizeof(std::uint64_t)))) {
        *value = reinterpret_cast<std::uintptr_t>(window);
        UnmapViewOfFile(const_cast<std::uint64_t *>(value));
    }
}

bool SessionWizard::bringHoldersWindowToFront(std::chrono::milliseconds wait) const
{
    const auto until = std::chrono::steady_clock::now() + wait;
    HWND window = publishedWindow(mappingName_);
    while (window == nullptr && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        window = publishedWindow(mappingName_);
    }
    if (window == nullptr)
        return false;
    // The main window is owned by the window of its taskbar button, which is
    // what gets minimised; the activation goes to whichever of their windows
    // was active last (a box open over the main window). The calls to the
    // other process's windows do not wait for it.
    // (GA_ROOTOWNER would not find it: an owned window that is no pop-up
    // names no parent.)
    HWND root = GetWindow(window, GW_OWNER);
    if (root == nullptr)
        root = window;
    if (IsIconic(root)) {
        // Restored by its own thread, which shows the main window again;
        // the foreground goes to it after that.
        ShowWindowAsync(root, SW_RESTORE);
        const auto restoreUntil = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (IsIconic(root) && std::chrono::steady_clock::now() < restoreUntil)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (root != window && IsIconic(window))
        ShowWindowAsync(window, SW_RESTORE);
    HWND target = GetLastActivePopup(root);
    if (target == nullptr || target == root || !IsWindowVisible(target))
        target = window;
    // This process was started by the user and has the foreground to give.
    SetForegroundWindow(target);
    return true;
}

} // namespace tzl::winview
