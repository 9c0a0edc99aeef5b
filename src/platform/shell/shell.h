// SPDX-License-Identifier: MIT
// The shell requests: start a file with its default action, show a folder.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace tzl::platform
{

// Show commands of the Win32 convention (SW_SHOWNORMAL, SW_SHOW).
inline constexpr int ShowNormal = 1;
inline constexpr int Show = 5;

// Result codes of the Win32 convention that the freedesktop form returns
// (the Windows form returns the shell's own).
inline constexpr int FileNotFound = 2;   // ERROR_FILE_NOT_FOUND
inline constexpr int PathNotFound = 3;   // ERROR_PATH_NOT_FOUND
inline constexpr int AccessDenied = 5;   // SE_ERR_ACCESSDENIED
inline constexpr int NoAssociation = 31; // SE_ERR_NOASSOC: nothing could carry it out
inline constexpr int CarriedOut = 42;    // any value above 32

// Both requests return the shell's result code: above 32 when the request
// was carried out, 32 or less when it failed (the Win32 ShellExecute
// convention). Neither throws for a missing file or a failing shell. All
// texts are passed whole, whatever their length.
class Shell
{
public:
    virtual ~Shell() = default;

    // Starts the file with its default action, in the default folder.
    virtual int open(const std::string &file, const std::string &parameters,
                     const std::string &defaultFolder, int showCommand) = 0;

    // Shows the folder in the file manager.
    virtual int explore(const std::string &folder) = 0;

    // The native window (an HWND on Windows) that owns whatever the shell
    // shows for a request, such as an "Open with" choice or its own error
    // message; null for none. The freedesktop form has no such notion and
    // ignores it.
    virtual void setOwnerWindow(void *nativeWindow) { (void)nativeWindow; }
};

// The shell of this platform: ShellExecuteA on Windows, xdg-open elsewhere.
std::unique_ptr<Shell> makePlatformShell();

#if !defined(_WIN32)
// The freedesktop form with its opener program (found through PATH unless it
// holds a "/") and the longest wait for the opener to report back. Both
// requests run "<opener> <path>" directly, never through a command
// interpreter, with standard input, output and error on /dev/null. For open() the
// working directory is the default folder; the parameters and the show
// command have no counterpart and are not used.
//
// The path is checked first: a file (a folder for explore) that does not
// exist fails without running anything, with FileNotFound or PathNotFound.
// A relative path is taken relative to the folder the opener runs in and
// passed with "./" in front, so that no path is read as an option or as an
// address ("-x", "http:y").
//
// The opener's exit status decides the result: 0 CarriedOut; 2 (file not
// found) FileNotFound; any other status, a signal, or an opener that cannot
// be started NoAssociation. An opener still running after the wait is
// taken to have carried out the request (xdg-open normally returns as soon
// as the desktop has the file, but some handlers keep it until they end);
// once it has ended, a later request or the shell's destructor reaps it,
// neither of them waiting for it.
std::unique_ptr<Shell> makeOpenerShell(std::string opener,
                                       std::chrono::milliseconds wait = std::chrono::seconds(10));
#endif

} // namespace tzl::platform
