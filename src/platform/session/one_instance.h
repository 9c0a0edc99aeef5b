// SPDX-License-Identifier: MIT
// One wizard window per user session. The window of a plain start holds a
// lock in the session's folder and listens on a socket beside it; a second
// plain start of the same session finds the lock held and asks the first,
// through the socket, to bring its window to the front, instead of making a
// window of its own.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tzl::platform
{

// The session's folder, made or checked, in which the lock and the socket
// live: the user's runtime folder ($XDG_RUNTIME_DIR) when it is a folder
// owned by the user that no one else may enter (mode 0700); else, per
// display, "<temporary folder>/tarnwick_setup-<uid>-<$DISPLAY>", made with
// mode 0700, and refused when it is a link or another user's. Nothing when
// neither can be had: the program then runs without the check.
std::optional<std::string>
sessionFolder(const std::function<std::optional<std::string>(const char *name)> &environment);

// The first window of the session: holds the lock while it lives, and
// listens for the requests of later starts.
class SessionWindow
{
public:
    ~SessionWindow();
    SessionWindow(const SessionWindow &) = delete;
    SessionWindow &operator=(const SessionWindow &) = delete;

    // The listening socket, for the view's event loop to watch for reading.
    int socket() const { return listener_; }
    // Takes one waiting request; true when it asks for the window to come
    // to the front. Never blocks for long (a request that does not arrive
    // within a short time is dropped).
    bool takeRequest();

private:
    friend class SessionClaim;
    SessionWindow(int lock, int listener, std::string socketPath);
    int lock_;
    int listener_;
    std::string socketPath_;
};

class SessionClaim
{
public:
    enum class Outcome {
        // This start is the session's window (window() holds it).
        First,
        // Another start holds the window, and was asked to come to the front.
        Another,
        // The check could not be made (no session folder, a failing call):
        // the start goes on as if it were the first, without holding
        // anything.
        Unavailable,
    };

    // Claims the session's window in the folder: takes the lock and listens,
    // or, when another start holds the lock, asks it to come to the front.
    static SessionClaim claim(const std::string &folder);

    Outcome outcome() const { return outcome_; }
    // The window held by a First claim; empty otherwise.
    std::unique_ptr<SessionWindow> window;
    // Why the check could not be made (Unavailable).
    std::string reason;

private:
    Outcome outcome_ = Outcome::Unavailable;
};

} // namespace tzl::platform
