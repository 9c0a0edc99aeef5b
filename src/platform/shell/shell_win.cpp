// SPDX-License-Identifier: MIT
// The shell requests on Windows: ShellExecuteA, whose value above 32 means
// the request was carried out and whose error codes of 32 or less say why
// not.
#if !defined(_WIN32)
#error "shell_win.cpp is for Windows; POSIX systems build shell_posix.cpp"
#endif

#include "platform/shell/shell.h"

#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

namespace tzl::platform
{

using launch::ShellResult;
using launch::ShowCommand;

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

// The result is an HINSTANCE for old programs' sake; only its value counts:
// above 32 the request was carried out, else it is the reason.
ShellResult resultOf(HINSTANCE result)
{
    const INT_PTR value = reinterpret_cast<INT_PTR>(result);
    if (value > 32)
        return ShellResult::Done;
    switch (value) {
    case ERROR_FILE_NOT_FOUND:
        return ShellResult::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
        return ShellResult::PathNotFound;
    case SE_ERR_ACCESSDENIED:
        return ShellResult::AccessDenied;
    case SE_ERR_NOASSOC:
    case SE_ERR_ASSOCINCOMPLETE:
        return ShellResult::NoAssociation;
    default:
        return ShellResult::Failed;
    }
}

class WindowsShell : public launch::Shell
{
public:
    ShellResult open(const std::string &file, const std::string &parameters,
                     const std::string &defaultFolder, ShowCommand show) override
    {
        ComScope com;
        return resultOf(::ShellExecuteA(owner_, nullptr, file.c_str(), parameters.c_str(),
                                        defaultFolder.c_str(),
                                        show == ShowCommand::Normal ? SW_SHOWNORMAL : SW_SHOW));
    }

    ShellResult explore(const std::string &folder) override
    {
        ComScope com;
        return resultOf(
            ::ShellExecuteA(owner_, "explore", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    }

    void setOwnerWindow(void *nativeWindow) override { owner_ = static_cast<HWND>(nativeWindow); }

private:
    HWND owner_ = nullptr;
};

} // namespace

std::unique_ptr<launch::Shell> makePlatformShell()
{
    return std::make_unique<WindowsShell>();
}

} // namespace tzl::platform
