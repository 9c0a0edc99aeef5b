// SPDX-License-Identifier: MIT
#include "routines/command_line/command_line.h"

#include "routines/http/ascii.h"

#include <algorithm>
#include <charconv>

namespace tzl::command_line
{

namespace
{

// Turns the argument list into either a filled command line or a text to show instead. One option
// table drives name lookup, the help text and the spelling used in errors, so the three stay in
// step. Parsing first scans for a style without a window, then walks the arguments from left to
// right, stopping at the first mistake, at a help request or at "--". Arguments kept for the setup
// file are checked against the run style after that walk.
enum class Option { Quiet, Passive, Layout, Proxy, Log, Help, None };

struct OptionName {
    Option option;
    const char *name;
    // Placeholder for the value that follows as the next argument, or null for an option without
    // one. The "needs ..." error appends it unchecked, so an option that reads a value must have
    // it set.
    const char *value;
    const char *meaning;
};

// Names must be lower case, since a lowered argument is compared with them exactly. The order here
// is the order of the help text.
constexpr OptionName Options[] = {
    {Option::Quiet, "quiet", nullptr,
     "no window: download, verify and start the setup file, wait for it and exit with its "
     "code"},
    {Option::Passive, "passive", nullptr, "the window shows the download and asks nothing"},
    {Option::Layout, "layout", "FOLDER",
     "download and verify the setup file into FOLDER, start nothing"},
    {Option::Proxy, "proxy", "HOST:PORT",
     "use this proxy; its user name and password come from TZL_PROXY_USER and "
     "TZL_PROXY_PASSWORD"},
    {Option::Log, "log", "FILE", "append a support log to FILE"},
    {Option::Help, "help", nullptr, "show these options"},
};

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return http::asciiLower(c); });
    return text;
}

std::string spelled(const OptionName &option, Spelling spelling)
{
    return (spelling == Spelling::Windows ? "/" : "--") + std::string(option.name);
}

// The option an argument names, in either spelling; None for anything else.
Option optionNamed(const std::string &argument, Spelling spelling)
{
    std::string name;
    // The length tests keep a bare "--" or "/" from counting as an option with an empty name.
    if (argument.size() > 2 && argument.compare(0, 2, "--") == 0)
        name = argument.substr(2);
    else if (argument.size() > 1 && argument[0] == '/')
        name = argument.substr(1);
    else
        return Option::None;
    if (spelling == Spelling::Windows)
        name = lowered(name);
    else if (argument[0] == '/')
        // "/quiet" on a POSIX system: the Windows spelling, any case.
        name = lowered(name);
    if (spelling == Spelling::Windows && name == "?")
        return Option::Help;
    for (const OptionName &option : Options)
        if (name == option.name)
            return option.option;
    return Option::None;
}

// None has no entry, yet the parser calls this before it looks at the option, so some valid
// reference must come back; its None case returns without using it.
const OptionName &describe(Option option)
{
    for (const OptionName &each : Options)
        if (each.option == option)
            return each;
    return Options[0];
}

std::optional<ProxyOption> parseProxy(const std::string &text)
{
    // The last colon splits host from port, so "[::1]:8080" gives "[::1]" and "8080"; the brackets
    // are then dropped and the host is stored as "::1".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
        return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    if (host.find_first_of(" \t/@[]") != std::string::npos)
        return std::nullopt;
    // An IPv6 host needs its brackets: in "::1:8080" nothing tells where the address ends and the
    // port begins.
    if (host.find(':') != std::string::npos && text.front() != '[')
        return std::nullopt;
    const std::string portText = text.substr(colon + 1);
    unsigned port = 0;
    const auto [end, error] =
        std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The whole text must be digits: "80x" stops early and is refused, as are "0", "70000" and a
    // number too large for the type.
    if (error != std::errc{} || end != portText.data() + portText.size() || port == 0 ||
        port > 65535)
        return std::nullopt;
    return ProxyOption{host, static_cast<std::uint16_t>(port)};
}

ParseResult refused(const std::string &why, Spelling spelling, bool boxAllowed)
{
    ParseResult result;
    result.error = why + "\n\n" + optionsText(spelling);
    result.boxAllowed = boxAllowed;
    return result;
}

} // namespace

std::string optionsText(Spelling spelling)
{
    std::string text = "Options:\n";
    for (const OptionName &option : Options) {
        std::string left = "  " + spelled(option, spelling);
        if (option.value != nullptr)
            left += std::string(" ") + option.value;
        text += left + "\n      " + option.meaning + "\n";
    }
    text += std::string("  ") + (spelling == Spelling::Windows ? "/quiet -- ARGUMENTS" : "--") +
            (spelling == Spelling::Windows ? "\n      with /quiet: what follows is handed to the "
                                             "setup file\n"
                                           : "\n      ends the options\n");
    return text;
}

ParseResult parseCommandLine(const std::vector<std::string> &arguments, Spelling spelling,
                             bool setupTakesArguments)
{
    CommandLine line;
    bool styleGiven = false;
    bool separatorSeen = false;
    std::string problem;
    // A run without a window shows no box, also for a mistake elsewhere on
    // its line.
    bool boxAllowed = true;
    // Done ahead of the main loop, so that a mistake in the first argument already respects a
    // "/quiet" further along.
    for (const std::string &argument : arguments) {
        const Option option = optionNamed(argument, spelling);
        if (option == Option::Quiet || option == Option::Layout)
            boxAllowed = false;
    }

    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--") {
            separatorSeen = true;
            // Copied unparsed, so even a word that looks like one of our options goes to the setup
            // file.
            line.setupArguments.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                       arguments.end());
            break;
        }
        const Option option = optionNamed(argument, spelling);
        const OptionName &named = describe(option);
        switch (option) {
        case Option::None:
            return refused("Unknown option \"" + argument + "\".", spelling, boxAllowed);
        // Help wins only over what comes after it: an unknown option earlier on the line has
        // already been reported.
        case Option::Help: {
            ParseResult help;
            help.error = optionsText(spelling);
            help.helpAsked = true;
            help.boxAllowed = boxAllowed;
            return help;
        }
        case Option::Quiet:
        case Option::Passive:
        case Option::Layout: {
            const RunStyle style = option == Option::Quiet     ? RunStyle::Quiet
                                   : option == Option::Passive ? RunStyle::Passive
                                                               : RunStyle::Layout;
            // Repeating the same style is accepted. The flag is needed because the style starts as
            // Wizard, so without it the first style given would already look like a conflict.
            if (styleGiven && style != line.style)
                return refused("Only one of " + spelled(describe(Option::Quiet), spelling) + ", " +
                                   spelled(describe(Option::Passive), spelling) + " and " +
                                   spelled(describe(Option::Layout), spelling) + " can be given.",
                               spelling, boxAllowed);
            styleGiven = true;
            line.style = style;
            if (option != Option::Layout)
                break;
            // Layout goes on to read its folder by the same rules as the other options with a
            // value.
            [[fallthrough]];
        }
        case Option::Proxy:
        case Option::Log: {
            // A value may look like an option, since a path such as "/var/log/x" starts with a
            // slash too; only a missing one, an empty one or "--" is refused.
            if (i + 1 >= arguments.size() || arguments[i + 1] == "--" || arguments[i + 1].empty())
                return refused(spelled(named, spelling) + " needs " + named.value + ".", spelling,
                               boxAllowed);
            const std::string &value = arguments[++i];
            if (option == Option::Layout)
                line.layoutFolder = value;
            else if (option == Option::Log)
                line.logFile = value;
            else if (!(line.proxy = parseProxy(value)))
                return refused(spelled(named, spelling) +
                                   " needs HOST:PORT, with a port from 1 "
                                   "to 65535, not \"" +
                                   value + "\".",
                               spelling, boxAllowed);
            break;
        }
        }
    }
    // The style is final by now, wherever it stood before "--". A "--" with nothing after it
    // passes in any style.
    if (separatorSeen && !line.setupArguments.empty()) {
        if (line.style != RunStyle::Quiet)
            problem = "Arguments for the setup file (after \"--\") are taken only with " +
                      spelled(describe(Option::Quiet), spelling) + ".";
        else if (!setupTakesArguments)
            problem = "Arguments for the setup file (after \"--\") cannot be passed on this "
                      "system: the desktop's opener starts the file and takes no arguments for "
                      "it.";
    }
    if (!problem.empty())
        return refused(problem, spelling, boxAllowed);
    ParseResult result;
    // A set line is the sign of success; refusals and help leave it empty and fill the error text.
    result.line = std::move(line);
    result.boxAllowed = boxAllowed;
    return result;
}

} // namespace tzl::command_line
