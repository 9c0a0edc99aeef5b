// SPDX-License-Identifier: MIT
// One blocking TCP connection with deadlines of our own, over the OS sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

namespace tzl::net
{

// A failure of the network layer. what() is a clear text naming the cause.
class NetError : public std::runtime_error
{
public:
    enum class Kind {
        NotFound, // the name did not resolve
        Connect,  // every address refused or failed
        Reset,    // the peer reset the connection
        TimedOut, // a deadline passed
        Other,
    };
    NetError(Kind kind, const std::string &text) : std::runtime_error(text), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Called between the slices of a wait (about every 40 ms).
using WaitHook = std::function<void()>;

class TcpSocket
{
public:
    TcpSocket();
    ~TcpSocket();
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    // Resolves the host and tries each of its addresses in turn until one
    // accepts, all within the timeout. Closes a connection that is open.
    void connect(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout,
                 const WaitHook &hook);

    // Reads what is there, at most size bytes, waiting up to the timeout for
    // the first of them. Returns 0 when the peer has closed the connection.
    std::size_t readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const WaitHook &hook);

    // Writes all bytes, waiting up to the timeout whenever the send buffer
    // is full.
    void writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                  const WaitHook &hook);

    // Whether an idle connection can no longer carry a request: the peer has
    // closed or reset it, or sent bytes nobody asked for. Neither waits nor
    // takes any byte in.
    bool isStale() const;

    void close();
    bool isOpen() const;

private:
    std::intptr_t handle_;
};

} // namespace tzl::net
