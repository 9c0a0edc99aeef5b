// SPDX-License-Identifier: MIT
// The program from its command line to its exit code, the same on every
// system: the options are read (a wrong one ends the program with a message
// and code 87, before anything is fetched), the support log is opened, and
// the run goes with a window or without one.
#pragma once

#include "routines/command_line/command_line.h"
#include "routines/support/support_log.h"
#include "wizard/run_options.h"
#include "wizard/wizard_services.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tzl::composition
{

struct ProgramParts {
    command_line::Spelling spelling = command_line::Spelling::Posix;
    // Whether the setup file can be handed arguments (not where the
    // desktop's opener starts it).
    bool setupTakesArguments = false;
    // The program and the system, for the support log's first line.
    std::string description;
    // An environment variable; nothing when it is not set.
    std::function<std::optional<std::string>(const char *name)> environment;
    // Opens the support log at the path; throws a failure that says why not.
    std::function<std::shared_ptr<support::SupportLog>(const std::string &path)> openLog;
    // Writes a message for whoever started the program (standard error).
    std::function<void(const std::string &)> report;
    // Shows a message box with the application's title; empty: none.
    std::function<void(const std::string &)> showBox;
    // The services of a run without a window.
    std::function<wizard::WizardServices()> services;
    // Whether a run without a window was interrupted (Ctrl+C); empty: never.
    std::function<bool()> interrupted;
    // Runs the window over the wizard, with the log given, and returns the
    // exit code.
    std::function<int(const wizard::RunOptions &, std::shared_ptr<support::SupportLog>)> runWindow;
};

// The run's options from its command line and environment: the proxy's
// credentials come from TZL_PROXY_USER and TZL_PROXY_PASSWORD, never from
// the command line, which other users of the machine can read.
wizard::RunOptions
runOptionsFrom(const command_line::CommandLine &line,
               const std::function<std::optional<std::string>(const char *name)> &environment);

// Runs the program and returns its exit code.
int runProgram(const std::vector<std::string> &arguments, const ProgramParts &parts);

} // namespace tzl::composition
