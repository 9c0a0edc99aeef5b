// SPDX-License-Identifier: MIT
// The application object: title, the handler guard and the end of the program.
#pragma once

#include <QApplication>

#include <exception>
#include <functional>

class QString;

namespace tzl
{

inline constexpr const char *ApplicationTitle = "Zolvane Setup Download";

// Every event the program handles passes through notify(), so it is the one
// place where a failure that escaped a handler is caught: it never crosses
// Qt's event dispatch and ends in the default error box instead.
class Application : public QApplication
{
public:
    Application(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;

    // Ends the program: the event loop ends once control is back in it.
    // The wizard asks for it only once none of its handlers runs.
    void requestEnd();

    // What the end does once it takes effect; the program quits the event
    // loop, tests record the call instead.
    void setEndAction(std::function<void()> action) { endAction_ = std::move(action); }
    // Forgets an end request (tests start each case afresh).
    void resetEndRequest() { ended_ = false; }

    static Application *instance();

    // Runs a handler so that no failure leaves it: an escaped failure ends
    // in the default error box right there, and never unwinds through Qt's
    // own frames (which are not built for it). Every handler of the window
    // is connected through this.
    template <typename Handler> static void guard(Handler &&handler) noexcept
    {
        try {
            handler();
        } catch (const std::exception &failure) {
            reportFailure(failure.what());
        } catch (...) {
            reportFailure(nullptr);
        }
    }

    // The application's default error box: the failure's own text with the
    // full-stop rule, the error icon, one OK button.
    static void showDefaultErrorBox(const QString &message);

private:
    static void reportFailure(const char *what) noexcept;
    bool ended_ = false;
    std::function<void()> endAction_;
};

} // namespace tzl
