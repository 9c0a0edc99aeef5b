// SPDX-License-Identifier: MIT
// The test peers' socket calls over BSD sockets.
#if defined(_WIN32)
#error "sockets_posix.cpp is for POSIX systems; Windows builds sockets_win.cpp"
#endif

#include "servers/sockets.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tzl::test::sockets
{

namespace
{

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    return addr;
}

} // namespace

void startUp() {}

// CLOEXEC everywhere: the tinyproxy peer forks, and its child must hold no
// socket of the tests open.
Socket listenOnLoopback(std::uint16_t &port, int backlog)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw std::runtime_error(std::string("socket failed: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the system pick a free one; getsockname() below reads back which it was.
    sockaddr_in addr = loopback(0);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0) {
        // Copied before close(), which may overwrite errno.
        const std::string reason = std::strerror(errno);
        ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + reason);
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

Socket acceptConnection(Socket listener)
{
    // Linux does not pass the listener's flags on to the accepted socket. Setting them in the same
    // call leaves no moment in which a fork and exec could inherit it.
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    return fd >= 0 ? fd : NoSocket;
}

void makeWakePair(Socket &readEnd, Socket &writeEnd)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
        throw std::runtime_error(std::string("socketpair failed: ") + std::strerror(errno));
    // Either end of a socket pair can read and write; the roles are only a convention between the
    // callers.
    readEnd = fds[0];
    writeEnd = fds[1];
}

void closeSocket(Socket s)
{
    if (s != NoSocket)
        ::close(s);
}

int pollSockets(PollEntry *entries, std::size_t count, int timeoutMs)
{
    std::vector<pollfd> fds(count);
    for (std::size_t i = 0; i < count; ++i)
        fds[i] = {entries[i].socket, static_cast<short>(entries[i].forWriting ? POLLOUT : POLLIN),
                  0};
    const int n = ::poll(fds.data(), fds.size(), timeoutMs);
    // Any event counts, not only the one asked for: poll() also reports errors and hang-ups, and
    // the caller learns of them from its next send or receive.
    for (std::size_t i = 0; i < count; ++i)
        entries[i].ready = n > 0 && fds[i].revents != 0;
    // An interruption by a signal is returned as 0, with no entry marked ready.
    if (n < 0)
        return errno == EINTR ? 0 : -1;
    return n;
}

long sendSome(Socket s, const char *data, std::size_t size)
{
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default kill the test process; with it the call fails with EPIPE.
    return ::send(s, data, size, MSG_NOSIGNAL);
}

long receiveSome(Socket s, char *data, std::size_t size)
{
    return ::recv(s, data, size, 0);
}

bool lastCallWouldBlock()
{
    // EINTR belongs here because an interrupted call can simply be made again.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

std::string lastErrorText()
{
    return std::strerror(errno);
}

void resetAndClose(Socket s)
{
    // Lingering switched on with a time of 0 makes close() drop unsent data and send an RST.
    const linger l{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    ::close(s);
}

void shutdownSending(Socket s)
{
    ::shutdown(s, SHUT_WR);
}

Socket startConnecting(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return NoSocket;
    // On a non-blocking socket connect() normally returns before the connection stands, so its
    // result is not used. The caller waits until the socket is writable.
    const sockaddr_in addr = loopback(port);
    ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    return fd;
}

std::uint16_t closedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr = loopback(0);
    socklen_t len = sizeof addr;
    std::uint16_t port = 0;
    // Bound but never put into listening, so connections to the port are refused. Once the socket
    // is closed another program may be given the port. 0 is returned when any step fails.
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (fd >= 0)
        ::close(fd);
    return port;
}

bool acceptsOnLoopback(std::uint16_t port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const sockaddr_in addr = loopback(port);
    // This socket blocks, so the answer is final. The system completes connections into the listen
    // queue, so a listener counts even before it calls accept().
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace tzl::test::sockets
