// SPDX-License-Identifier: MIT
// One window per session on POSIX systems: flock() on a file in the
// session's folder says whether a window is there (the kernel releases it
// when its holder ends, however it ends, so a lock is never stale), and a
// UNIX socket beside it carries the request to come to the front. The
// folder is the user's alone, so no one else can plant the lock file, the
// socket or a link in their place.
#if defined(_WIN32)
#error "one_instance_posix.cpp is for POSIX systems"
#endif

#include "platform/files/descriptor_guard_posix.h"
#include "platform/session/one_instance.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tzl::platform
{

namespace
{

constexpr const char FrontRequest[] = "front\n";

// A folder the user alone owns and may enter, checked on its descriptor
// (the name is not followed when it is a link).
bool privateFolder(const std::string &path, bool mend)
{
    const DescriptorGuard folder(
        ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folder.get() < 0)
        return false;
    struct stat status {
    };
    if (::fstat(folder.get(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != ::getuid())
        return false;
    if ((status.st_mode & 07777) == 0700)
        return true;
    // A folder of our own made before under another umask is put right.
    return mend && ::fchmod(folder.get(), 0700) == 0;
}

// The display's name as part of a file name: ":0" becomes "_0".
std::string fileNamePart(const std::string &text)
{
    std::string part;
    for (const char c : text) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-';
        part += plain ? c : '_';
    }
    return part;
}

bool socketAddress(const std::string &path, sockaddr_un &address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// Connects to the first window's socket and sends it the request; false
// when no one listens there (yet, or any more).
bool askToFront(const sockaddr_un &address)
{
    const DescriptorGuard connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (connection.get() < 0)
        return false;
    if (::connect(connection.get(), reinterpret_cast<const sockaddr *>(&address),
                  sizeof(address)) != 0)
        return false;
    const ssize_t sent =
        ::send(connection.get(), FrontRequest, sizeof(FrontRequest) - 1, MSG_NOSIGNAL);
    return sent == static_cast<ssize_t>(sizeof(FrontRequest) - 1);
}

} // namespace

std::optional<std::string>
sessionFolder(const std::function<std::optional<std::string>(const char *name)> &environment)
{
    const auto variable = [&](const char *name) {
        return environment ? environment(name).value_or("") : std::string();
    };
    if (const std::string runtime = variable("XDG_RUNTIME_DIR"); !runtime.empty())
        if (runtime.front() == '/' && privateFolder(runtime, false))
            return runtime;

    std::string base = variable("TMPDIR");
    if (base.empty())
        base = "/tmp";
    if (base.back() != '/')
        base += '/';
    std::string folder = base + "tarnwick_setup-" + std::to_string(::getuid());
    if (const std::string display = variable("DISPLAY"); !display.empty())
        folder += "-" + fileNamePart(display);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!privateFolder(folder, true))
        return std::nullopt;
    return folder;
}

SessionWindow::SessionWindow(int lock, int listener, std::string socketPath)
    : lock_(lock), listener_(listener), socketPath_(std::move(socketPath))
{
}

SessionWindow::~SessionWindow()
{
    // The socket goes while the lock is still held, so that it never removes
    // the socket of a window that comes after.
    ::unlink(socketPath_.c_str());
    ::close(listener_);
    ::close(lock_);
}

bool SessionWindow::takeRequest()
{
    const DescriptorGuard connection(::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() < 0)
        return false;
#if defined(SO_PEERCRED)
    // Only the user can reach the folder; the kernel's word for it anyway.
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        peer.uid != ::getuid())
        return false;
#endif
    pollfd wait{connection.get(), POLLIN, 0};
    if (::poll(&wait, 1, 500) <= 0)
        return false;
    char request[sizeof(FrontRequest)] = {};
    const ssize_t got = ::recv(connection.get(), request, sizeof(request) - 1, MSG_DONTWAIT);
    return got == static_cast<ssize_t>(sizeof(FrontRequest) - 1) &&
           std::memcmp(request, FrontRequest, sizeof(FrontRequest) - 1) == 0;
}

SessionClaim SessionClaim::claim(const std::string &folder)
{
    SessionClaim result;
    const std::string lockPath = folder + "/tarnwick_setup.lock";
    const std::string socketPath = folder + "/tarnwick_setup.socket";
    sockaddr_un address{};
    if (!socketAddress(socketPath, address)) {
        result.reason = "the session folder's name is too long for a socket";
        return result;
    }
    const auto failed = [&result](const char *what) {
        result.reason = std::string(what) + ": " + std::strerror(errno);
    };

    // The holder may be between taking the lock and listening, or ending;
    // the lock and the socket are tried again for a while.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (true) {
        DescriptorGuard lock(
            ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (lock.get() < 0) {
            failed("the lock file cannot be opened");
            return result;
        }
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) {
            // What a window that ended left behind; no one listens there.
            ::unlink(socketPath.c_str());
            DescriptorGuard listener(
                ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
            if (listener.get() < 0) {
                failed("no socket");
                return result;
            }
            if (::bind(listener.get(), reinterpret_cast<const sockaddr *>(&address),
                       sizeof(address)) != 0) {
                failed("the socket cannot be bound");
                return result;
            }
            if (::listen(listener.get(), 8) != 0) {
                failed("the socket cannot listen");
                return result;
            }
            result.window.reset(new SessionWindow(lock.release(), listener.release(), socketPath));
            result.outcome_ = Outcome::First;
            return result;
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            failed("the lock cannot be taken");
            return result;
        }
        if (askToFront(address) || std::chrono::steady_clock::now() >= until) {
            // A holder that never answers still holds the window.
            result.outcome_ = Outcome::Another;
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace tzl::platform
