// SPDX-License-Identifier: MIT
// The work events of a reply's body, one table for every transport: the
// same replies give the same blocks over plain HTTP and inside TLS, whose
// records hold at most 16 KiB.
#pragma once

#include "servers/scripted_server.h"
#include "support/http_probes.h"

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace tzl::test
{

struct WorkCase {
    const char *name;
    Reply reply;
    std::vector<std::string> events; // as EventLog writes them
    std::size_t bodySize;            // the body is bodyOf(bodySize)
    // The body ends where the server closes; inside TLS that end is the
    // TLS end's own matter (the https tests' TlsEnd).
    bool endsAtClose = false;
};

inline std::vector<WorkCase> workCases()
{
    using std::chrono::milliseconds;
    return {
        {"length_0", Reply::ok(""), {}, 0},
        {"length_1", Reply::ok(bodyOf(1)), {"b1", "w1", "e"}, 1},
        {"length_32768", Reply::ok(bodyOf(32768)), {"b32768", "w32768", "e"}, 32768},
        {"length_32769", Reply::ok(bodyOf(32769)), {"b32769", "w32768", "w32769", "e"}, 32769},
        {"length_100000",
         Reply::ok(bodyOf(100000)),
         {"b100000", "w32768", "w65536", "w98304", "w100000", "e"},
         100000},
        // Slow arrival does not change the blocks.
        {"length_in_pieces",
         Reply::raw("HTTP/1.1 200 OK\r\nContent-Length: 40000\r\n\r\n" +
                    bodyOf(40000).substr(0, 100))
             .pause(milliseconds(30))
             .send(bodyOf(40000).substr(100, 39000))
             .pause(milliseconds(30))
             .send(bodyOf(40000).substr(39100)),
         {"b40000", "w32768", "w40000", "e"},
         40000},
        // A reply in chunks is one body of unknown total, its blocks counted
        // across the chunks.
        {"chunked_one_body",
         Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                    "3\r\nabc\r\n"
                    "9c40\r\n" +
                    bodyOf(40003).substr(3) +
                    "\r\n"
                    "0\r\n\r\n"),
         {"b0", "w32768", "w40003", "e"},
         40003},
        {"chunked_empty",
         Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n"),
         {},
         0},
        {"close_delimited", Reply::closeDelimited(bodyOf(5)), {"b0", "w5", "e"}, 5, true},
        {"close_delimited_40000",
         Reply::closeDelimited(bodyOf(40000)),
         {"b0", "w32768", "w40000", "e"},
         40000,
         true},
        {"no_content", Reply::raw("HTTP/1.1 204 No Content\r\n\r\n"), {}, 0},
        {"interim_reply_passed_over",
         Reply::raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: "
                    "2\r\n\r\nab"),
         {"b2", "w2", "e"},
         2},
    };
}

// The rows whose body ends by its length or its chunks.
inline std::vector<WorkCase> workCasesEndingBeforeTheClose()
{
    std::vector<WorkCase> cases;
    for (WorkCase &c : workCases())
        if (!c.endsAtClose)
            cases.push_back(std::move(c));
    return cases;
}

} // namespace tzl::test
