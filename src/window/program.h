// SPDX-License-Identifier: MIT
// The program from start to end: the application, its title, the one main
// window, the event loop.
#pragma once

#include "window/download_window.h"

namespace tzl
{

// Runs the program with the given services and returns its exit code, which
// is always 0: a window that cannot be made, or a failure of the event loop
// itself, ends the program without a message.
int runProgram(int &argc, char **argv, const std::function<WindowServices()> &services);

} // namespace tzl
