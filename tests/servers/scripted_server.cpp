// SPDX-License-Identifier: MIT
#include "servers/scripted_server.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tzl::test
{

// ---- Reply -------------------------------------------------------------

Reply Reply::raw(std::string bytes)
{
    Reply r;
    r.send(std::move(bytes));
    return r;
}

Reply Reply::ok(const std::string &body, const std::string &extraHeaders)
{
    return status(200, "OK", body, extraHeaders);
}

Reply Reply::status(int code, const std::string &reason, const std::string &body,
                    const std::string &extraHeaders)
{
    return raw("HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body);
}

Reply Reply::chunked(std::initializer_list<std::string> chunks)
{
    return chunked(std::vector<std::string>(chunks));
}

Reply Reply::chunked(const std::vector<std::string> &chunks)
{
    std::string bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (const auto &chunk : chunks) {
        std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
        bytes += size;
        bytes += chunk;
        bytes += "\r\n";
    }
    bytes += "0\r\n\r\n";
    return raw(std::move(bytes));
}

Reply Reply::closeDelimited(const std::string &body)
{
    Reply r = raw("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body);
    r.close();
    return r;
}

Reply &Reply::send(std::string bytes)
{
    steps_.push_back({Step::Kind::Send, std::move(bytes), {}});
    return *this;
}

Reply &Reply::pause(std::chrono::milliseconds ms)
{
    steps_.push_back({Step::Kind::Pause, {}, ms});
    return *this;
}

Reply &Reply::stall()
{
    steps_.push_back({Step::Kind::Stall, {}, {}});
    return *this;
}

Reply &Reply::reset()
{
    steps_.push_back({Step::Kind::Reset, {}, {}});
    return *this;
}

Reply &Reply::close()
{
    steps_.push_back({Step::Kind::Close, {}, {}});
    return *this;
}

Reply &Reply::closeAfter(std::size_t n)
{
    std::string all;
    for (const auto &s : steps_) {
        if (s.kind == Step::Kind::Send)
            all += s.bytes;
    }
    steps_.clear();
    send(all.substr(0, std::min(n, all.size())));
    return close();
}

// ---- ScriptedServer ----------------------------------------------------

struct ScriptedServer::Connection {
    int fd = -1;
    int number = 0;
    std::string inbox;
    bool stalled = false;
    bool done = false;
};

ScriptedServer::ScriptedServer()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        throw std::runtime_error("socket failed");
    const int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    if (::bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0)
        throw std::runtime_error(std::string("cannot listen on 127.0.0.1: ") +
                                 std::strerror(errno));
    socklen_t len = sizeof addr;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr *>(&addr), &len);
    port_ = ntohs(addr.sin_port);

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];

    thread_ = std::thread([this] { loop(); });
}

ScriptedServer::~ScriptedServer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(wakeWrite_, &byte, 1);
    thread_.join();
    ::close(listenFd_);
    ::close(wakeRead_);
    ::close(wakeWrite_);
}

std::string ScriptedServer::url(const std::string &path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void ScriptedServer::expect(Reply reply)
{
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

std::vector<ScriptedServer::Request> ScriptedServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

int ScriptedServer::connectionCount() const
{
    std::lock_guard lock(mutex_);
    return connections_;
}

bool ScriptedServer::waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

bool ScriptedServer::sleepUnlessStopped(std::chrono::milliseconds ms)
{
    pollfd p{wakeRead_, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(ms.count())) == 0;
}

namespace
{

// Sends everything unless the peer goes away or the server stops.
bool sendAll(int fd, int wakeFd, const char *data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
        pollfd p[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
        ::poll(p, 2, -1);
        if (p[1].revents != 0)
            return false;
    }
    return true;
}

} // namespace

bool ScriptedServer::runReply(Connection &c, const Reply &reply)
{
    for (const auto &step : reply.steps()) {
        switch (step.kind) {
        case Reply::Step::Kind::Send:
            if (!sendAll(c.fd, wakeRead_, step.bytes.data(), step.bytes.size()))
                return false;
            break;
        case Reply::Step::Kind::Pause:
            if (!sleepUnlessStopped(step.pause))
                return false;
            break;
        case Reply::Step::Kind::Stall:
            c.stalled = true;
            return true;
        case Reply::Step::Kind::Reset: {
            linger l{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            return false;
        }
        case Reply::Step::Kind::Close:
            ::shutdown(c.fd, SHUT_WR);
            return false;
        }
    }
    return true;
}

// Answers every complete request head in the inbox. Returns false when the
// connection is to be closed.
bool ScriptedServer::serve(Connection &c)
{
    for (;;) {
        if (c.stalled)
            return true;
        const auto end = c.inbox.find("\r\n\r\n");
        if (end == std::string::npos)
            return true;
        Request request{c.number, c.inbox.substr(0, end + 4)};
        c.inbox.erase(0, end + 4);
        Reply reply;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
            if (replies_.empty()) {
                reply = Reply::status(500, "Unscripted request");
            } else {
                reply = std::move(replies_.front());
                replies_.pop_front();
            }
        }
        changed_.notify_all();
        if (!runReply(c, reply))
            return false;
    }
}

void ScriptedServer::loop()
{
    std::vector<std::unique_ptr<Connection>> connections;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({wakeRead_, POLLIN, 0});
        fds.push_back({listenFd_, POLLIN, 0});
        for (const auto &c : connections)
            fds.push_back({c->fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            break;
        if (fds[0].revents != 0)
            break;
        if (fds[1].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                auto c = std::make_unique<Connection>();
                c->fd = fd;
                {
                    std::lock_guard lock(mutex_);
                    c->number = ++connections_;
                }
                changed_.notify_all();
                connections.push_back(std::move(c));
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            Connection &c = *connections[i - 2];
            char buffer[65536];
            const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    c.done = true;
                continue;
            }
            if (c.stalled)
                continue;
            c.inbox.append(buffer, static_cast<std::size_t>(n));
            if (!serve(c))
                c.done = true;
        }
        for (auto &c : connections) {
            if (c->done) {
                ::close(c->fd);
                c.reset();
            }
        }
        std::erase(connections, nullptr);
        {
            std::lock_guard lock(mutex_);
            if (stopping_)
                break;
        }
    }
    for (auto &c : connections)
        ::close(c->fd);
}

} // namespace tzl::test
