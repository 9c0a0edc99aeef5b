// SPDX-License-Identifier: MIT
// The few socket calls the test peers make, over BSD sockets or Winsock.
// The peers' logic is the same on both; only names, error codes and the
// wake-up channel differ, and those are settled here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tzl::test::sockets
{

// A SOCKET (an unsigned handle) or a file descriptor. The system headers
// stay out of this header: windows.h brings macros (min, max) that the
// tests need not meet.
#ifdef _WIN32
using Socket = std::uintptr_t;
inline constexpr Socket NoSocket = ~Socket{0}; // INVALID_SOCKET
#else
using Socket = int;
inline constexpr Socket NoSocket = -1;
#endif

// One socket to wait for: readable (or closed, reset), or writable.
struct PollEntry {
    Socket socket = NoSocket;
    bool forWriting = false;
    bool ready = false; // set by pollSockets(): the socket is ready or has failed
};

// Starts Winsock once for the process; nothing to do elsewhere.
void startUp();

// A socket listening on 127.0.0.1 on a port the system picks, with a queue
// of that many connections not yet accepted. Throws std::runtime_error
// naming the reason.
Socket listenOnLoopback(std::uint16_t &port, int backlog = 16);

// Accepts a waiting connection as a non-blocking socket; NoSocket when
// none is there.
Socket acceptConnection(Socket listener);

// Two connected sockets: what is written into the second can be read from
// the first. A peer's thread polls the first to learn that it is to stop.
// POSIX: a Unix socket pair. Windows has none, and WSAPoll takes sockets
// only, so there it is a loopback TCP connection.
void makeWakePair(Socket &readEnd, Socket &writeEnd);

void closeSocket(Socket s);

// poll() or WSAPoll(), -1 waiting without end: the number of entries that
// are ready, 0 when the time ran out, -1 on a failure other than an
// interruption.
int pollSockets(PollEntry *entries, std::size_t count, int timeoutMs);

// send() without raising SIGPIPE; the result of send().
long sendSome(Socket s, const char *data, std::size_t size);
long receiveSome(Socket s, char *data, std::size_t size);

// Whether the last failed call only found nothing to do yet (would block,
// interrupted): the caller waits and tries again.
bool lastCallWouldBlock();
// The system's text for the last socket failure.
std::string lastErrorText();

// Ends the connection with a reset (RST) rather than an orderly close.
void resetAndClose(Socket s);
// No more bytes from this side (FIN); reading goes on.
void shutdownSending(Socket s);

// A non-blocking socket whose connection to 127.0.0.1 at the port has been
// asked for and may still be under way; NoSocket when none can be made.
Socket startConnecting(std::uint16_t port);

// A port on 127.0.0.1 that was free a moment ago and where nothing listens.
std::uint16_t closedLoopbackPort();
// Whether something accepts connections on 127.0.0.1 at the port.
bool acceptsOnLoopback(std::uint16_t port);

} // namespace tzl::test::sockets
