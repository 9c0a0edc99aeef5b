// SPDX-License-Identifier: MIT
// Winsock. The socket stays non-blocking; every wait is a select() in short
// slices, so that the caller's hook runs while the network is slow.
#if !defined(_WIN32)
#error "tcp_socket_win.cpp is for Windows; POSIX systems build tcp_socket_posix.cpp"
#endif

#include "platform/net/tcp_socket.h"

#include "platform/net/name_lookup.h"
#include "platform/net/wait_texts.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace tzl::platform
{

namespace
{

using http::TransportError;

using Clock = std::chrono::steady_clock;
// The wait hook runs between slices this long.
constexpr std::chrono::milliseconds Slice = http::WaitHookInterval;

// Winsock must be started once before the first call; it stays up for the
// life of the process.
void startWinsock()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
        if (rc != 0)
            throw TransportError(TransportError::Kind::Other,
                                 "Winsock could not be started (" + std::to_string(rc) + ")");
    });
}

// The system's text for a Winsock error code, without its line break.
std::string reasonText(int code)
{
    char *buffer = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer ? std::string(buffer, n) : "error " + std::to_string(code);
    if (buffer)
        ::LocalFree(buffer);
    while (!text.empty() &&
           (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text;
}

SOCKET toSocket(std::intptr_t handle)
{
    return static_cast<SOCKET>(handle);
}

enum class Wait { Read, Write };

// Waits until the socket is ready until the deadline, in slices, calling the
// hook between them. Returns false when the deadline has passed. select()
// rather than WSAPoll(): older Windows versions never report a failed
// connect through WSAPoll, while select() reports it in its except set.
bool waitFor(SOCKET s, Wait what, Clock::time_point deadline, const http::WaitHook &hook)
{
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        const auto slice = std::max<std::chrono::milliseconds>(std::min(left, Slice),
                                                               std::chrono::milliseconds{1});
        fd_set ready;
        fd_set failed;
        FD_ZERO(&ready);
        FD_ZERO(&failed);
        FD_SET(s, &ready);
        FD_SET(s, &failed);
        timeval tv{};
        tv.tv_sec = static_cast<long>(slice.count() / 1000);
        tv.tv_usec = static_cast<long>(slice.count() % 1000 * 1000);
        const int n = what == Wait::Read ? ::select(0, &ready, nullptr, &failed, &tv)
                                         : ::select(0, nullptr, &ready, &failed, &tv);
        if (n > 0)
            return true;
        if (n == SOCKET_ERROR)
            throw TransportError(TransportError::Kind::Other,
                                 "select failed: " + reasonText(::WSAGetLastError()));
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
    int length = 0;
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
        e.length = static_cast<int>(a->ai_addrlen);
        endpoints.push_back(e);
    }
    return endpoints;
}

} // namespace

// The plain blocking getaddrinfo: the socket runs it on a helper thread
// (name_lookup.cpp says why rather than GetAddrInfoEx with an overlapped
// request).
NameLookupResult systemNameLookup(const std::string &host)
{
    startWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo *found = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
    if (rc != 0)
        return {{}, reasonText(rc)};
    const std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    NameLookupResult result;
    for (const addrinfo *a = list.get(); a != nullptr; a = a->ai_next) {
        char text[NI_MAXHOST];
        if (::getnameinfo(a->ai_addr, static_cast<socklen_t>(a->ai_addrlen), text, sizeof text,
                          nullptr, 0, NI_NUMERICHOST) == 0)
            result.addresses.emplace_back(text);
    }
    if (result.addresses.empty())
        result.failure = "no address that can be connected to";
    return result;
}

TcpSocket::TcpSocket() : TcpSocket(NameLookup{}) {}

TcpSocket::TcpSocket(NameLookup lookup)
    : lookup_(lookup ? std::move(lookup) : NameLookup(systemNameLookup)),
      handle_(static_cast<std::intptr_t>(INVALID_SOCKET))
{
}

TcpSocket::~TcpSocket()
{
    close();
}

bool TcpSocket::isOpen() const
{
    return toSocket(handle_) != INVALID_SOCKET;
}

void TcpSocket::close()
{
    if (isOpen()) {
        ::closesocket(toSocket(handle_));
        handle_ = static_cast<std::intptr_t>(INVALID_SOCKET);
    }
}

void TcpSocket::connect(const std::string &host, std::uint16_t port,
                        std::chrono::milliseconds timeout, const http::WaitHook &hook)
{
    startWinsock();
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
        const SOCKET s = ::socket(a.family, a.socktype, a.protocol);
        if (s == INVALID_SOCKET) {
            lastError = ::WSAGetLastError();
            continue;
        }
        u_long nonBlocking = 1;
        ::ioctlsocket(s, FIONBIO, &nonBlocking);

        int err = 0;
        if (::connect(s, reinterpret_cast<const sockaddr *>(&a.address), a.length) ==
            SOCKET_ERROR) {
            err = ::WSAGetLastError();
            if (err == WSAEWOULDBLOCK) {
                bool ready = false;
                try {
                    ready = waitFor(s, Wait::Write, deadline, hook);
                } catch (...) {
                    ::closesocket(s);
                    throw;
                }
                if (!ready) {
                    ::closesocket(s);
                    throw TransportError(TransportError::Kind::TimedOut,
                                         "Connection to " + endpointText(host, port) +
                                             " timed out after " + secondsText(timeout));
                }
                int len = sizeof err;
                if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err), &len) ==
                    SOCKET_ERROR)
                    err = ::WSAGetLastError();
            }
        }
        if (err == 0) {
            handle_ = static_cast<std::intptr_t>(s);
            return;
        }
        ::closesocket(s);
        lastError = err;
    }
    throw TransportError(TransportError::Kind::Connect, "Cannot connect to " +
                                                            endpointText(host, port) + ": " +
                                                            reasonText(lastError));
}

std::size_t TcpSocket::readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                                const http::WaitHook &hook)
{
    if (!isOpen())
        throw TransportError(TransportError::Kind::Other, "Not connected");
    const SOCKET s = toSocket(handle_);
    const auto deadline = Clock::now() + timeout;
    const int want = static_cast<int>(std::min<std::size_t>(size, 0x7fffffff));
    for (;;) {
        const int n = ::recv(s, data, want, 0);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        const int err = ::WSAGetLastError();
        if (err == WSAECONNRESET || err == WSAECONNABORTED)
            throw TransportError(TransportError::Kind::Reset, "Connection reset by peer");
        if (err != WSAEWOULDBLOCK)
            throw TransportError(TransportError::Kind::Other, "Read failed: " + reasonText(err));
        if (!waitFor(s, Wait::Read, deadline, hook))
            throw TransportError(TransportError::Kind::TimedOut,
                                 "Read timed out after " + secondsText(timeout));
    }
}

void TcpSocket::writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const http::WaitHook &hook)
{
    if (!isOpen())
        throw TransportError(TransportError::Kind::Other, "Not connected");
    const SOCKET s = toSocket(handle_);
    auto deadline = Clock::now() + timeout;
    while (size > 0) {
        // Windows raises no signal on a broken connection; send just fails.
        const int n = ::send(s, data, static_cast<int>(std::min<std::size_t>(size, 0x7fffffff)), 0);
        if (n >= 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            deadline = Clock::now() + timeout;
            continue;
        }
        const int err = ::WSAGetLastError();
        if (err == WSAECONNRESET || err == WSAECONNABORTED || err == WSAESHUTDOWN)
            throw TransportError(TransportError::Kind::Reset, "Connection reset by peer");
        if (err != WSAEWOULDBLOCK)
            throw TransportError(TransportError::Kind::Other, "Write failed: " + reasonText(err));
        if (!waitFor(s, Wait::Write, deadline, hook))
            throw TransportError(TransportError::Kind::TimedOut,
                                 "Write timed out after " + secondsText(timeout));
    }
}

bool TcpSocket::isStale() const
{
    if (!isOpen())
        return true;
    const SOCKET s = toSocket(handle_);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval now{};
    if (::select(0, &readable, nullptr, nullptr, &now) <= 0)
        return false; // quiet: still usable
    char byte;
    const int n = ::recv(s, &byte, 1, MSG_PEEK);
    if (n == SOCKET_ERROR && ::WSAGetLastError() == WSAEWOULDBLOCK)
        return false;
    // Closed (0), reset (error), or bytes that belong to no request of ours.
    return true;
}

std::unique_ptr<http::Transport> makePlatformTransport()
{
    return std::make_unique<TcpSocket>();
}

} // namespace tzl::platform
