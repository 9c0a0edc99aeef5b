// SPDX-License-Identifier: MIT
#include "servers/scripted_server.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace tzl::test
{

using sockets::PollEntry;
using sockets::Socket;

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
    // The CR LF after extraHeaders is the blank line that ends the head, which is why each extra
    // header must bring its own line ending. status(404, "Not Found", "no") gives a Content-Length
    // of 2 and ends in "\r\n\r\nno".
    return raw("HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body);
}

Reply Reply::chunked(std::initializer_list<std::string> chunks)
{
    // The named vector type selects the other overload, which does the work.
    return chunked(std::vector<std::string>(chunks));
}

Reply Reply::chunked(const std::vector<std::string> &chunks)
{
    std::string bytes = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size[32];
    for (const auto &chunk : chunks) {
        // Chunk sizes are hexadecimal: a chunk of 26 bytes starts with "1a". An empty entry yields
        // "0\r\n\r\n", the same bytes as the last chunk, so a client stops reading there.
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
    // With no length in the head, the end of the connection is what marks the end of the body.
    r.close();
    return r;
}

Reply Reply::inPieces(const std::string &body, std::size_t pieces)
{
    Reply reply =
        raw("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
    // Rounded up so that the pieces never exceed the number asked for: 10 bytes in 4 pieces gives
    // a step of 3, sent as 3, 3, 3 and 1. An empty body gives a step of 0, but then the loop does
    // not run. pieces must not be 0.
    const std::size_t step = (body.size() + pieces - 1) / pieces;
    for (std::size_t at = 0; at < body.size(); at += step)
        reply.send(body.substr(at, step)).pause(std::chrono::milliseconds(20));
    return reply;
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
    // The cut counts from the first byte of the status line, across all Send steps. Pauses,
    // stalls, resets and closes scripted earlier are dropped: raw("abcdef").closeAfter(4) leaves
    // "abcd" and a close.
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
    Socket socket = sockets::NoSocket;
    int number = 0;
    // Bytes received but not yet taken out as a request head; a head may arrive over several
    // reads.
    std::string inbox;
    // Set by a Stall step. The loop goes on reading such a connection to notice the client closing
    // it, but throws the bytes away.
    bool stalled = false;
    // Marks the connection for the sweep at the end of a loop pass. Removing it at once would
    // shift the positions that the poll entries refer to.
    bool done = false;
    bool reset = false; // end it with RST rather than FIN
};

ScriptedServer::ScriptedServer()
{
    listener_ = sockets::listenOnLoopback(port_);
    try {
        sockets::makeWakePair(wakeRead_, wakeWrite_);
    } catch (...) {
        // The destructor does not run when the constructor throws, so the listener has to be
        // closed here.
        sockets::closeSocket(listener_);
        throw;
    }
    // Started last, because the thread uses the listener and the wake socket from its first step.
    thread_ = std::thread([this] { loop(); });
}

ScriptedServer::~ScriptedServer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    // Nothing reads this byte, so wakeRead_ stays readable. Whichever poll the thread is in or
    // reaches next, in loop(), sendAll() or sleepUnlessStopped(), sees it.
    const char byte = 1;
    sockets::sendSome(wakeWrite_, &byte, 1);
    // The thread must have ended before the sockets it polls are closed.
    thread_.join();
    sockets::closeSocket(listener_);
    sockets::closeSocket(wakeRead_);
    sockets::closeSocket(wakeWrite_);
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
    // The caller gets a copy made under the lock, since the server thread may append at any
    // moment.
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
    // n counts requests since the server started, so those already recorded satisfy the wait at
    // once. False means that the time ran out first.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= n; });
}

bool ScriptedServer::sleepUnlessStopped(std::chrono::milliseconds ms)
{
    PollEntry wake{wakeRead_, false, false};
    // The poll's time-out is the sleep: 0 says that the time passed, while a ready wake socket
    // cuts it short.
    return sockets::pollSockets(&wake, 1, static_cast<int>(ms.count())) == 0;
}

namespace
{

// Sends everything unless the peer goes away or the server stops.
bool sendAll(Socket s, Socket wake, const char *data, std::size_t size)
{
    while (size > 0) {
        const long n = sockets::sendSome(s, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && !sockets::lastCallWouldBlock())
            return false;
        PollEntry p[2] = {{s, true, false}, {wake, false, false}};
        // Waits without a time limit for a client that reads slowly or not at all; the wake socket
        // is what lets the destructor end that wait.
        if (sockets::pollSockets(p, 2, -1) < 0 || p[1].ready)
            return false;
    }
    return true;
}

} // namespace

bool ScriptedServer::runReply(Connection &c, const Reply &reply)
{
    // Runs on the server's only thread, so a Pause, or a Send to a client that does not read, also
    // holds up the other connections. False tells serve() that the connection is to end.
    for (const auto &step : reply.steps()) {
        switch (step.kind) {
        case Reply::Step::Kind::Send:
            if (!sendAll(c.socket, wakeRead_, step.bytes.data(), step.bytes.size()))
                return false;
            break;
        case Reply::Step::Kind::Pause:
            if (!sleepUnlessStopped(step.pause))
                return false;
            break;
        case Reply::Step::Kind::Stall:
            // Returning true keeps the connection open; the steps after a Stall are not run.
            c.stalled = true;
            return true;
        case Reply::Step::Kind::Reset:
            // Only noted here; loop() owns the closing and picks the reset when it sweeps.
            c.reset = true;
            return false;
        case Reply::Step::Kind::Close:
            sockets::shutdownSending(c.socket);
            return false;
        }
    }
    return true;
}

// Answers every complete request head in the inbox. Returns false when the
// connection is to be closed.
bool ScriptedServer::serve(Connection &c)
{
    // One read may bring several requests, so the inbox is searched again after each reply until
    // no complete head is left.
    for (;;) {
        if (c.stalled)
            return true;
        const auto end = c.inbox.find("\r\n\r\n");
        if (end == std::string::npos)
            return true;
        // The 4 takes in the blank line: for "GET / HTTP/1.1\r\n\r\n", end is 14 and the head is
        // 18 bytes.
        Request request{c.number, c.inbox.substr(0, end + 4)};
        c.inbox.erase(0, end + 4);
        Reply reply;
        {
            // The request is recorded and its reply taken under one lock, which is released before
            // the reply runs. A paused or stuck reply therefore does not block expect() or
            // requests().
            std::lock_guard lock(mutex_);
            requests_.push_back(std::move(request));
            if (replies_.empty()) {
                reply = Reply::status(500, "Unscripted request");
            } else {
                reply = std::move(replies_.front());
                replies_.pop_front();
            }
        }
        // Comes before the reply is sent, so a test can wait for a request and act while its
        // answer is still on the way.
        changed_.notify_all();
        if (!runReply(c, reply))
            return false;
    }
}

void ScriptedServer::loop()
{
    std::vector<std::unique_ptr<Connection>> connections;
    for (;;) {
        // Rebuilt on each pass: entry 0 is the wake socket, entry 1 the listener, and entry i
        // belongs to connections[i - 2].
        std::vector<PollEntry> entries;
        entries.push_back({wakeRead_, false, false});
        entries.push_back({listener_, false, false});
        for (const auto &c : connections)
            entries.push_back({c->socket, false, false});
        if (sockets::pollSockets(entries.data(), entries.size(), -1) < 0)
            break;
        if (entries[0].ready)
            break;
        if (entries[1].ready) {
            const Socket s = sockets::acceptConnection(listener_);
            if (s != sockets::NoSocket) {
                auto c = std::make_unique<Connection>();
                c->socket = s;
                {
                    std::lock_guard lock(mutex_);
                    c->number = ++connections_;
                }
                changed_.notify_all();
                connections.push_back(std::move(c));
            }
        }
        // Bounded by the entries, not the connections: one accepted just above has no entry yet
        // and is polled on the next pass.
        for (std::size_t i = 2; i < entries.size(); ++i) {
            if (!entries[i].ready)
                continue;
            Connection &c = *connections[i - 2];
            char buffer[65536];
            const long n = sockets::receiveSome(c.socket, buffer, sizeof buffer);
            if (n <= 0) {
                // 0 is the client's orderly close. An error ends the connection too, unless there
                // was merely nothing to read.
                if (n == 0 || !sockets::lastCallWouldBlock())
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
                if (c->reset)
                    sockets::resetAndClose(c->socket);
                else
                    sockets::closeSocket(c->socket);
                // Empties the unique_ptr, unlike the flag of the same name above; the null
                // pointers left behind are erased after the loop.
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
    // A Connection does not close its socket when destroyed, so those still open are closed by
    // hand.
    for (auto &c : connections)
        sockets::closeSocket(c->socket);
}

} // namespace tzl::test
