// SPDX-License-Identifier: MIT
// A loopback relay that breaks connections: it listens on 127.0.0.1, and
// for every connection it accepts opens one to the upstream port on
// 127.0.0.1 and passes the bytes both ways. The first `cuts` connections
// that carry more than `cutAfter` bytes towards the client are cut there:
// the client gets exactly that many bytes, then a reset, and the upstream
// connection is closed. Later connections pass untouched. It stands between
// a real server and the program, to break a download in the middle of its
// body. Linux only (the end-to-end roads and the benchmarks).
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tzl::test
{

class CuttingRelay
{
public:
    CuttingRelay(std::uint16_t upstreamPort, std::int64_t cutAfter, int cuts)
        : upstreamPort_(upstreamPort), cutAfter_(cutAfter), cuts_(cuts)
    {
        if (cutAfter_ < 1)
            throw std::runtime_error("a cut comes after at least one byte");
        listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr = loopback(0);
        socklen_t len = sizeof addr;
        if (listenFd_ < 0 ||
            ::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            ::listen(listenFd_, 16) != 0 ||
            ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1");
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~CuttingRelay()
    {
        stop_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptor_.join();
        for (auto &t : workers_)
            t.join();
        ::close(listenFd_);
    }

    CuttingRelay(const CuttingRelay &) = delete;
    CuttingRelay &operator=(const CuttingRelay &) = delete;

    std::uint16_t port() const { return port_; }
    int connections() const { return connections_; }
    int cutsMade() const { return std::min(cutsMade_.load(), cuts_); }
    // The bytes passed on towards the clients, over all connections.
    std::int64_t bytesTowardsClient() const { return towardsClients_; }

private:
    static sockaddr_in loopback(std::uint16_t port)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        return addr;
    }

    void acceptLoop()
    {
        while (!stop_) {
            const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) {
                if (stop_)
                    return;
                continue;
            }
            ++connections_;
            const std::lock_guard lock(mutex_);
            workers_.emplace_back([this, client] { relay(client); });
        }
    }

    static bool sendAll(int fd, const char *data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Closes with a reset (RST) instead of an orderly close (FIN).
    static void resetAndClose(int fd)
    {
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
    }

    void relay(int client)
    {
        const int upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in addr = loopback(upstreamPort_);
        if (upstream < 0 ||
            ::connect(upstream, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0) {
            if (upstream >= 0)
                ::close(upstream);
            resetAndClose(client);
            return;
        }
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::int64_t towardsClient = 0;
        bool cut = false;
        static constexpr std::size_t BufferSize = 1 << 16;
        std::string buffer(BufferSize, '\0');
        pollfd fds[2] = {{client, POLLIN, 0}, {upstream, POLLIN, 0}};
        while (!stop_ && !cut) {
            const int ready = ::poll(fds, 2, 100);
            if (ready < 0 && errno != EINTR)
                break;
            if (ready <= 0)
                continue;
            if (fds[0].revents != 0) {
                const ssize_t n = ::recv(client, buffer.data(), BufferSize, 0);
                if (n <= 0 || !sendAll(upstream, buffer.data(), static_cast<std::size_t>(n)))
                    break;
            }
            if (fds[1].revents != 0) {
                const ssize_t n = ::recv(upstream, buffer.data(), BufferSize, 0);
                if (n <= 0)
                    break;
                auto pass = static_cast<std::size_t>(n);
                if (towardsClient + n >= cutAfter_ && cutsMade_ < cuts_ &&
                    cutsMade_.fetch_add(1) < cuts_) {
                    pass = static_cast<std::size_t>(cutAfter_ - towardsClient);
                    cut = true;
                }
                if (!sendAll(client, buffer.data(), pass))
                    break;
                towardsClient += static_cast<std::int64_t>(pass);
                towardsClients_ += static_cast<std::int64_t>(pass);
            }
        }
        ::close(upstream);
        if (cut) {
            // The reset throws away what the client has not been sent yet:
            // let it take in what was passed first, so that the cut falls
            // where it was asked for.
            for (int waited = 0; waited < 200; ++waited) {
                int unsent = 0;
                if (::ioctl(client, SIOCOUTQ, &unsent) != 0 || unsent == 0)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            resetAndClose(client);
        } else {
            ::close(client);
        }
    }

    std::uint16_t upstreamPort_;
    std::int64_t cutAfter_;
    int cuts_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> cutsMade_{0};
    std::atomic<std::int64_t> towardsClients_{0};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<std::thread> workers_;
};

} // namespace tzl::test
