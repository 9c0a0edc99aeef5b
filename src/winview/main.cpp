// SPDX-License-Identifier: MIT
// The Windows program, where it is put together: its command line, its
// standard error and console, the native window over the wizard for the
// runs with a window, and this system's services.
#include "composition/platform_services.h"
#include "composition/program_run.h"
#include "routines/text/utf16.h"
#include "winview/native_window.h"
#include "winview/single_instance.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace tzl;

// The arguments after the program's name, as the C run-time and most
// programs split the command line, in UTF-8.
std::vector<std::string> commandLineArguments()
{
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t **split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr)
        return arguments;
    for (int i = 1; i < count; ++i)
        arguments.push_back(text::utf8FromWide(split[i]));
    LocalFree(split);
    return arguments;
}

std::optional<std::string> environmentVariable(const char *name)
{
    const std::wstring wideName = text::wideFromUtf8(name);
    SetLastError(ERROR_SUCCESS);
    const DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (size == 0)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                        : std::optional<std::string>("");
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(wideName.c_str(), value.data(), size);
    if (length == 0 || length >= size)
        return GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt
                                                        : std::optional<std::string>("");
    value.resize(length);
    return text::utf8FromWide(value);
}

bool usable(HANDLE handle)
{
    return handle != nullptr && handle != INVALID_HANDLE_VALUE &&
           GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

// Whoever started the program: a GUI program has a standard error only when
// it was handed one (a script's or a deployment tool's redirection);
// otherwise the console of the program that started it, when it has one.
class Console
{
public:
    // The standard error as the program was started, before a console is
    // attached.
    Console() : error_(GetStdHandle(STD_ERROR_HANDLE))
    {
        if (!usable(error_))
            error_ = nullptr;
    }

    // Attaches the console of the program that started this one, unless
    // there is one; whether there is a console now.
    bool attach()
    {
        if (GetConsoleWindow() != nullptr)
            return true;
        if (!attachTried_) {
            attachTried_ = true;
            attached_ = AttachConsole(ATTACH_PARENT_PROCESS) != 0;
        }
        return attached_;
    }

    void report(const std::string &message)
    {
        HANDLE out = error_;
        if (out == nullptr && attach()) {
            if (console_ == nullptr)
                console_ = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                       0, nullptr);
            out = console_ != INVALID_HANDLE_VALUE ? console_ : nullptr;
        }
        if (out == nullptr)
            return;
        // The system's line ends.
        std::string lines;
        for (const char c : message) {
            if (c == '\n' && (lines.empty() || lines.back() != '\r'))
                lines += '\r';
            lines += c;
        }
        lines += "\r\n";
        DWORD mode = 0;
        DWORD written = 0;
        if (GetConsoleMode(out, &mode)) {
            const std::wstring wide = text::wideFromUtf8(lines);
            WriteConsoleW(out, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
        } else {
            WriteFile(out, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
        }
    }

private:
    HANDLE error_;
    HANDLE console_ = nullptr;
    bool attachTried_ = false;
    bool attached_ = false;
};

// Ctrl+C or Ctrl+Break in the console of a run without a window: the run
// ends as a cancelled one, at its next wait.
std::atomic<bool> interruptAsked{false};

BOOL WINAPI consoleControl(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        interruptAsked = true;
        return TRUE;
    }
    return FALSE;
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    Console console;
    const wizard::WizardServices system = composition::platformServices();

    composition::ProgramParts parts;
    parts.spelling = command_line::Spelling::Windows;
    parts.setupTakesArguments = true;
    parts.description = system.programDescription;
    parts.environment = environmentVariable;
    parts.openLog = [](const std::string &path) {
        return composition::openSupportLog(path);
    };
    parts.report = [&console](const std::string &message) {
        console.report(message);
    };
    parts.showBox = [](const std::string &message) {
        MessageBoxW(nullptr, text::wideFromUtf8(message).c_str(), winview::ApplicationTitle,
                    MB_OK | MB_ICONERROR | MB_TASKMODAL);
    };
    // A run without a window: its interrupt comes through the console of
    // whoever started it, when there is one.
    parts.services = [&console, &system] {
        if (console.attach())
            SetConsoleCtrlHandler(consoleControl, TRUE);
        return system;
    };
    parts.interrupted = [] {
        return interruptAsked.load();
    };
    parts.runWindow = [instance, &system](const wizard::RunOptions &options,
                                          std::shared_ptr<support::SupportLog> log) {
        // A plain start gives way to the session's wizard window that is
        // open; a run for an administrator neither gives way nor holds one.
        std::optional<winview::SessionWizard> session;
        if (options.style == command_line::RunStyle::Wizard) {
            session.emplace();
            if (!session->holds()) {
                const bool found = session->bringHoldersWindowToFront(std::chrono::seconds(10));
                if (log)
                    log->write(found ? "the wizard window open already brought to the front"
                                     : "a wizard window is open already");
                return 0;
            }
        }
        winview::NativeServices services;
        static_cast<wizard::WizardServices &>(services) = system;
        services.log = std::move(log);
        return winview::runNativeProgram(instance, services, options, [&session](HWND window) {
            if (session)
                session->publish(window);
        });
    };
    return composition::runProgram(commandLineArguments(), parts);
}
