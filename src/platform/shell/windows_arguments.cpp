// SPDX-License-Identifier: MIT
#include "platform/shell/windows_arguments.h"

namespace tzl::platform
{

namespace
{

// CommandLineToArgvW: 2n backslashes before a quote give n and the quote
// opens or closes; 2n+1 give n and a quote that is text; backslashes before
// anything else are text.
void appendQuoted(std::string &line, const std::string &argument)
{
    line += '"';
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            line.append(2 * backslashes + 1, '\\');
        else
            line.append(backslashes, '\\');
        backslashes = 0;
        line += c;
    }
    // Before the closing quote, each of them is doubled.
    line.append(2 * backslashes, '\\');
    line += '"';
}

} // namespace

std::string joinWindowsArguments(const std::vector<std::string> &arguments)
{
    std::string line;
    bool first = true;
    for (const std::string &argument : arguments) {
        if (!first)
            line += ' ';
        first = false;
        if (argument.empty() || argument.find_first_of(" \t\"") != std::string::npos)
            appendQuoted(line, argument);
        else
            line += argument;
    }
    return line;
}

} // namespace tzl::platform
