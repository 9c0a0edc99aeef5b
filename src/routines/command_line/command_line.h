// SPDX-License-Identifier: MIT
// The program's command line: how a run goes (the wizard at a desk, a
// passive window, a quiet run without any window, a layout into a folder),
// the proxy and the support log. Windows spells the options "/quiet" and
// takes them in any case; elsewhere they are "--quiet"; each system also
// takes the other spelling.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tzl::command_line
{

enum class RunStyle {
    Wizard,  // the window asks the user at each step
    Passive, // the window shows the run, asking nothing
    Quiet,   // no window: discover, download, verify, start, wait
    Layout,  // no window: discover, download and verify into a folder
};

enum class Spelling {
    Windows, // "/quiet"; case does not matter
    Posix,   // "--quiet"; case matters
};

struct ProxyOption {
    std::string host;
    std::uint16_t port = 0;
};

struct CommandLine {
    RunStyle style = RunStyle::Wizard;
    // The folder of a layout run, as given.
    std::string layoutFolder;
    std::optional<ProxyOption> proxy;
    // The support log's file, as given; empty: none.
    std::string logFile;
    // What follows "--": handed to the setup file of a quiet run.
    std::vector<std::string> setupArguments;
};

struct ParseResult {
    // Set when the command line holds nothing wrong.
    std::optional<CommandLine> line;
    // Otherwise what is wrong, followed by the options there are.
    std::string error;
    // Whether the error may be shown in a box: not when the line asked for
    // a run without a window.
    bool boxAllowed = true;
    // The options were asked for: the error holds them, and nothing is
    // wrong.
    bool helpAsked = false;
};

// Parses the arguments after the program's name (UTF-8). Whether the setup
// file takes arguments depends on the system: the desktop's opener takes
// none, so "--" with arguments is refused there.
ParseResult parseCommandLine(const std::vector<std::string> &arguments, Spelling spelling,
                             bool setupTakesArguments);

// The options, one per line, in the system's spelling.
std::string optionsText(Spelling spelling);

} // namespace tzl::command_line
