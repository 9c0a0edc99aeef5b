// SPDX-License-Identifier: MIT
#include "window/application.h"

#include "routines/failure_text.h"
#include "window/fonts.h"
#include "window/text_encodings.h"
#include "window/widgets/message_box.h"

#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>

namespace tzl
{

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    // The title is the application's name. It is not set as the display
    // name, which the platform would append to every window caption.
    setApplicationName(QString::fromLatin1(ApplicationTitle));
    endAction_ = [] {
        QCoreApplication::exit(0);
    };
    // Classic raised 3-D controls on a button-face window.
    if (QStyle *classic = QStyleFactory::create(QStringLiteral("Windows")))
        setStyle(classic);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Button));
    setPalette(pal);
    registerWindowFonts();
}

Application *Application::instance()
{
    return static_cast<Application *>(QCoreApplication::instance());
}

void Application::reportFailure(const char *what) noexcept
{
    try {
        showDefaultErrorBox(what != nullptr ? fromSystemText(what)
                                            : QStringLiteral("Unknown failure"));
    } catch (...) {
        // Nothing more can be shown.
    }
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    bool handled = false;
    // The last line of defence; the handlers themselves run guarded.
    guard([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

void Application::requestEnd()
{
    if (ended_)
        return;
    ended_ = true;
    endAction_();
}

void Application::showDefaultErrorBox(const QString &message)
{
    // No parent: the failure may come before or after the main window, and
    // the box is centred on the screen.
    const QString text = fromSystemText(withFullStop(toSystemText(message)));
    buildMessageBox(QMessageBox::Critical, text)->exec();
}

} // namespace tzl
