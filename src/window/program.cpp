// SPDX-License-Identifier: MIT
#include "window/program.h"

#include "window/application.h"

#include <QSocketNotifier>

#include <memory>

namespace tzl
{

// Creates the application, the window and, if requests can arrive, a notifier on their socket,
// then runs the event loop. Exceptions from making the window or from the loop end here. Locals
// are destroyed in reverse order, so the notifier goes before the window it refers to, and the
// window before the application.
int runWindow(char *programName, WindowServices services, const wizard::RunOptions &options,
              const FrontRequests &requests)
{
    int argc = 1;
    // Qt keeps references to argc and argv, so both must outlive app.
    char *argv[] = {programName, nullptr};
    Application app(argc, argv);
    std::unique_ptr<DownloadWindow> window;
    try {
        window = std::make_unique<DownloadWindow>(std::move(services), options);
    } catch (...) {
        // A window that cannot be made is no reason for a message.
    }
    if (!window)
        return 0;
    std::unique_ptr<QSocketNotifier> notifier;
    if (requests.socket >= 0 && requests.take) {
        notifier = std::make_unique<QSocketNotifier>(requests.socket, QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, window.get(),
                         [&requests, &window] {
                             if (requests.take())
                                 bringToFront(*window);
                         });
    }
    try {
        window->show();
        app.exec();
    } catch (...) {
        // Nor is a failure of the event loop itself.
    }
    return window->wizard().exitCode();
}

void bringToFront(QWidget &window)
{
    if (window.isMinimized())
        window.showNormal();
    window.raise();
    window.activateWindow();
}

} // namespace tzl
