// SPDX-License-Identifier: MIT
// Pieces that the transfer tests of the real window share: file contents
// to serve, a call made once the first block is shown, and a transport
// that tests can look into.
#pragma once

#include "wizard/test_files.h"

#include "platform/net/tcp_socket.h"
#include "window/download_window.h"
#include "window/widgets/label.h"

#include <QTimer>

#include <functional>
#include <string>

namespace tzl::test
{

// Calls a function once, from the first pump after a block has arrived.
class WhenBlockShown : public QObject
{
public:
    WhenBlockShown(DownloadWindow *w, std::function<void()> action)
    {
        // A zero timer is due at every pump, so the action runs in the first
        // pump after the rate line, "." until then, shows the first block.
        timer_.setInterval(0);
        connect(&timer_, &QTimer::timeout, this, [this, w, action] {
            if (w->transferRateLabel->caption() != QStringLiteral(".") && !done_) {
                done_ = true;
                // Due at every pump no more: a wait that answers the window
                // as events come would find it due at once, again and again.
                timer_.stop();
                action();
            }
        });
        timer_.start();
    }
    bool done() const { return done_; }

private:
    QTimer timer_;
    bool done_ = false;
};

// The window's own socket, each call passed on; a test overrides the calls
// it watches.
class WatchedSocket : public http::Transport
{
public:
    explicit WatchedSocket(platform::NameLookup lookup = {}) : socket_(std::move(lookup)) {}
    void connect(const std::string &host, std::uint16_t port, std::chrono::milliseconds timeout,
                 const http::WaitHook &hook) override
    {
        socket_.connect(host, port, timeout, hook);
    }
    std::size_t readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const http::WaitHook &hook) override
    {
        return socket_.readSome(data, size, timeout, hook);
    }
    void writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                  const http::WaitHook &hook) override
    {
        socket_.writeAll(data, size, timeout, hook);
    }
    bool isStale() const override { return socket_.isStale(); }
    bool isOpen() const override { return socket_.isOpen(); }
    void close() override { socket_.close(); }
    void setSliceWait(http::SliceWait wait) override { socket_.setSliceWait(std::move(wait)); }

private:
    platform::TcpSocket socket_;
};

} // namespace tzl::test
