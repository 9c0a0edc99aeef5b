// SPDX-License-Identifier: MIT
// The shell requests on Windows: ShellExecuteA, which returns a value above
// 32 when the request was carried out and an error code of 32 or less
// otherwise.
#if !defined(_WIN32)
#error "shell_win.cpp is for Windows; POSIX systems build shell_posix.cpp"
#endif

#include "platform/shell/shell.h"

#include <climits>

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace tzl::platform
{

static_assert(ShowNormal == SW_SHOWNORMAL && Show == SW_SHOW);

namespace
{

// ShellExecute may hand the request to shell extensions that use COM, so
// COM must be up on the calling thread. Where it already is (the window's
// own initialisation), this only counts up and down again; where the thread
// runs another apartment model, the request goes ahead in that one.
class ComScope
{
public:
    ComScope()
        : started_(SUCCEEDED(
              ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)))
    {
    }
    ~ComScope()
    {
        if (started_)
            ::CoUninitialize();
    }
    ComScope(const ComScope &) = delete;
    ComScope &operator=(const ComScope &) = delete;

private:
    bool started_;
};

// The result is an HINSTANCE for old programs' sake; only its value counts.
// Success values are kept above 32 even where they would not fit an int.
int resultCode(HINSTANCE result)
{
    const INT_PTR value = reinterpret_cast<INT_PTR>(result);
    if (value > 32)
        return value > INT_MAX ? INT_MAX : static_cast<int>(value);
    return static_cast<int>(value);
}

class WindowsShell : public Shell
{
public:
    int open(const std::string &file, const std::string &parameters,
             const std::string &defaultFolder, int showCommand) override
    {
        ComScope com;
        return resultCode(::ShellExecuteA(owner_, nullptr, file.c_str(), parameters.c_str(),
                                          defaultFolder.c_str(), showCommand));
    }

    int explore(const std::string &folder) override
    {
        ComScope com;
        return resultCode(
            ::ShellExecuteA(owner_, "explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    }

    void setOwnerWindow(void *nativeWindow) override { owner_ = static_cast<HWND>(nativeWindow); }

private:
    HWND owner_ = nullptr;
};

} // namespace

std::unique_ptr<Shell> makePlatformShell()
{
    return std::make_unique<WindowsShell>();
}

} // namespace tzl::platform
