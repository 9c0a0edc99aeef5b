// SPDX-License-Identifier: MIT
// A run without a window (quiet, layout): the wizard goes through its steps
// by itself; what a window would show in a box goes to whoever started the
// program, the progress nowhere.
#pragma once

#include "wizard/run_options.h"
#include "wizard/wizard_services.h"

#include <functional>
#include <string>

namespace tzl::wizard
{

struct WindowlessHooks {
    // Writes a message for whoever started the program (standard error).
    std::function<void(const std::string &)> report;
    // Whether the user asked the run to stop (an interrupt); asked while
    // the run waits. Empty: never.
    std::function<bool()> interrupted;
};

// Runs the wizard with no window and returns the program's exit code.
int runWithoutWindow(WizardServices services, const RunOptions &options,
                     const WindowlessHooks &hooks);

} // namespace tzl::wizard
