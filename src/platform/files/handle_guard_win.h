// SPDX-License-Identifier: MIT
// A handle closed when it goes out of scope, unless it was handed over.
#pragma once

#if !defined(_WIN32)
#error "handle_guard_win.h is for Windows"
#endif

#include <windows.h>

namespace tzl::platform
{

class HandleGuard
{
public:
    explicit HandleGuard(HANDLE handle) : handle_(handle) {}
    ~HandleGuard()
    {
        if (valid())
            ::CloseHandle(handle_);
    }
    HandleGuard(const HandleGuard &) = delete;
    HandleGuard &operator=(const HandleGuard &) = delete;
    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE release()
    {
        const HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return handle;
    }

private:
    HANDLE handle_;
};

} // namespace tzl::platform
