// SPDX-License-Identifier: MIT
// The support log: one line per event of a run, for whoever helps a user
// whose download failed. The platform layer writes it to a file, each line
// with its time; the program and the HTTP client hand it what happened.
// Nothing secret goes in: no password, token, cookie or credential header,
// and addresses without their query (addressForLog).
#pragma once

#include <string>
#include <string_view>

namespace tzl::support
{

class SupportLog
{
public:
    virtual ~SupportLog() = default;
    // One event, without a line end. Never throws: a log that cannot be
    // written must not stop the run.
    virtual void write(std::string_view event) noexcept = 0;
};

// The address as the log shows it: without a user name or password before
// the host, and without the query or fragment, which can carry tokens.
std::string addressForLog(std::string_view address);

} // namespace tzl::support
