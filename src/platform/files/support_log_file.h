// SPDX-License-Identifier: MIT
// The support log written to a file: one line per event, with its time.
#pragma once

#include "routines/support/support_log.h"

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tzl::platform
{

// A log file that cannot be opened; what() is "The log file <path> cannot
// be written: <reason>."
class SupportLogError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The support log in the file at the path (UTF-8), which is made when
// missing, readable and writable by the user alone (POSIX: mode 0600;
// Windows: the private access list of private_access_win.h), and appended
// to when it is there. The name is never followed when it is a link
// (symbolic link, reparse point); anything but a plain file there with one
// name (a link, a folder, a device) is refused. Each event becomes one line
// (supportLogLine) written with one call at the end of the file, so that
// two processes logging into one file do not mix their lines. Throws
// SupportLogError.
std::shared_ptr<support::SupportLog> openSupportLog(const std::string &path);

// The line an event becomes: "2026-12-18T09:01:02.345Z event\n", the time
// in UTC to the millisecond, and each line end in the event (CR LF, CR or
// LF) a space, so that one event is one line.
std::string supportLogLine(std::chrono::system_clock::time_point time, std::string_view event);

} // namespace tzl::platform
