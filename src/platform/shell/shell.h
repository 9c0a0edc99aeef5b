// SPDX-License-Identifier: MIT
// The shell of this system (launch::Shell): the Windows shell, or the
// desktop's opener elsewhere.
#pragma once

#include "routines/launch/shell.h"

#include <chrono>
#include <memory>
#include <string>

namespace tzl::platform
{

// The shell of this platform: ShellExecuteEx on Windows, xdg-open elsewhere.
// On Windows, runToEnd() starts the file with its default action, handing
// it the arguments joined by joinWindowsArguments() (windows_arguments.h),
// and waits for the process it started; when the request went to a program
// that was already running (no process is started for it), it is Done with
// exit code 0.
std::unique_ptr<launch::Shell> makePlatformShell();

#if !defined(_WIN32)
// The desktop's opener (found through PATH unless it holds a "/") and the
// longest wait for it to report back. Both requests run "<opener> <path>"
// directly, never through a command interpreter, with standard input,
// output and error on /dev/null. For open() the working directory is the
// default folder; the parameters and the show command have no counterpart
// and are not used.
//
// The path is checked first: a file (a folder for explore) that does not
// exist fails without running anything, with FileNotFound or PathNotFound.
// A relative path is taken relative to the folder the opener runs in and
// passed with "./" in front, so that no path is read as an option or as an
// address ("-x", "http:y").
//
// The opener's exit status decides the result: 0 Done; 2 (file not found)
// FileNotFound; any other status, a signal, or an opener that cannot be
// started NoAssociation. An opener still running after the wait is taken
// to have carried out the request (xdg-open normally returns as soon as the
// desktop has the file, but some handlers keep it until they end); once it
// has ended, a later request or the shell's destructor reaps it, neither of
// them waiting for it.
//
// runToEnd() checks the file and folder as open() does and runs
// "<opener> <path>" in the folder the same way, then waits for the opener
// without a time limit: the exit code is the opener's own (one that a
// signal ended gives 128 and the signal's number), whatever the program it
// handed the file to does after. The opener takes no arguments for the
// file: with any, runToEnd() fails (Failed) without running anything. An
// opener that cannot be started gives NoAssociation.
std::unique_ptr<launch::Shell>
makeOpenerShell(std::string opener, std::chrono::milliseconds wait = std::chrono::seconds(10));
#endif

} // namespace tzl::platform
