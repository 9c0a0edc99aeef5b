// SPDX-License-Identifier: MIT
// A scripted loopback HTTP server for tests. It runs on its own thread,
// listens on 127.0.0.1 on an ephemeral port, records every request as raw
// bytes and answers each with the next scripted reply. It also serves as a
// proxy: it records the absolute-form request and answers as scripted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "servers/sockets.h"

namespace tzl::test
{

// What the server does for one request: a list of steps run in order.
class Reply
{
public:
    struct Step {
        enum class Kind { Send, Pause, Stall, Reset, Close } kind = Kind::Send;
        std::string bytes;                  // Send
        std::chrono::milliseconds pause{0}; // Pause
    };

    // Exactly these bytes, nothing added.
    static Reply raw(std::string bytes);
    // "HTTP/1.1 200 OK" with a Content-Length and the body.
    static Reply ok(const std::string &body, const std::string &extraHeaders = {});
    // Any status with a Content-Length and the body; extra headers are
    // complete lines ending in CR LF.
    static Reply status(int code, const std::string &reason, const std::string &body = {},
                        const std::string &extraHeaders = {});
    // "HTTP/1.1 200 OK", chunked, one chunk per entry, then the last chunk.
    static Reply chunked(std::initializer_list<std::string> chunks);
    static Reply chunked(const std::vector<std::string> &chunks);
    // "HTTP/1.1 200 OK" without a length: the body, then the server closes.
    static Reply closeDelimited(const std::string &body);
    // "HTTP/1.1 200 OK" with a length, the body in pieces a short pause
    // apart, so that the client waits (and its user acts) between them.
    static Reply inPieces(const std::string &body, std::size_t pieces = 4);

    // Further steps.
    Reply &send(std::string bytes);
    Reply &pause(std::chrono::milliseconds ms);
    // Sends nothing more until the server stops or the client closes.
    Reply &stall();
    // Aborts the connection (RST): SO_LINGER 0, then close.
    Reply &reset();
    // Closes the connection in an orderly way.
    Reply &close();
    // Keeps only the first n bytes of everything sent, then closes.
    Reply &closeAfter(std::size_t n);

    const std::vector<Step> &steps() const { return steps_; }

private:
    std::vector<Step> steps_;
};

class ScriptedServer
{
public:
    struct Request {
        int connection = 0; // 1 for the first connection accepted, and so on
        std::string raw;    // the request head as received, CR LF CR LF included
    };

    ScriptedServer();
    ~ScriptedServer(); // stops the thread and closes every connection
    ScriptedServer(const ScriptedServer &) = delete;
    ScriptedServer &operator=(const ScriptedServer &) = delete;

    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string &path = "/") const;

    // The reply for the next request that arrives. A request with no reply
    // left gets "500 Unscripted request".
    void expect(Reply reply);

    std::vector<Request> requests() const;
    int connectionCount() const;
    // Waits until the server has taken in n requests (or the time is up).
    bool waitForRequests(std::size_t n, std::chrono::milliseconds timeout) const;

private:
    struct Connection;
    void loop();
    bool serve(Connection &c);
    bool runReply(Connection &c, const Reply &reply);
    bool sleepUnlessStopped(std::chrono::milliseconds ms);

    sockets::Socket listener_ = sockets::NoSocket;
    // Written to by the destructor; the thread polls it beside the others.
    sockets::Socket wakeRead_ = sockets::NoSocket;
    sockets::Socket wakeWrite_ = sockets::NoSocket;
    std::uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<Reply> replies_;
    std::vector<Request> requests_;
    int connections_ = 0;
    bool stopping_ = false;

    std::thread thread_;
};

} // namespace tzl::test
