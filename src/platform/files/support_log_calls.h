// SPDX-License-Identifier: MIT
// The system calls under the support log file. support_log_file.cpp holds
// the lines and the log; support_log_file_posix.cpp and
// support_log_file_win.cpp open, append to and close the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tzl::platform::support_log_calls
{

// A file descriptor or a HANDLE.
using Handle = std::intptr_t;

// Opens the file for appending by the rules of openSupportLog(). Throws
// SupportLogError with the system's reason.
Handle openForAppending(const std::string &path);

// Throws the SupportLogError for a file that cannot be opened:
// "The log file <path> cannot be written: <reason>." (the reason's own full
// stop, where the system ends it with one, not doubled).
[[noreturn]] void failToOpen(const std::string &path, std::string_view reason);

// Appends the bytes with one write at the end of the file; a failure is
// ignored.
void append(Handle handle, std::string_view bytes) noexcept;

void close(Handle handle) noexcept;

} // namespace tzl::platform::support_log_calls
