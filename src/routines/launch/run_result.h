// SPDX-License-Identifier: MIT
// How a run of the program ended, and the exit code that says so to whoever
// started it (a deployment tool, a script, support).
#pragma once

namespace tzl::launch
{

enum class RunResult {
    Done,             // started, or laid out
    DiscoveryFailed,  // the site could not be asked or gave no usable address
    DownloadFailed,   // the download failed
    SignatureRefused, // the file's signature was refused
    StartFailed,      // the file could not be started
    NoFreeSpace,      // the file does not fit where it was to go
    BadArguments,     // the command line was wrong
    Cancelled,        // the user cancelled or closed the window
};

// Windows' "invalid parameter".
inline constexpr int BadArgumentsExitCode = 87;

// A cancelled run: Windows installers say 1602; elsewhere an exit status
// has 8 bits.
#if defined(_WIN32)
inline constexpr int CancelledExitCode = 1602;
#else
inline constexpr int CancelledExitCode = 6;
#endif

constexpr int exitCodeOf(RunResult result)
{
    switch (result) {
    case RunResult::Done:
        return 0;
    case RunResult::DiscoveryFailed:
        return 1;
    case RunResult::DownloadFailed:
        return 2;
    case RunResult::SignatureRefused:
        return 3;
    case RunResult::StartFailed:
        return 4;
    case RunResult::NoFreeSpace:
        return 5;
    case RunResult::BadArguments:
        return BadArgumentsExitCode;
    case RunResult::Cancelled:
        return CancelledExitCode;
    }
    return 2;
}

} // namespace tzl::launch
