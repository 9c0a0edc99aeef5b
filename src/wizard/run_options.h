// SPDX-License-Identifier: MIT
// How the program was asked to run: at a desk, or for an administrator
// (passive, quiet, layout), with the proxy given on the command line.
#pragma once

#include "routines/command_line/command_line.h"
#include "routines/proxy/proxy_settings.h"

#include <optional>
#include <string>
#include <vector>

namespace tzl::wizard
{

struct RunOptions {
    command_line::RunStyle style = command_line::RunStyle::Wizard;
    // Where a layout goes (UTF-8).
    std::string layoutFolder;
    // Handed to the setup file of a quiet run.
    std::vector<std::string> setupArguments;
    // The proxy of the run, as if typed on the Proxy page; nothing: the
    // page's own.
    std::optional<proxy::ProxyPageFields> proxy;
};

} // namespace tzl::wizard
