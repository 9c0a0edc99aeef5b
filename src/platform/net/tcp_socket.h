// SPDX-License-Identifier: MIT
// One blocking TCP connection with deadlines of our own, over the OS sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "routines/http/transport.h"

namespace tzl::platform
{

// What a name lookup found: the addresses to try, in order, as numeric text
// ("192.0.2.7", "2001:db8::7"); or no address and the reason.
struct NameLookupResult {
    std::vector<std::string> addresses;
    std::string failure; // why the name did not resolve
};

// Looks a host name up, taking as long as it takes. The socket calls it on
// a helper thread that may outlive the connect (and the socket), so
// whatever it uses it must own or share. An exception it throws counts as
// a name that did not resolve, its text the reason.
using NameLookup = std::function<NameLookupResult(const std::string &host)>;

// The system's resolver: blocks until it has an answer.
NameLookupResult systemNameLookup(const std::string &host);

class TcpSocket final : public http::Transport
{
public:
    // Looks names up with the system's resolver.
    TcpSocket();
    // Looks names up with the given function; an empty one stands for the
    // system's resolver. Numeric addresses are never looked up.
    explicit TcpSocket(NameLookup lookup);
    ~TcpSocket() override;
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    // The timeout covers the name lookup and the connect together; the hook
    // runs between the slices of both waits.
    void connect(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout,
                 const http::WaitHook &hook) override;
    std::size_t readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const http::WaitHook &hook) override;
    void writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                  const http::WaitHook &hook) override;
    bool isStale() const override;
    bool isOpen() const override;
    void close() override;
    void setSliceWait(http::SliceWait wait) override;

private:
    NameLookup lookup_;
    std::intptr_t handle_;
    // How many times close() has run: a wait whose hook closed the socket
    // sees it move, and leaves the handle alone from then on.
    std::uint64_t closes_ = 0;
    http::SliceWait sliceWait_;
};

// The transport of this platform for the HTTP client: a TcpSocket.
std::unique_ptr<http::Transport> makePlatformTransport();

} // namespace tzl::platform
