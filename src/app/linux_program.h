// SPDX-License-Identifier: MIT
// The program on Linux, from its command line to its exit code: this
// system's parts of the run (the POSIX spelling of options, standard error
// for messages, the support log's file, Ctrl+C for a run without a window,
// one wizard window per session) and the Qt window for the runs that show
// one. The product's main and the end-to-end tests' program both run it;
// they differ only in the services.
#pragma once

#include "window/download_window.h"

#include <functional>

namespace tzl
{

// Runs the program with the command line of main() and returns its exit
// code. The services serve the window and the runs without one alike.
int runLinuxProgram(int argc, char **argv, const std::function<WindowServices()> &services);

} // namespace tzl
