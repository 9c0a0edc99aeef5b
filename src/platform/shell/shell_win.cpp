// SPDX-License-Identifier: MIT
// The shell requests on Windows: ShellExecuteExW, whose error code says
// why a request failed. runToEnd() asks it for the started process and
// waits for that.
#if !defined(_WIN32)
#error "shell_win.cpp is for Windows; POSIX systems build shell_posix.cpp"
#endif

#include "platform/files/handle_guard_win.h"
#include "platform/shell/shell.h"
#include "platform/shell/windows_arguments.h"
#include "routines/text/utf16.h"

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

// What a failed request's error code says.
ShellResult failureOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
        return ShellResult::FileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
        return ShellResult::PathNotFound;
    case ERROR_ACCESS_DENIED:
        return ShellResult::AccessDenied;
    case ERROR_NO_ASSOCIATION:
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
        return execute(nullptr, file, parameters, defaultFolder,
                       show == ShowCommand::Normal ? SW_SHOWNORMAL : SW_SHOW);
    }

    launch::FinishedRun runToEnd(const std::string &file, const std::vector<std::string> &arguments,
                                 const std::string &folder) override
    {
        // The verb is the file's default (null rather than "open"), so that a
        // setup whose manifest asks to run elevated is started through the
        // elevation prompt instead of failing with ERROR_ELEVATION_REQUIRED.
        HANDLE process = nullptr;
        const ShellResult result = execute(nullptr, file, joinWindowsArguments(arguments), folder,
                                           SW_SHOWNORMAL, &process);
        if (result != ShellResult::Done)
            return {result, 0};
        // No process: the request went to a program that was running
        // already (DDE, a single-instance program), which keeps it.
        if (process == nullptr)
            return {ShellResult::Done, 0};
        const HandleGuard guard(process);
        DWORD exitCode = 0;
        if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0 ||
            !::GetExitCodeProcess(process, &exitCode))
            return {ShellResult::Failed, 0};
        // Exit codes are DWORDs; an NTSTATUS such as 0xC0000005 reads as a
        // negative int, as the C runtime reports it.
        return {ShellResult::Done, static_cast<int>(exitCode)};
    }

    ShellResult explore(const std::string &folder) override
    {
        return execute(L"explore", folder, {}, {}, SW_SHOWNORMAL);
    }

    void setOwnerWindow(void *nativeWindow) override { owner_ = static_cast<HWND>(nativeWindow); }

private:
    // Paths are UTF-8 inside; the shell gets them as UTF-16, so that any
    // user's path reaches it whole.
    // With process, the started process's handle goes there (null when
    // none was started), for the caller to close.
    ShellResult execute(const wchar_t *verb, const std::string &file, const std::string &parameters,
                        const std::string &folder, int showCommand, HANDLE *process = nullptr)
    {
        ComScope com;
        const std::wstring wideFile = text::wideFromUtf8(file);
        const std::wstring wideParameters = text::wideFromUtf8(parameters);
        const std::wstring wideFolder = text::wideFromUtf8(folder);
        SHELLEXECUTEINFOW request{};
        request.cbSize = sizeof request;
        // The request is carried out (or has failed) when the call returns,
        // and a failure is told by its code alone, as ShellExecute tells it:
        // the window shows its own box.
        request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        if (process != nullptr)
            request.fMask |= SEE_MASK_NOCLOSEPROCESS;
        request.hwnd = owner_;
        request.lpVerb = verb;
        request.lpFile = wideFile.c_str();
        request.lpParameters = wideParameters.empty() ? nullptr : wideParameters.c_str();
        request.lpDirectory = wideFolder.empty() ? nullptr : wideFolder.c_str();
        request.nShow = showCommand;
        if (!::ShellExecuteExW(&request))
            return failureOf(::GetLastError());
        if (process != nullptr)
            *process = request.hProcess;
        return ShellResult::Done;
    }

    HWND owner_ = nullptr;
};

} // namespace

std::unique_ptr<launch::Shell> makePlatformShell()
{
    return std::make_unique<WindowsShell>();
}

} // namespace tzl::platform
