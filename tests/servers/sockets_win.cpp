// SPDX-License-Identifier: MIT
// The test peers' socket calls over Winsock.
#if !defined(_WIN32)
#error "sockets_win.cpp is for Windows; POSIX systems build sockets_posix.cpp"
#endif

#include "servers/sockets.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <stdexcept>
#include <vector>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tzl::test::sockets
{

static_assert(NoSocket == INVALID_SOCKET);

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

// Not inherited: a program that a test starts must not hold a connection
// of the peers open (Windows hands inheritable handles to every child).
SOCKET newSocket()
{
    // Cheap after the first time, and it spares each caller from having to remember it.
    startUp();
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                        WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
}

void setNonBlocking(SOCKET s)
{
    // A nonzero value switches non-blocking mode on.
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

std::string errorText(int code)
{
    char *buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast; LocalFree() must release it. IGNORE_INSERTS leaves placeholders such as %1 as they
    // are, since no arguments are given for them.
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    std::string text = n > 0 && buffer != nullptr ? std::string(buffer, n) : std::string();
    if (buffer != nullptr)
        ::LocalFree(buffer);
    // System messages usually end in a line break, which would split the exception texts they are
    // put into.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text.empty() ? "Winsock error " + std::to_string(code) : text;
}

} // namespace

void startUp()
{
    static std::once_flag once;
    // When the function throws, call_once does not count it as done, so a later call tries again.
    // Threads arriving meanwhile wait for the running attempt.
    std::call_once(once, [] {
        WSADATA data;
        const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
        // WSAStartup returns its error code directly; WSAGetLastError() cannot be relied on before
        // Winsock has started.
        if (rc != 0)
            throw std::runtime_error("WSAStartup failed: " + errorText(rc));
    });
}

// No SO_REUSEADDR: on Windows it would let another socket take over the
// port, and a fresh ephemeral port needs none.
Socket listenOnLoopback(std::uint16_t &port, int backlog)
{
    const SOCKET s = newSocket();
    if (s == INVALID_SOCKET)
        throw std::runtime_error("socket failed: " + lastErrorText());
    // Port 0 lets the system choose; getsockname() below reads back the choice for the caller.
    sockaddr_in addr = loopback(0);
    if (::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(s, backlog) != 0) {
        // Taken before closesocket(), which may change the last error.
        const std::string reason = lastErrorText();
        ::closesocket(s);
        throw std::runtime_error("cannot listen on 127.0.0.1: " + reason);
    }
    int len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len);
    port = ntohs(addr.sin_port);
    return s;
}

Socket acceptConnection(Socket listener)
{
    const SOCKET s = ::accept(listener, nullptr, nullptr);
    // accept() has no flag for this mode, so it is set in a second call. An INVALID_SOCKET passes
    // through as NoSocket.
    if (s != INVALID_SOCKET)
        setNonBlocking(s);
    return s;
}

void makeWakePair(Socket &readEnd, Socket &writeEnd)
{
    std::uint16_t port = 0;
    const Socket listener = listenOnLoopback(port);
    const SOCKET client = newSocket();
    const sockaddr_in addr = loopback(port);
    SOCKET server = INVALID_SOCKET;
    // One thread can play both sides: the blocking connect() completes as soon as the connection
    // is in the listener's queue, and accept() then takes it from there.
    if (client != INVALID_SOCKET &&
        ::connect(client, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0)
        server = ::accept(listener, nullptr, nullptr);
    // Read before the listener is closed, as that may change the last error. On success the text
    // goes unused.
    const std::string reason = lastErrorText();
    ::closesocket(listener);
    // Reached when creating the client, connecting or accepting failed; the client is closed only
    // if it exists.
    if (server == INVALID_SOCKET) {
        if (client != INVALID_SOCKET)
            ::closesocket(client);
        throw std::runtime_error("cannot make a loopback socket pair: " + reason);
    }
    // Both ends remain in blocking mode, as neither went through setNonBlocking().
    readEnd = server;
    writeEnd = client;
}

void closeSocket(Socket s)
{
    if (s != NoSocket)
        ::closesocket(s);
}

// POLLRDNORM and POLLWRNORM rather than POLLIN and POLLOUT: WSAPoll refuses
// the priority-band bits that POLLIN includes on some Windows versions.
int pollSockets(PollEntry *entries, std::size_t count, int timeoutMs)
{
    std::vector<WSAPOLLFD> fds(count);
    for (std::size_t i = 0; i < count; ++i) {
        // WSAPOLLFD mirrors the caller's entries one to one, so the results are copied back by
        // index.
        fds[i].fd = entries[i].socket;
        fds[i].events = static_cast<SHORT>(entries[i].forWriting ? POLLWRNORM : POLLRDNORM);
        fds[i].revents = 0;
    }
    const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), timeoutMs);
    // Errors and hang-ups set revents without being asked for, so a failed socket counts as ready
    // and the caller's next call reveals the failure.
    for (std::size_t i = 0; i < count; ++i)
        entries[i].ready = n > 0 && fds[i].revents != 0;
    // An interrupted wait is returned as 0 with no entry marked ready; other failures give -1.
    if (n == SOCKET_ERROR)
        return ::WSAGetLastError() == WSAEINTR ? 0 : -1;
    return n;
}

long sendSome(Socket s, const char *data, std::size_t size)
{
    // Winsock takes the length as an int, so a larger size is capped rather than cut to a wrong
    // value. The result may then be less than size, and callers must send the rest themselves.
    return ::send(s, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

long receiveSome(Socket s, char *data, std::size_t size)
{
    return ::recv(s, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)), 0);
}

bool lastCallWouldBlock()
{
    const int error = ::WSAGetLastError();
    // Winsock reports through its own error codes, not errno.
    return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

std::string lastErrorText()
{
    return errorText(::WSAGetLastError());
}

void resetAndClose(Socket s)
{
    // Lingering on with a time of 0 makes closesocket() discard unsent data and reset the
    // connection.
    const linger l{1, 0};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&l), sizeof l);
    ::closesocket(s);
}

void shutdownSending(Socket s)
{
    ::shutdown(s, SD_SEND);
}

Socket startConnecting(std::uint16_t port)
{
    const SOCKET s = newSocket();
    if (s == INVALID_SOCKET)
        return NoSocket;
    // Must come before connect(), which would otherwise block until the connection stood or
    // failed.
    setNonBlocking(s);
    const sockaddr_in addr = loopback(port);
    ::connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    return s;
}

std::uint16_t closedLoopbackPort()
{
    const SOCKET s = newSocket();
    sockaddr_in addr = loopback(0);
    int len = sizeof addr;
    std::uint16_t port = 0;
    // The port is bound without listening, then given up by closing the socket, so it is free only
    // until someone else takes it. A failed step leaves 0 as the result.
    if (s != INVALID_SOCKET && ::bind(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    if (s != INVALID_SOCKET)
        ::closesocket(s);
    return port;
}

bool acceptsOnLoopback(std::uint16_t port)
{
    const SOCKET s = newSocket();
    if (s == INVALID_SOCKET)
        return false;
    const sockaddr_in addr = loopback(port);
    // A blocking connect(), so the result is the final answer; the probe connection is closed at
    // once without sending anything.
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0;
    ::closesocket(s);
    return ok;
}

} // namespace tzl::test::sockets
