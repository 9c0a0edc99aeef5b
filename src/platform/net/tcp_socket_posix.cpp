// SPDX-License-Identifier: MIT
// TcpSocket's system calls on POSIX: file descriptors, poll() and errno.
#if defined(_WIN32)
#error "tcp_socket_posix.cpp is for POSIX systems; Windows builds tcp_socket_win.cpp"
#endif

#include "platform/net/socket_calls.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

namespace tzl::platform::sockets
{

namespace
{

#if defined(MSG_NOSIGNAL)
// A write to a connection the peer has reset must fail with EPIPE, not
// raise SIGPIPE and end the program.
constexpr int SendFlags = MSG_NOSIGNAL;
#else
constexpr int SendFlags = 0;
#endif

int fd(Handle handle)
{
    return static_cast<int>(handle);
}

// The result of recv() or send(), errno read at once. A write that finds
// the connection gone (EPIPE) counts as a reset; a read never meets EPIPE.
CallResult ioResult(ssize_t n, bool sending)
{
    if (n >= 0)
        return {Outcome::Done, static_cast<std::size_t>(n), 0};
    const int err = errno;
    if (err == EINTR)
        return {Outcome::Interrupted, 0, err};
    if (err == ECONNRESET || (sending && err == EPIPE))
        return {Outcome::Reset, 0, err};
    if (err == EAGAIN || err == EWOULDBLOCK)
        return {Outcome::WouldBlock, 0, err};
    return {Outcome::Failed, 0, err};
}

} // namespace

void startUp() {}

Handle openSocket(int family, int socktype, int protocol, ErrorCode &error)
{
    const int s = ::socket(family, socktype | SOCK_CLOEXEC, protocol);
    if (s < 0) {
        error = errno;
        return NoHandle;
    }
#if defined(SO_NOSIGPIPE)
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_NOSIGPIPE, &one, sizeof one);
#endif
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
}

CallResult startConnect(Handle handle, const void *address, std::size_t length)
{
    if (::connect(fd(handle), static_cast<const sockaddr *>(address),
                  static_cast<socklen_t>(length)) == 0)
        return {};
    const int err = errno;
    // An interrupted connect goes on in the background, like one under way.
    if (err == EINPROGRESS || err == EINTR)
        return {Outcome::WouldBlock, 0, 0};
    return {Outcome::Failed, 0, err};
}

ErrorCode connectError(Handle handle)
{
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd(handle), SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    return err;
}

CallResult receive(Handle handle, char *data, std::size_t size)
{
    return ioResult(::recv(fd(handle), data, size, 0), false);
}

CallResult send(Handle handle, const char *data, std::size_t size)
{
    return ioResult(::send(fd(handle), data, size, SendFlags), true);
}

CallResult peek(Handle handle)
{
    char byte;
    return ioResult(::recv(fd(handle), &byte, 1, MSG_PEEK | MSG_DONTWAIT), false);
}

Readiness waitReady(Handle handle, Direction direction, std::chrono::milliseconds slice,
                    ErrorCode &error)
{
    pollfd p{fd(handle), direction == Direction::Read ? short{POLLIN} : short{POLLOUT}, 0};
    const int n = ::poll(&p, 1, static_cast<int>(slice.count()));
    if (n > 0)
        return Readiness::Ready;
    if (n < 0 && errno != EINTR) {
        error = errno;
        return Readiness::Failed;
    }
    return Readiness::NotYet;
}

Handle beginWaitable(Handle handle, Direction)
{
    return handle;
}

void endWaitable(Handle, Handle, bool) {}

bool readableNow(Handle handle)
{
    pollfd p{fd(handle), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void closeHandle(Handle handle)
{
    ::close(fd(handle));
}

std::string errorText(ErrorCode code)
{
    return std::strerror(code);
}

std::string lookupErrorText(int code)
{
    return code == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(code);
}

const char *waitCallName()
{
    return "poll";
}

} // namespace tzl::platform::sockets
