// SPDX-License-Identifier: MIT
#include "window/program.h"

#include "window/application.h"

#include <memory>

namespace tzl
{

int runProgram(int &argc, char **argv, const std::function<WindowServices()> &services)
{
    Application app(argc, argv);
    std::unique_ptr<DownloadWindow> window;
    try {
        window = std::make_unique<DownloadWindow>(services());
    } catch (...) {
        // A window that cannot be made is no reason for a message.
    }
    if (window) {
        try {
            window->show();
            app.exec();
        } catch (...) {
            // Nor is a failure of the event loop itself.
        }
    }
    return 0;
}

} // namespace tzl
