// SPDX-License-Identifier: MIT
// POSIX sockets. The socket stays non-blocking; every wait is a poll() in
// short slices, so that the caller's hook runs while the network is slow.
#if defined(_WIN32)
#error "tcp_socket_posix.cpp is for POSIX systems; Windows builds tcp_socket_win.cpp"
#endif

#include "platform/net/tcp_socket.h"

#include "platform/net/name_lookup.h"
#include "platform/net/wait_texts.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace tzl::platform
{

namespace
{

using http::TransportError;

using Clock = std::chrono::steady_clock;
// The wait hook runs between slices this long.
constexpr std::chrono::milliseconds Slice = http::WaitHookInterval;

#if defined(MSG_NOSIGNAL)
// A write to a connection the peer has reset must fail with EPIPE, not
// raise SIGPIPE and end the program.
constexpr int SendFlags = MSG_NOSIGNAL;
#else
constexpr int SendFlags = 0;
#endif

// Waits for the events on fd until the deadline, in slices, calling the hook
// between them. Returns the revents, or 0 when the deadline has passed.
short waitFor(int fd, short events, Clock::time_point deadline, const http::WaitHook &hook)
{
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            return 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const auto slice = std::max<std::chrono::milliseconds>(std::min(left, Slice),
                                                               std::chrono::milliseconds{1});
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(slice.count()));
        if (n > 0)
            return p.revents;
        if (n < 0 && errno != EINTR)
            throw TransportError(TransportError::Kind::Other,
                                 std::string("poll failed: ") + std::strerror(errno));
        if (hook)
            hook();
    }
}

struct AddrInfoFree {
    void operator()(addrinfo *a) const { ::freeaddrinfo(a); }
};

// One address to try, ready for socket() and connect().
struct Endpoint {
    int family = 0;
    int socktype = 0;
    int protocol = 0;
    sockaddr_storage address{};
    socklen_t length = 0;
};

// The endpoints a numeric host ("192.0.2.7", "::1") stands for; none when
// it is a name. Asks no resolver, so it never waits.
std::vector<Endpoint> numericEndpoints(const std::string &host, std::uint16_t port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return {};
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    std::vector<Endpoint> endpoints;
    for (const addrinfo *a = list.get(); a != nullptr; a = a->ai_next) {
        if (a->ai_addrlen > sizeof(sockaddr_storage))
            continue;
        Endpoint e;
        e.family = a->ai_family;
        e.socktype = a->ai_socktype;
        e.protocol = a->ai_protocol;
        std::memcpy(&e.address, a->ai_addr, a->ai_addrlen);
        e.length = a->ai_addrlen;
        endpoints.push_back(e);
    }
    return endpoints;
}

} // namespace

NameLookupResult systemNameLookup(const std::string &host)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return {{}, rc == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rc)};
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    NameLookupResult result;
    for (const addrinfo *a = list.get(); a != nullptr; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, a->ai_addrlen, text, sizeof text, nullptr, 0,
                          NI_NUMERICHOST) == 0)
            result.addresses.emplace_back(text);
    }
    if (result.addresses.empty())
        result.failure = "no address that can be connected to";
    return result;
}

TcpSocket::TcpSocket() : TcpSocket(NameLookup{}) {}

TcpSocket::TcpSocket(NameLookup lookup)
    : lookup_(lookup ? std::move(lookup) : NameLookup(systemNameLookup)), handle_(-1)
{
}

TcpSocket::~TcpSocket()
{
    close();
}

bool TcpSocket::isOpen() const
{
    return handle_ >= 0;
}

void TcpSocket::close()
{
    if (handle_ >= 0) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

void TcpSocket::connect(const std::string &host, std::uint16_t port,
                        std::chrono::milliseconds timeout, const http::WaitHook &hook)
{
    close();
    // One deadline for the lookup and the connect: the caller's timeout is
    // the time it is prepared to wait for a connection, however it is spent.
    const auto deadline = Clock::now() + timeout;

    std::vector<Endpoint> endpoints = numericEndpoints(host, port);
    if (endpoints.empty()) {
        for (const std::string &address : lookUpInTime(lookup_, host, deadline, timeout, hook)) {
            const auto more = numericEndpoints(address, port);
            endpoints.insert(endpoints.end(), more.begin(), more.end());
        }
        if (endpoints.empty())
            throw TransportError(TransportError::Kind::NotFound,
                                 "Could not resolve host " + host +
                                     ": no address that can be connected to");
    }

    int lastError = 0;
    for (const Endpoint &a : endpoints) {
        const int fd = ::socket(a.family, a.socktype | SOCK_CLOEXEC, a.protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
#if defined(SO_NOSIGPIPE)
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

        int err = 0;
        if (::connect(fd, reinterpret_cast<const sockaddr *>(&a.address), a.length) != 0) {
            err = errno;
            if (err == EINPROGRESS || err == EINTR) {
                short revents = 0;
                try {
                    revents = waitFor(fd, POLLOUT, deadline, hook);
                } catch (...) {
                    ::close(fd);
                    throw;
                }
                if (revents == 0) {
                    ::close(fd);
                    throw TransportError(TransportError::Kind::TimedOut,
                                         "Connection to " + endpointText(host, port) +
                                             " timed out after " + secondsText(timeout));
                }
                socklen_t len = sizeof err;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                    err = errno;
            }
        }
        if (err == 0) {
            handle_ = fd;
            return;
        }
        ::close(fd);
        lastError = err;
    }
    throw TransportError(TransportError::Kind::Connect, "Cannot connect to " +
                                                            endpointText(host, port) + ": " +
                                                            std::strerror(lastError));
}

std::size_t TcpSocket::readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                                const http::WaitHook &hook)
{
    if (handle_ < 0)
        throw TransportError(TransportError::Kind::Other, "Not connected");
    const int fd = static_cast<int>(handle_);
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const ssize_t n = ::recv(fd, data, size, 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == ECONNRESET)
            throw TransportError(TransportError::Kind::Reset, "Connection reset by peer");
        if (err != EAGAIN && err != EWOULDBLOCK)
            throw TransportError(TransportError::Kind::Other,
                                 std::string("Read failed: ") + std::strerror(err));
        if (waitFor(fd, POLLIN, deadline, hook) == 0)
            throw TransportError(TransportError::Kind::TimedOut,
                                 "Read timed out after " + secondsText(timeout));
    }
}

void TcpSocket::writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const http::WaitHook &hook)
{
    if (handle_ < 0)
        throw TransportError(TransportError::Kind::Other, "Not connected");
    const int fd = static_cast<int>(handle_);
    auto deadline = Clock::now() + timeout;
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, SendFlags);
        if (n >= 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            deadline = Clock::now() + timeout;
            continue;
        }
        const int err = errno;
        if (err == EINTR)
            continue;
        if (err == ECONNRESET || err == EPIPE)
            throw TransportError(TransportError::Kind::Reset, "Connection reset by peer");
        if (err != EAGAIN && err != EWOULDBLOCK)
            throw TransportError(TransportError::Kind::Other,
                                 std::string("Write failed: ") + std::strerror(err));
        if (waitFor(fd, POLLOUT, deadline, hook) == 0)
            throw TransportError(TransportError::Kind::TimedOut,
                                 "Write timed out after " + secondsText(timeout));
    }
}

bool TcpSocket::isStale() const
{
    if (handle_ < 0)
        return true;
    const int fd = static_cast<int>(handle_);
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false; // quiet: still usable
    char byte;
    const ssize_t n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    // Closed (0), reset (-1), or bytes that belong to no request of ours.
    return true;
}

std::unique_ptr<http::Transport> makePlatformTransport()
{
    return std::make_unique<TcpSocket>();
}

} // namespace tzl::platform
