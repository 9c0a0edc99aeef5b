// SPDX-License-Identifier: MIT
#include "platform/files/support_log_file.h"

#include "platform/files/support_log_calls.h"

#include <cstdio>

namespace tzl::platform
{

namespace
{

// Turns each event into one time-stamped line and appends it to a file held open for the log's
// life. openSupportLog() passes the opened handle to a SupportLogFile, whose write() builds the
// line with supportLogLine() and hands it over in a single append, and whose destructor closes the
// handle. A file that cannot be opened throws at the start; later failures stay silent.
class SupportLogFile : public support::SupportLog
{
public:
    explicit SupportLogFile(support_log_calls::Handle handle) : handle_(handle) {}
    ~SupportLogFile() override { support_log_calls::close(handle_); }
    // A copy would close the same handle a second time.
    SupportLogFile(const SupportLogFile &) = delete;
    SupportLogFile &operator=(const SupportLogFile &) = delete;

    void write(std::string_view event) noexcept override
    {
        // Building the line may fail for want of memory: the event is lost
        // then, not the run.
        try {
            support_log_calls::append(handle_,
                                      supportLogLine(std::chrono::system_clock::now(), event));
        } catch (...) {
        }
    }

private:
    support_log_calls::Handle handle_;
};

} // namespace

std::shared_ptr<support::SupportLog> openSupportLog(const std::string &path)
{
    return std::make_shared<SupportLogFile>(support_log_calls::openForAppending(path));
}

namespace support_log_calls
{

void failToOpen(const std::string &path, std::string_view reason)
{
    if (reason.ends_with('.'))
        reason.remove_suffix(1);
    throw SupportLogError("The log file " + path + " cannot be written: " + std::string(reason) +
                          ".");
}

} // namespace support_log_calls

std::string supportLogLine(std::chrono::system_clock::time_point time, std::string_view event)
{
    using namespace std::chrono;
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    // floor rounds down even before 1970, so the time of day is never negative: -1 ms gives
    // 1969-12-31T23:59:59.999Z.
    const auto day = floor<days>(milliseconds);
    const year_month_day date{day};
    const hh_mm_ss clock{milliseconds - day};
    char stamp[40];
    std::snprintf(
        stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));

    std::string line = stamp;
    // Line breaks never grow when replaced, so this room, with one byte for the final newline, is
    // enough.
    line.reserve(line.size() + event.size() + 1);
    for (std::size_t i = 0; i < event.size(); ++i) {
        const char c = event[i];
        // Keeps an event on one line: "a\r\nb" becomes "a b", while "\n\n" leaves two spaces.
        if (c == '\r' || c == '\n') {
            line += ' ';
            if (c == '\r' && i + 1 < event.size() && event[i + 1] == '\n')
                ++i;
        } else {
            line += c;
        }
    }
    line += '\n';
    return line;
}

} // namespace tzl::platform
