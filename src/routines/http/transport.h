// SPDX-License-Identifier: MIT
// The byte stream the HTTP client talks over. The platform layer implements
// it on the OS sockets; tests hand in their own, which can fail at any read
// or write.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace tzl::http
{

// A failure of the transport. what() is a clear text naming the cause.
class TransportError : public std::runtime_error
{
public:
    enum class Kind {
        NotFound, // the name did not resolve
        Connect,  // every address refused or failed
        Reset,    // the peer reset the connection
        TimedOut, // a deadline passed
        Refused,  // TLS refused the peer's certificate
        Other,
    };
    TransportError(Kind kind, const std::string &text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// How often the wait hook runs while a call waits: every wait goes in
// slices of this length, the hook running between them. A slice is shorter
// than a frame of a screen, so that a hook that paints a window's next
// frame keeps the screen's pace.
inline constexpr std::chrono::milliseconds WaitHookInterval{10};

// Called between the slices of a wait, so about every WaitHookInterval.
using WaitHook = std::function<void()>;

// One slice of a wait for the connection, offered to the caller so that it
// can serve its own events meanwhile as they come (a window's input, paint
// and screen-reader requests) rather than only between slices.
struct SocketWait {
    // What to wait on: POSIX the socket's descriptor; Windows an event that
    // the socket signals when it is ready for the direction.
    std::intptr_t waitable = -1;
    bool forWriting = false;
    // The longest the slice may take.
    std::chrono::milliseconds slice{0};
    // True once the wait is no longer wanted, as what the caller served
    // closed the connection: the slice ends at once, and the waitable is
    // not to be touched again.
    std::function<bool()> abandoned;
};

// Spends one slice as the SocketWait says, returning when the socket is
// ready, the slice is over or the wait abandoned; the transport then looks
// at the socket itself. Returns false when it cannot serve the wait: the
// transport waits on its own then.
using SliceWait = std::function<bool(const SocketWait &)>;

// One blocking connection with deadlines of the caller's choosing. Every
// call throws TransportError for a failure; none throws anything else.
class Transport
{
public:
    virtual ~Transport() = default;

    // Resolves the host and tries each of its addresses in turn until one
    // accepts, all within the timeout. Closes a connection that is open.
    virtual void connect(const std::string &host, std::uint16_t port,
                         std::chrono::milliseconds timeout, const WaitHook &hook) = 0;

    // Reads what is there, at most size bytes, waiting up to the timeout for
    // the first of them. Returns 0 when the peer has closed the connection.
    virtual std::size_t readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                                 const WaitHook &hook) = 0;

    // Writes all bytes, waiting up to the timeout whenever the peer is slow
    // to take them.
    virtual void writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                          const WaitHook &hook) = 0;

    // Whether an idle connection can no longer carry a request: the peer has
    // closed or reset it, or sent bytes nobody asked for. Neither waits nor
    // takes any byte in.
    virtual bool isStale() const = 0;

    virtual bool isOpen() const = 0;

    // Spends the slices of the waits for the connection in the caller's
    // wait from now on (empty: the transport's own, the hook between
    // slices). A transport without a connection of the system's ignores it.
    virtual void setSliceWait(SliceWait wait) { (void)wait; }

    // Closes the connection at once; never throws. Safe to call when closed.
    virtual void close() = 0;
};

} // namespace tzl::http
