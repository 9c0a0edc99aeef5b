// SPDX-License-Identifier: MIT
// The program entry: the application, its title, the one main window, the
// event loop. It takes no arguments and always ends with exit code 0.
#include "window/application.h"
#include "window/filedownload.h"

#include <memory>

int main(int argc, char **argv)
{
    tzl::Application app(argc, argv);

    std::unique_ptr<TZLVDownLoad> window;
    try {
        window = std::make_unique<TZLVDownLoad>();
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
