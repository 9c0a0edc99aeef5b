// SPDX-License-Identifier: MIT
#include "app/linux_program.h"

#include "composition/platform_services.h"
#include "composition/program_run.h"
#include "platform/locale/system_description.h"
#include "platform/session/one_instance.h"
#include "window/program.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <signal.h>

namespace tzl
{

namespace
{

std::atomic<bool> interruptedFlag{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

extern "C" void onInterrupt(int)
{
    interruptedFlag.store(true);
}

// Ctrl+C and a polite kill end a run without a window as its Cancel would:
// the wizard stops at its next wait, cleans up and ends with its code. A
// window's run keeps the toolkit's own handling.
void catchInterrupts()
{
    struct sigaction action {
    };
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::optional<std::string> environmentVariable(const char *name)
{
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

void toStandardError(const std::string &message)
{
    std::string line = message;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// The window's run. A plain start is the session's one wizard window: when
// another start of the session shows one, that one comes to the front and
// this start ends. The runs of administrators (passive) neither wait for
// nor hold the session's window.
int runWindowOfSession(char *programName, WindowServices services,
                       const wizard::RunOptions &options)
{
    std::unique_ptr<platform::SessionWindow> held;
    if (options.style == command_line::RunStyle::Wizard) {
        if (const auto folder = platform::sessionFolder(environmentVariable)) {
            platform::SessionClaim claim = platform::SessionClaim::claim(*folder);
            if (claim.outcome() == platform::SessionClaim::Outcome::Another)
                return 0;
            held = std::move(claim.window);
        }
    }
    FrontRequests requests;
    if (held) {
        requests.socket = held->socket();
        requests.take = [&held] {
            return held->takeRequest();
        };
    }
    return runWindow(programName, std::move(services), options, requests);
}

} // namespace

int runLinuxProgram(int argc, char **argv, const std::function<WindowServices()> &services)
{
    // The command line as given: the desktop's locale is UTF-8.
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    static char fallbackName[] = "tarnwick_setup";
    char *programName = argc > 0 ? argv[0] : fallbackName;

    composition::ProgramParts parts;
    parts.spelling = command_line::Spelling::Posix;
    // The desktop's opener starts the setup file, and takes no arguments.
    parts.setupTakesArguments = false;
    parts.description = platform::programDescription();
    parts.environment = environmentVariable;
    parts.openLog = composition::openSupportLog;
    parts.report = toStandardError;
    // Linux shows no box for a wrong command line: standard error says it.
    parts.showBox = nullptr;
    // Asked for by a run without a window alone, which is when an
    // interrupt is to stop the wizard instead of the process.
    parts.services = [&services]() -> wizard::WizardServices {
        catchInterrupts();
        return services();
    };
    parts.interrupted = [] {
        return interruptedFlag.load();
    };
    parts.runWindow = [&services, programName](const wizard::RunOptions &options,
                                               std::shared_ptr<support::SupportLog> log) {
        WindowServices windowServices = services();
        windowServices.log = std::move(log);
        return runWindowOfSession(programName, std::move(windowServices), options);
    };
    return composition::runProgram(arguments, parts);
}

} // namespace tzl
