// SPDX-License-Identifier: MIT
// A faulty web server for the end-to-end tests:
//   e2e_peer MODE PORT_FILE REQUEST_LOG
//   e2e_peer splice PORT_FILE REQUEST_LOG FIRST SECOND [ADDRESS]
// writes its port to PORT_FILE and answers every request as MODE says:
//   stall     headers announcing 4 MB, 64 KB of body, then nothing more
//   reset     headers announcing 4 MB, 64 KB of body, then a reset
//   notfound  404 with a small HTML body
//   busy      503 with "Retry-After: 0", so that another attempt follows at once
//   splice    two versions of one file, FIRST and SECOND, of the same
//             length, and no validator (no ETag, no Last-Modified) in any
//             reply: the first request without a Range gets 200 with the
//             length and a third of FIRST, then a reset; a request with
//             "Range: bytes=N-" gets 206 with the right Content-Range but
//             SECOND from byte N on, as a site would whose file was
//             replaced by a new version in between; every later request
//             without a Range gets the whole of FIRST. With ADDRESS it is
//             the product's site behind the user's proxy too, for the roads
//             under wine: the mirror files name ADDRESS, the counter is
//             empty.
// and keeps the heads of the requests it took in REQUEST_LOG, in order (the
// modes but splice also write REQUEST_LOG.times: the time each request came,
// in milliseconds since 1970, and its first line). It
// runs until it is killed. The scripted server answers in the order it was
// told; the splice mode answers by what each request asks, so it serves
// each connection itself. It builds for Windows too (the roads under wine).
#include "servers/scripted_server.h"
#include "servers/sockets.h"

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

using tzl::test::Reply;
namespace sockets = tzl::test::sockets;

namespace
{

class RequestLog
{
public:
    explicit RequestLog(std::string path) : path_(std::move(path))
    {
        std::ofstream(path_, std::ios::trunc | std::ios::binary);
    }
    void add(const std::string &head)
    {
        const std::lock_guard lock(mutex_);
        std::ofstream(path_, std::ios::app | std::ios::binary) << head;
    }

private:
    std::string path_;
    std::mutex mutex_;
};

std::string readFile(const char *path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool sendAll(sockets::Socket s, const std::string &bytes)
{
    const char *data = bytes.data();
    std::size_t size = bytes.size();
    while (size > 0) {
        const long n = sockets::sendSome(s, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && !sockets::lastCallWouldBlock())
            return false;
        sockets::PollEntry writable{s, true, false};
        if (sockets::pollSockets(&writable, 1, 30000) <= 0)
            return false;
    }
    return true;
}

// The next request head on the connection, CR LF CR LF included; empty once
// the client has closed it or gone quiet for two minutes.
std::string nextHead(sockets::Socket s, std::string &inbox)
{
    for (;;) {
        if (const auto end = inbox.find("\r\n\r\n"); end != std::string::npos) {
            std::string head = inbox.substr(0, end + 4);
            inbox.erase(0, end + 4);
            return head;
        }
        sockets::PollEntry readable{s, false, false};
        if (sockets::pollSockets(&readable, 1, 120000) <= 0)
            return {};
        char buffer[4096];
        const long n = sockets::receiveSome(s, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && !sockets::lastCallWouldBlock()))
            return {};
        if (n > 0)
            inbox.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The value of the head's first header of that name (any case), without
// the white space around it; empty when there is none.
std::string header(const std::string &head, std::string_view name)
{
    const std::string wanted = lower(name) + ":";
    for (std::size_t at = head.find("\r\n"); at != std::string::npos;) {
        const std::size_t from = at + 2;
        const std::size_t end = head.find("\r\n", from);
        if (end == std::string::npos)
            break;
        const std::string line = head.substr(from, end - from);
        if (lower(line.substr(0, wanted.size())) == wanted) {
            const std::size_t first = line.find_first_not_of(" \t", wanted.size());
            const std::size_t last = line.find_last_not_of(" \t");
            return first == std::string::npos ? std::string()
                                              : line.substr(first, last - first + 1);
        }
        at = end;
    }
    return {};
}

std::string response(const std::string &status, const std::string &headers, std::size_t length)
{
    return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(length) + "\r\n" +
           headers + "\r\n";
}

class SplicePeer
{
public:
    SplicePeer(std::string first, std::string second, std::string address, RequestLog &log)
        : first_(std::move(first)), second_(std::move(second)), address_(std::move(address)),
          log_(log)
    {
    }

    void serve(sockets::Socket s)
    {
        std::string inbox;
        for (;;) {
            const std::string head = nextHead(s, inbox);
            if (head.empty())
                break;
            log_.add(head);
            const Answer a = answer(head);
            if (!sendAll(s, a.bytes))
                break;
            if (a.cut) {
                // A moment for the client to take in what was sent, then
                // the connection is reset.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                sockets::resetAndClose(s);
                return;
            }
        }
        sockets::closeSocket(s);
    }

private:
    struct Answer {
        std::string bytes;
        bool cut = false; // the reply breaks off after these bytes
    };

    Answer answer(const std::string &head)
    {
        const std::size_t space = head.find(' ');
        const std::string target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
        if (!address_.empty() && target.find("/updates/") != std::string::npos)
            return {response("200 OK", {}, address_.size()) + address_};
        if (!address_.empty() && target.find("/core/counter/") != std::string::npos)
            return {response("200 OK", {}, 0)};

        const std::size_t total = first_.size();
        if (const std::string range = header(head, "Range"); !range.empty()) {
            // Only "bytes=N-" is served, as the program asks; the numbers
            // are right, the bytes are those of the other version.
            std::size_t from = 0;
            std::size_t used = 0;
            const bool open = range.rfind("bytes=", 0) == 0 && range.back() == '-';
            try {
                from = open ? std::stoull(range.substr(6), &used) : 0;
            } catch (const std::exception &) {
                used = 0;
            }
            if (!open || used != range.size() - 7 || from >= total)
                return {response("416 Range Not Satisfiable",
                                 "Content-Range: bytes */" + std::to_string(total) + "\r\n", 0)};
            return {response("206 Partial Content",
                             "Content-Range: bytes " + std::to_string(from) + "-" +
                                 std::to_string(total - 1) + "/" + std::to_string(total) + "\r\n",
                             total - from) +
                    second_.substr(from)};
        }
        // The first request for the whole file breaks off after a third.
        if (!cut_.exchange(true))
            return {response("200 OK", {}, total) + first_.substr(0, total / 3), true};
        return {response("200 OK", {}, total) + first_};
    }

    const std::string first_;
    const std::string second_;
    const std::string address_;
    RequestLog &log_;
    std::atomic<bool> cut_{false};
};

int splice(int argc, char **argv)
{
    const std::string first = readFile(argv[4]);
    const std::string second = readFile(argv[5]);
    if (first.size() < 3 || first.size() != second.size()) {
        std::cerr << "e2e_peer: the two versions must be files of the same length (" << first.size()
                  << " and " << second.size() << " bytes)\n";
        return 1;
    }
    std::uint16_t port = 0;
    const sockets::Socket listener = sockets::listenOnLoopback(port);
    RequestLog log(argv[3]);
    SplicePeer peer(first, second, argc == 7 ? argv[6] : "", log);
    {
        std::ofstream(argv[2]) << port << '\n';
    }
    for (;;) {
        sockets::PollEntry waiting{listener, false, false};
        if (sockets::pollSockets(&waiting, 1, -1) < 0) {
            // The connections' threads still use the peer: no return.
            std::cerr << "e2e_peer: " << sockets::lastErrorText() << '\n';
            std::exit(1);
        }
        const sockets::Socket s = sockets::acceptConnection(listener);
        if (s != sockets::NoSocket)
            std::thread([&peer, s] { peer.serve(s); }).detach();
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "splice" && (argc == 6 || argc == 7))
        return splice(argc, argv);
    if (argc != 4 || (mode != "stall" && mode != "reset" && mode != "notfound" && mode != "busy")) {
        std::cerr << "usage: e2e_peer stall|reset|notfound|busy PORT_FILE REQUEST_LOG\n"
                     "       e2e_peer splice PORT_FILE REQUEST_LOG FIRST SECOND [ADDRESS]\n";
        return 2;
    }
    // A strong validator, so that each attempt after the first asks for the
    // rest, and the whole file again sends it back to the first byte.
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: 4194304\r\nETag: \"4194304-z\"\r\n\r\n";
    const std::string part(65536, 'z');
    tzl::test::ScriptedServer server;
    for (int i = 0; i < 16; ++i) {
        if (mode == "stall")
            server.expect(Reply::raw(head + part).stall());
        else if (mode == "reset")
            server.expect(Reply::raw(head + part).pause(std::chrono::milliseconds(300)).reset());
        else if (mode == "busy")
            server.expect(Reply::status(503, "Service Unavailable",
                                        "<html><body>Busy</body></html>", "Retry-After: 0\r\n"));
        else
            server.expect(Reply::status(404, "Not Found", "<html><body>Not here</body></html>"));
    }
    {
        std::ofstream(argv[2]) << server.port() << '\n';
    }
    std::size_t logged = 0;
    for (;;) {
        server.waitForRequests(logged + 1, std::chrono::milliseconds(100));
        const auto requests = server.requests();
        if (requests.size() == logged)
            continue;
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        std::ofstream log(argv[3], std::ios::app | std::ios::binary);
        std::ofstream times(std::string(argv[3]) + ".times", std::ios::app | std::ios::binary);
        for (; logged < requests.size(); ++logged) {
            const std::string &raw = requests[logged].raw;
            log << raw;
            times << now << ' ' << raw.substr(0, raw.find("\r\n")) << '\n';
        }
    }
}
