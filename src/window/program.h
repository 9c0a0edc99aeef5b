// SPDX-License-Identifier: MIT
// The window's run from start to end: the application, its title, the one
// main window over the wizard, the event loop.
#pragma once

#include "window/download_window.h"
#include "wizard/run_options.h"

#include <functional>

class QWidget;

namespace tzl
{

// Requests from later starts of the program for the window to come to the
// front: the socket is ready to read when one waits, and take() takes it
// (true: it asks for the front). A socket of -1: none come.
struct FrontRequests {
    int socket = -1;
    std::function<bool()> take;
};

// Runs the window over a wizard with the run's options and returns the
// wizard's exit code once the event loop has ended. The program's name
// (argv[0]) is all the toolkit is given of the command line, which the
// program reads itself. A window that cannot be made, or a failure of the
// event loop itself, ends the run without a message, with exit code 0.
int runWindow(char *programName, WindowServices services, const wizard::RunOptions &options,
              const FrontRequests &requests = {});

// Brings the window to the front, as it was before it was minimised.
void bringToFront(QWidget &window);

} // namespace tzl
