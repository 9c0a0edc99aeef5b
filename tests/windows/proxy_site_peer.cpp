// SPDX-License-Identifier: MIT
// The product's site and the user's proxy in one, for the roads of the real
// program under wine, on the scripted server:
//   proxy_site_peer SETUP_FILE ADDRESS PORT_FILE REQUEST_LOG [MODE]
// The program asks it, as its proxy, for the mirror file, the counter and
// the setup file in turn; it answers ADDRESS, an empty count and the bytes
// of SETUP_FILE, as MODE says:
//   whole  at once (the default)
//   slow   in a hundred pieces a fifth of a second apart, some twenty
//          seconds in all
//   stall  the headers with the whole length, half of the bytes, then
//          nothing more while the connection lasts; asked again for the
//          rest, the rest (206)
//   reset  the headers with the whole length, half of the bytes, then the
//          connection is reset (RST) a moment later; the same to each of
//          the program's attempts
//   silent the request for the mirror file is taken and never answered
//          while the connection lasts, so the program stays in discovery;
//          nothing after it is scripted (anything asked is logged and
//          answered 500)
//   missing  404 Not Found for the setup file, every time it is asked for
//   othersite  the first mirror file names the mirror site
//          (OtherSiteAddress), for which the proxy answers 503 with
//          "Retry-After: 0" to each of the program's attempts; the next
//          mirror file asked for names ADDRESS, whose bytes come at once
// It writes its port to PORT_FILE and appends the first line of every request
// taken to REQUEST_LOG, with its Range and Proxy-Authorization headers in
// brackets when it has them, and to REQUEST_LOG.times the same after the
// time it came (milliseconds since 1970). It runs until it is ended.
//
// A real web server cannot stand in: asked in proxy form
// ("GET http://host:80/path") with a Host header without the port, as the
// program asks, lighttpd refuses the request as one with two hosts.
#include "servers/scripted_server.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using tzl::test::Reply;

namespace
{

Reply setupReply(const std::string &setup, const std::string &mode)
{
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(setup.size()) + "\r\n\r\n";
    if (mode == "slow") {
        Reply reply = Reply::raw(head);
        const std::size_t piece = setup.size() / 100 + 1;
        for (std::size_t at = 0; at < setup.size(); at += piece)
            reply.pause(std::chrono::milliseconds(200)).send(setup.substr(at, piece));
        return reply;
    }
    return Reply::ok(setup);
}

// The attempts the program makes at most for one download.
constexpr int Attempts = 5;

// The address of the day in the othersite mode: the mirror site's, whose
// host the proxy cannot reach.
constexpr const char *OtherSiteAddress = "http://mirror.zolvane.org/files/tarnwick.exe";

std::vector<Reply> setupReplies(const std::string &setup, const std::string &mode)
{
    const std::size_t half = setup.size() / 2;
    // A strong validator on every reply: the program asks for the rest of
    // a file only when one names it.
    const std::string etag = "ETag: \"setup-" + std::to_string(setup.size()) + "\"\r\n";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(setup.size()) +
                             "\r\n" + etag + "\r\n";
    if (mode == "stall") {
        const std::string rest = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                                 std::to_string(half) + "-" + std::to_string(setup.size() - 1) +
                                 "/" + std::to_string(setup.size()) +
                                 "\r\nContent-Length: " + std::to_string(setup.size() - half) +
                                 "\r\n" + etag + "\r\n" + setup.substr(half);
        return {Reply::raw(head + setup.substr(0, half)).stall(), Reply::raw(rest)};
    }
    if (mode == "reset") {
        std::vector<Reply> replies;
        for (int attempt = 0; attempt < Attempts; ++attempt)
            replies.push_back(Reply::raw(head + setup.substr(0, half))
                                  .pause(std::chrono::milliseconds(300))
                                  .reset());
        return replies;
    }
    if (mode == "missing")
        return std::vector<Reply>(Attempts, Reply::status(404, "Not Found"));
    return {setupReply(setup, mode)};
}

// The first line of a request, and its Range and Proxy-Authorization
// headers in brackets.
std::string logLine(const std::string &raw)
{
    std::string line = raw.substr(0, raw.find("\r\n"));
    for (const char *header : {"\r\nRange: ", "\r\nProxy-Authorization: "}) {
        const std::size_t at = raw.find(header);
        if (at != std::string::npos) {
            const std::size_t from = at + 2;
            line += " [" + raw.substr(from, raw.find("\r\n", from) - from) + "]";
        }
    }
    return line;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc == 6 ? argv[5] : "whole";
    if ((argc != 5 && argc != 6) ||
        (mode != "whole" && mode != "slow" && mode != "stall" && mode != "reset" &&
         mode != "silent" && mode != "missing" && mode != "othersite")) {
        std::cerr << "usage: proxy_site_peer SETUP_FILE ADDRESS PORT_FILE REQUEST_LOG "
                     "[whole|slow|stall|reset|silent|missing|othersite]\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string setup{std::istreambuf_iterator<char>(in), {}};
    if (setup.empty()) {
        std::cerr << "proxy_site_peer: cannot read " << argv[1] << '\n';
        return 1;
    }
    tzl::test::ScriptedServer server;
    if (mode == "silent") {
        server.expect(Reply::raw("").stall());
    } else if (mode == "othersite") {
        server.expect(Reply::ok(OtherSiteAddress));
        server.expect(Reply::ok(""));
        for (int attempt = 0; attempt < Attempts; ++attempt)
            server.expect(Reply::status(503, "Service Unavailable", "", "Retry-After: 0\r\n"));
        server.expect(Reply::ok(argv[2]));
        server.expect(setupReply(setup, "whole"));
    } else {
        server.expect(Reply::ok(argv[2]));
        server.expect(Reply::ok(""));
        for (Reply &reply : setupReplies(setup, mode))
            server.expect(std::move(reply));
    }
    {
        std::ofstream(argv[3]) << server.port() << '\n';
    }
    // The log only grows: a road that reads it while a request comes in
    // sees the earlier lines, never an emptied file.
    std::ofstream(argv[4], std::ios::trunc);
    const std::string timesLog = std::string(argv[4]) + ".times";
    std::ofstream(timesLog, std::ios::trunc);
    std::size_t logged = 0;
    for (;;) {
        // Back as soon as a request comes: its time is the time it came.
        server.waitForRequests(logged + 1, std::chrono::milliseconds(200));
        const auto requests = server.requests();
        if (requests.size() == logged)
            continue;
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        std::ofstream log(argv[4], std::ios::app);
        std::ofstream times(timesLog, std::ios::app);
        for (; logged < requests.size(); ++logged) {
            log << logLine(requests[logged].raw) << '\n';
            times << now << ' ' << logLine(requests[logged].raw) << '\n';
        }
    }
}
