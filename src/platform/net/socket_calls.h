// SPDX-License-Identifier: MIT
// The system calls under TcpSocket. tcp_socket.cpp holds the one algorithm
// (the endpoints, the deadlines, the waits in slices with the hook between
// them, the failure texts); tcp_socket_posix.cpp and tcp_socket_win.cpp
// make these calls on their OS and sort its error codes into the outcomes
// below. Nothing here waits longer than it is told.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tzl::platform::sockets
{

// A file descriptor or a SOCKET. Neither system's "no socket" (-1,
// INVALID_SOCKET) is a valid handle, and both read -1 here.
using Handle = std::intptr_t;
inline constexpr Handle NoHandle = -1;

// An error code as the system gives it: errno, or a Winsock code.
using ErrorCode = int;

// What a call that connects, reads or writes came to.
enum class Outcome {
    Done,        // bytes moved, or the connection stands
    WouldBlock,  // nothing to do yet: wait for the socket, then call again;
                 // for a connect, it is under way
    Interrupted, // a signal cut in: call again at once
    Reset,       // the peer reset the connection, or it is shut
    Failed,      // anything else; the error code says what
};

struct CallResult {
    Outcome outcome = Outcome::Done;
    std::size_t bytes = 0; // with Done: how many bytes a read or write moved
    ErrorCode error = 0;   // with Failed: the system's code
};

enum class Direction { Read, Write };

// What one slice of waiting for a socket came to.
enum class Readiness {
    Ready,  // ready for the direction, or failed (the next call says how)
    NotYet, // the slice ran out, or a signal cut it short
    Failed, // the wait itself failed; the error code says why
};

// Starts the system's sockets, once for the process, where the system
// needs that. Throws http::TransportError when it cannot.
void startUp();

// A new non-blocking socket; NoHandle, and the error code, when the system
// gives none.
Handle openSocket(int family, int socktype, int protocol, ErrorCode &error);

// Starts a connect on a new socket: Done, WouldBlock (under way: the socket
// turns writable when it is over) or Failed.
CallResult startConnect(Handle handle, const void *address, std::size_t length);

// How a connect that was under way ended, once the socket turned writable:
// 0, or the error code.
ErrorCode connectError(Handle handle);

CallResult receive(Handle handle, char *data, std::size_t size);
CallResult send(Handle handle, const char *data, std::size_t size);

// Looks at the next byte without taking it, and without waiting.
CallResult peek(Handle handle);

// Waits up to the slice for the socket to be ready for the direction, or
// failed; a slice of 0 only looks.
Readiness waitReady(Handle handle, Direction direction, std::chrono::milliseconds slice,
                    ErrorCode &error);

// What a caller's own wait waits on for the socket (http::SocketWait): on
// POSIX the descriptor itself; on Windows an event that the socket signals
// once it is ready for the direction, made here. endWaitable() undoes what
// beginWaitable() did; NoHandle when the system cannot give one, and the
// socket then waits on its own.
Handle beginWaitable(Handle handle, Direction direction);
void endWaitable(Handle handle, Handle waitable, bool socketClosed);

// Whether the socket has bytes, an end or a failure to read right now.
bool readableNow(Handle handle);

void closeHandle(Handle handle);

// The system's text for its error code.
std::string errorText(ErrorCode code);
// The system's text for a failure code of its name resolver (getaddrinfo).
std::string lookupErrorText(int code);
// The name of the call the waits make, for the failure texts: "poll".
const char *waitCallName();

} // namespace tzl::platform::sockets
