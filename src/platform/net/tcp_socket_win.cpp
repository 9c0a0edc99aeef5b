// SPDX-License-Identifier: MIT
// TcpSocket's system calls on Windows: Winsock, select() and
// WSAGetLastError().
#if !defined(_WIN32)
#error "tcp_socket_win.cpp is for Windows; POSIX systems build tcp_socket_posix.cpp"
#endif

#include "platform/net/socket_calls.h"

#include "routines/http/transport.h"

#include <algorithm>
#include <mutex>

#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

namespace tzl::platform::sockets
{

static_assert(static_cast<Handle>(INVALID_SOCKET) == NoHandle,
              "INVALID_SOCKET must read as NoHandle");

namespace
{

SOCKET toSocket(Handle handle)
{
    return static_cast<SOCKET>(handle);
}

// recv() and send() take an int count.
int clampedSize(std::size_t size)
{
    return static_cast<int>(std::min<std::size_t>(size, 0x7fffffff));
}

// The result of recv() or send(), the error read at once. Windows raises
// no signal on a broken connection; send just fails. A socket shut for
// sending counts as reset for a write.
CallResult ioResult(int n, bool sending)
{
    if (n >= 0)
        return {Outcome::Done, static_cast<std::size_t>(n), 0};
    const int err = ::WSAGetLastError();
    if (err == WSAECONNRESET || err == WSAECONNABORTED || (sending && err == WSAESHUTDOWN))
        return {Outcome::Reset, 0, err};
    if (err == WSAEWOULDBLOCK)
        return {Outcome::WouldBlock, 0, err};
    return {Outcome::Failed, 0, err};
}

} // namespace

// Winsock must be started once before the first call; it stays up for the
// life of the process.
void startUp()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        const int rc = ::WSAStartup(MAKEWORD(2, 2), &data);
        if (rc != 0)
            throw http::TransportError(http::TransportError::Kind::Other,
                                       "Winsock could not be started (" + std::to_string(rc) + ")");
    });
}

Handle openSocket(int family, int socktype, int protocol, ErrorCode &error)
{
    const SOCKET s = ::socket(family, socktype, protocol);
    if (s == INVALID_SOCKET) {
        error = ::WSAGetLastError();
        return NoHandle;
    }
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    return static_cast<Handle>(s);
}

CallResult startConnect(Handle handle, const void *address, std::size_t length)
{
    if (::connect(toSocket(handle), static_cast<const sockaddr *>(address),
                  static_cast<int>(length)) != SOCKET_ERROR)
        return {};
    const int err = ::WSAGetLastError();
    if (err == WSAEWOULDBLOCK)
        return {Outcome::WouldBlock, 0, 0};
    return {Outcome::Failed, 0, err};
}

ErrorCode connectError(Handle handle)
{
    int err = 0;
    int len = sizeof err;
    if (::getsockopt(toSocket(handle), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&err),
                     &len) == SOCKET_ERROR)
        err = ::WSAGetLastError();
    return err;
}

CallResult receive(Handle handle, char *data, std::size_t size)
{
    return ioResult(::recv(toSocket(handle), data, clampedSize(size), 0), false);
}

CallResult send(Handle handle, const char *data, std::size_t size)
{
    return ioResult(::send(toSocket(handle), data, clampedSize(size), 0), true);
}

CallResult peek(Handle handle)
{
    char byte;
    return ioResult(::recv(toSocket(handle), &byte, 1, MSG_PEEK), false);
}

// select() rather than WSAPoll(): older Windows versions never report a
// failed connect through WSAPoll, while select() reports it in its except
// set.
Readiness waitReady(Handle handle, Direction direction, std::chrono::milliseconds slice,
                    ErrorCode &error)
{
    const SOCKET s = toSocket(handle);
    fd_set ready;
    fd_set failed;
    FD_ZERO(&ready);
    FD_ZERO(&failed);
    FD_SET(s, &ready);
    FD_SET(s, &failed);
    timeval tv{};
    tv.tv_sec = static_cast<long>(slice.count() / 1000);
    tv.tv_usec = static_cast<long>(slice.count() % 1000 * 1000);
    const int n = direction == Direction::Read ? ::select(0, &ready, nullptr, &failed, &tv)
                                               : ::select(0, nullptr, &ready, &failed, &tv);
    if (n > 0)
        return Readiness::Ready;
    if (n == SOCKET_ERROR) {
        error = ::WSAGetLastError();
        return Readiness::Failed;
    }
    return Readiness::NotYet;
}

// An event of its own for the one wait: WSAEventSelect records at once
// what the socket is already ready for, so nothing is missed.
Handle beginWaitable(Handle handle, Direction direction)
{
    const WSAEVENT event = ::WSACreateEvent();
    if (event == WSA_INVALID_EVENT)
        return NoHandle;
    const long events =
        direction == Direction::Read ? FD_READ | FD_CLOSE : FD_WRITE | FD_CONNECT | FD_CLOSE;
    if (::WSAEventSelect(toSocket(handle), event, events) != 0) {
        ::WSACloseEvent(event);
        return NoHandle;
    }
    return reinterpret_cast<Handle>(event);
}

// The socket goes back to plain non-blocking use (WSAEventSelect left it
// non-blocking, as it was made).
void endWaitable(Handle handle, Handle waitable, bool socketClosed)
{
    if (waitable == NoHandle)
        return;
    if (!socketClosed)
        ::WSAEventSelect(toSocket(handle), nullptr, 0);
    ::WSACloseEvent(reinterpret_cast<WSAEVENT>(waitable));
}

bool readableNow(Handle handle)
{
    const SOCKET s = toSocket(handle);
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(s, &readable);
    timeval now{};
    return ::select(0, &readable, nullptr, nullptr, &now) > 0;
}

void closeHandle(Handle handle)
{
    ::closesocket(toSocket(handle));
}

// The system's text for a Winsock error code, without its line break.
std::string errorText(ErrorCode code)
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

// getaddrinfo's failures are Winsock error codes.
std::string lookupErrorText(int code)
{
    return errorText(code);
}

const char *waitCallName()
{
    return "select";
}

} // namespace tzl::platform::sockets
