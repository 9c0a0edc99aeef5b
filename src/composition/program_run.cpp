// SPDX-License-Identifier: MIT
#include "composition/program_run.h"

#include "routines/launch/run_result.h"
#include "wizard/windowless_run.h"

#include <exception>

namespace tzl::composition
{

namespace
{

// Takes a run from its arguments to its exit code through the functions in ProgramParts.
// runProgram parses the arguments, turns them into RunOptions with the proxy credentials from the
// environment, opens the log if one was named, and then starts either the window or the windowless
// wizard. A bad command line or a log that cannot be opened ends it before parts.services or
// parts.runWindow is called.
const char *styleName(command_line::RunStyle style)
{
    switch (style) {
    case command_line::RunStyle::Wizard:
        return "wizard";
    case command_line::RunStyle::Passive:
        return "passive";
    case command_line::RunStyle::Quiet:
        return "quiet";
    case command_line::RunStyle::Layout:
        return "layout";
    }
    return "";
}

bool opensWindow(command_line::RunStyle style)
{
    return style == command_line::RunStyle::Wizard || style == command_line::RunStyle::Passive;
}

} // namespace

wizard::RunOptions
runOptionsFrom(const command_line::CommandLine &line,
               const std::function<std::optional<std::string>(const char *name)> &environment)
{
    wizard::RunOptions options;
    options.style = line.style;
    options.layoutFolder = line.layoutFolder;
    options.setupArguments = line.setupArguments;
    if (line.proxy) {
        proxy::ProxyPageFields fields;
        fields.useProxy = true;
        fields.server = line.proxy->host;
        fields.port = std::to_string(line.proxy->port);
        if (environment) {
            fields.user = environment("TZL_PROXY_USER").value_or("");
            fields.password = environment("TZL_PROXY_PASSWORD").value_or("");
        }
        // The user name alone decides, and an unset variable counts the same as an empty one: with
        // only TZL_PROXY_PASSWORD set, authenticate is false.
        fields.authenticate = !fields.user.empty();
        options.proxy = fields;
    }
    return options;
}

int runProgram(const std::vector<std::string> &arguments, const ProgramParts &parts)
{
    const command_line::ParseResult parsed =
        command_line::parseCommandLine(arguments, parts.spelling, parts.setupTakesArguments);
    // A request for help comes this way too: it has no line, its text is reported as an error's
    // would be, and the code is 0.
    if (!parsed.line) {
        parts.report(parsed.error);
        if (parsed.boxAllowed && parts.showBox)
            parts.showBox(parsed.error);
        return parsed.helpAsked ? 0 : launch::BadArgumentsExitCode;
    }
    const command_line::CommandLine &line = *parsed.line;
    const wizard::RunOptions options = runOptionsFrom(line, parts.environment);

    std::shared_ptr<support::SupportLog> log;
    if (!line.logFile.empty()) {
        try {
            log = parts.openLog(line.logFile);
        } catch (const std::exception &failure) {
            parts.report(failure.what());
            if (parsed.boxAllowed && parts.showBox)
                parts.showBox(failure.what());
            return launch::BadArgumentsExitCode;
        }
    }
    if (log) {
        log->write(parts.description);
        std::string started = std::string("run: ") + styleName(options.style);
        // A quiet run may log "run: quiet, proxy gate:8080 without credentials". Credentials are
        // mentioned by their variable's name, so the user name and password stay out of this line.
        if (options.proxy)
            started += ", proxy " + options.proxy->server + ":" + options.proxy->port +
                       (options.proxy->authenticate ? " with the credentials of TZL_PROXY_USER"
                                                    : " without credentials");
        if (options.style == command_line::RunStyle::Layout)
            started += ", into " + options.layoutFolder;
        log->write(started);
    }

    int code = 0;
    if (opensWindow(options.style)) {
        code = parts.runWindow(options, log);
    } else {
        // Called in this branch alone: on Linux the call also installs the interrupt handlers,
        // which a window's run must not get.
        wizard::WizardServices services = parts.services();
        services.log = log;
        code = wizard::runWithoutWindow(std::move(services), options,
                                        {parts.report, parts.interrupted});
    }
    // The run was given a copy of the shared pointer, so the log is still held here. An exception
    // from the run skips this line.
    if (log)
        log->write("exit code " + std::to_string(code));
    return code;
}

} // namespace tzl::composition
