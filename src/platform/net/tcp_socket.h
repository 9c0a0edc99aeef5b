// SPDX-License-Identifier: MIT
// One blocking TCP connection with deadlines of our own, over the OS sockets.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "routines/http/transport.h"

namespace tzl::platform
{

class TcpSocket final : public http::Transport
{
public:
    TcpSocket();
    ~TcpSocket() override;
    TcpSocket(const TcpSocket &) = delete;
    TcpSocket &operator=(const TcpSocket &) = delete;

    void connect(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout,
                 const http::WaitHook &hook) override;
    std::size_t readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const http::WaitHook &hook) override;
    void writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                  const http::WaitHook &hook) override;
    bool isStale() const override;
    bool isOpen() const override;
    void close() override;

private:
    std::intptr_t handle_;
};

// The transport of this platform for the HTTP client: a TcpSocket.
std::unique_ptr<http::Transport> makePlatformTransport();

} // namespace tzl::platform
