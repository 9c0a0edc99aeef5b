// SPDX-License-Identifier: MIT
// A download whose connection breaks is tried again: the rest of the same
// file with Range and If-Range, from the start when the server sends the
// whole file, within a bounded number of attempts and waits.
#include "servers/scripted_server.h"
#include "support/http_probes.h"

#include "platform/net/tcp_socket.h"
#include "routines/http/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace tzl;
using namespace std::chrono_literals;
using tzl::test::Reply;
using tzl::test::ScriptedServer;

namespace
{

const std::string Body = test::bodyOf(100000);

std::string headWith(int status, const char *reason, const std::string &headers)
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers + "\r\n";
}

// The whole file, with its length and the validators given.
Reply whole(const std::string &validators = "ETag: \"v1\"\r\n")
{
    return Reply::raw(
        headWith(200, "OK",
                 "Content-Length: " + std::to_string(Body.size()) + "\r\n" + validators) +
        Body);
}

// The first n bytes of the whole file, then the server closes.
Reply brokenAt(std::size_t n, const std::string &validators = "ETag: \"v1\"\r\n")
{
    return Reply::raw(
               headWith(200, "OK",
                        "Content-Length: " + std::to_string(Body.size()) + "\r\n" + validators) +
               Body.substr(0, n))
        .close();
}

// The rest from byte n, as a 206.
Reply restFrom(std::size_t n, const std::string &contentRange = {})
{
    const std::string range = contentRange.empty() ? "bytes " + std::to_string(n) + "-" +
                                                         std::to_string(Body.size() - 1) + "/" +
                                                         std::to_string(Body.size())
                                                   : contentRange;
    return Reply::raw(headWith(206, "Partial Content",
                               "Content-Length: " + std::to_string(Body.size() - n) +
                                   "\r\nContent-Range: " + range + "\r\nETag: \"v1\"\r\n") +
                      Body.substr(n));
}

// The client with five attempts whose waits are recorded, not waited.
struct Rig {
    ScriptedServer server;
    http::HttpClient client{platform::makePlatformTransport()};
    test::StringSink sink;
    test::EventLog log;
    std::vector<std::chrono::milliseconds> waits;
    std::vector<http::RetryNotice> notices;
    std::function<void()> duringWait;

    Rig()
    {
        client.retries.attempts = 5;
        client.retries.waits = {1s, 2s, 4s, 8s};
        // The waits as asked for: no share of jitter drawn.
        client.random = [] {
            return 0.0;
        };
        client.readTimeout = 10s;
        log.attach(client);
        client.events.retrying = [this](const http::RetryNotice &notice) {
            notices.push_back(notice);
        };
        client.retryPause = [this](std::chrono::milliseconds wait) {
            waits.push_back(wait);
            if (duringWait)
                duringWait();
        };
    }
    std::string url() const
    {
        return "http://127.0.0.1:" + std::to_string(server.port()) + "/f.exe";
    }
    std::string range(std::size_t request) const
    {
        const auto requests = server.requests();
        if (request >= requests.size())
            return "(no such request)";
        const std::string &raw = requests[request].raw;
        const auto at = raw.find("Range: ");
        if (at == std::string::npos)
            return "";
        return raw.substr(at, raw.find("\r\n\r\n") - at);
    }
};

TEST(Resume, TheRestOfTheSameFileIsAskedForAndAppended)
{
    Rig rig;
    rig.server.expect(brokenAt(40000));
    rig.server.expect(restFrom(40000));
    EXPECT_EQ(rig.client.get(rig.url(), rig.sink), http::HttpClient::Outcome::Complete);
    EXPECT_TRUE(rig.sink.text == Body) << rig.sink.text.size() << " bytes";
    EXPECT_EQ(rig.sink.restarts, 0);
    EXPECT_EQ(rig.range(0), "");
    EXPECT_EQ(rig.range(1), "Range: bytes=40000-\r\nIf-Range: \"v1\"");
    // One body: one begin, counts that never go back, one end.
    ASSERT_FALSE(rig.log.events.empty());
    EXPECT_EQ(rig.log.events.front(), "b100000");
    EXPECT_EQ(rig.log.events.back(), "e");
    int begins = 0, ends = 0;
    std::int64_t last = 0;
    for (const std::string &event : rig.log.events) {
        begins += event[0] == 'b';
        ends += event[0] == 'e';
        if (event[0] == 'w') {
            const std::int64_t count = std::stoll(event.substr(1));
            EXPECT_GT(count, last);
            last = count;
        }
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(last, 100000);
    ASSERT_EQ(rig.notices.size(), 1u);
    EXPECT_EQ(rig.notices[0].attempt, 2);
    EXPECT_EQ(rig.notices[0].attempts, 5);
    EXPECT_EQ(rig.notices[0].reason, "Connection closed after 40000 of 100000 bytes");
    EXPECT_EQ(rig.waits, (std::vector<std::chrono::milliseconds>{1s}));
}

TEST(Resume, AWholeFileInReplyStartsOver)
{
    const struct {
        const char *name;
        Reply second;
    } rows[] = {
        {"the server ignores the range", whole()},
        {"the file changed (another ETag)", whole("ETag: \"v2\"\r\n")},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.server.expect(brokenAt(40000));
        rig.server.expect(row.second);
        EXPECT_EQ(rig.client.get(rig.url(), rig.sink), http::HttpClient::Outcome::Complete);
        EXPECT_TRUE(rig.sink.text == Body) << rig.sink.text.size() << " bytes";
        EXPECT_EQ(rig.sink.restarts, 1);
        // The display starts again from 0.
        EXPECT_EQ(std::count(rig.log.events.begin(), rig.log.events.end(), "b100000"), 2);
        EXPECT_EQ(std::count(rig.log.events.begin(), rig.log.events.end(), "e"), 1);
    }
}

// A reply that does not fit the part in hand starts the download over from
// the first byte, once; a second one ends it.
TEST(Resume, AReplyThatDoesNotFitStartsOverOnce)
{
    const Reply otherVersion =
        Reply::raw(headWith(206, "Partial Content",
                            "Content-Length: 60000\r\nContent-Range: bytes 40000-99999/100000\r\n"
                            "ETag: \"v2\"\r\n") +
                   std::string(60000, 'x'));
    const struct {
        const char *name;
        Reply second;
        std::string reason;
    } rows[] = {
        {"416", Reply::status(416, "Range Not Satisfiable"), "HTTP/1.1 416 Range Not Satisfiable"},
        {"a range that starts elsewhere", restFrom(40000, "bytes 30000-99999/100000"),
         "The server sent \"bytes 30000-99999/100000\" where the bytes from 40000 to 99999 "
         "were asked for"},
        {"another total", restFrom(40000, "bytes 40000-99999/200000"),
         "The server sent \"bytes 40000-99999/200000\" where the bytes from 40000 to 99999 "
         "were asked for"},
        {"another version", otherVersion,
         "The server sent the rest of another version of the file (ETag \"v2\", not \"v1\")"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.server.expect(brokenAt(40000));
        rig.server.expect(row.second);
        rig.server.expect(whole());
        EXPECT_EQ(rig.client.get(rig.url(), rig.sink), http::HttpClient::Outcome::Complete);
        EXPECT_TRUE(rig.sink.text == Body) << rig.sink.text.size() << " bytes";
        EXPECT_EQ(rig.sink.restarts, 1);
        ASSERT_EQ(rig.server.requests().size(), 3u);
        EXPECT_EQ(rig.range(2), "");
        ASSERT_EQ(rig.notices.size(), 2u);
        EXPECT_EQ(rig.notices[1].reason, row.reason);
        EXPECT_TRUE(rig.notices[1].fromStart);
        EXPECT_EQ(rig.waits, (std::vector<std::chrono::milliseconds>{1s, 2s}));
    }

    // The second mismatch of a download ends it with what did not fit.
    Rig rig;
    rig.server.expect(brokenAt(40000));
    rig.server.expect(Reply::status(416, "Range Not Satisfiable"));
    rig.server.expect(brokenAt(50000));
    rig.server.expect(otherVersion);
    EXPECT_EQ(test::failureOf(rig.client, rig.url(), rig.sink),
              "The server sent \"bytes 40000-99999/100000\" where the bytes from 50000 to 99999 "
              "were asked for (4 attempts)");
    EXPECT_EQ(rig.range(3), "Range: bytes=50000-\r\nIf-Range: \"v1\"");
    EXPECT_TRUE(rig.sink.text == Body.substr(0, 50000)) << rig.sink.text.size() << " bytes";
    EXPECT_EQ(rig.log.events.back(), "e");
}

// What servers were seen to do, each of which once ended in "Download
// complete": a file spliced from two versions, a short one, an empty one.
// None passes for the file now.
TEST(Resume, SplicedShortAndEmptyRepliesNeverPassForTheFile)
{
    const std::string Other(100000, 'Z');
    const auto rangeOfOther = [&](std::size_t from, const std::string &etag) {
        return Reply::raw(headWith(206, "Partial Content",
                                   "Content-Length: " + std::to_string(Body.size() - from) +
                                       "\r\nContent-Range: bytes " + std::to_string(from) +
                                       "-99999/100000\r\n" + etag) +
                          Other.substr(from));
    };
    const struct {
        const char *name;
        std::vector<Reply> replies;
        std::string failure; // empty: complete, the sink holding the whole file
        std::size_t requests;
    } rows[] = {
        // A length and no validator: the rest cannot be told to be of the
        // same version, so it is never asked for; a 206 to the request for
        // the whole file is not the file.
        {"no validator, a 206 of another file",
         {brokenAt(33333, ""), rangeOfOther(33333, "")},
         "HTTP/1.1 206 Partial Content (2 attempts)",
         2},
        {"no validator, the whole file again", {brokenAt(33333, ""), whole("")}, "", 2},
        // The server ignores If-Range and sends the rest of another version.
        {"another ETag, then the whole file",
         {brokenAt(33333), rangeOfOther(33333, "ETag: \"v2\"\r\n"), whole()},
         "",
         3},
        // A 206 without a length that closes after 10 bytes: a cut, and the
        // rest is asked for again.
        {"a 206 that closes short",
         {brokenAt(30000),
          Reply::raw(headWith(206, "Partial Content",
                              "Content-Range: bytes 30000-99999/100000\r\nETag: \"v1\"\r\n") +
                     Body.substr(30000, 10))
              .close(),
          restFrom(30010)},
         "",
         3},
        {"a 206 in chunks past its span",
         {brokenAt(30000),
          Reply::raw(headWith(206, "Partial Content",
                              "Transfer-Encoding: chunked\r\nContent-Range: bytes "
                              "30000-99999/100000\r\nETag: \"v1\"\r\n") +
                     "11170\r\n" + Body.substr(30000) + "\r\n" + "a\r\n0123456789\r\n0\r\n\r\n"),
          whole()},
         "",
         3},
        {"no content in answer to the range",
         {brokenAt(30000), Reply::status(204, "No Content")},
         "HTTP/1.1 204 No Content (2 attempts)",
         2},
        {"a compressed file",
         {Reply::ok(Body, "ETag: \"v1\"\r\nContent-Encoding: gzip\r\n")},
         "The server sent the file in the content coding \"gzip\", which was not asked for",
         1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        for (const Reply &reply : row.replies)
            rig.server.expect(reply);
        const std::string failure = test::failureOf(rig.client, rig.url(), rig.sink);
        if (row.failure.empty()) {
            EXPECT_EQ(failure, "(no failure)");
            EXPECT_TRUE(rig.sink.text == Body) << rig.sink.text.size() << " bytes";
        } else {
            EXPECT_EQ(failure, row.failure);
            // Never a byte of another version in the sink.
            EXPECT_EQ(rig.sink.text, Body.substr(0, rig.sink.text.size()));
        }
        EXPECT_EQ(rig.server.requests().size(), row.requests);
        // The count on the display never passes the file's length.
        for (const std::string &event : rig.log.events) {
            if (event[0] == 'w') {
                EXPECT_LE(std::stoll(event.substr(1)), 100000);
            }
        }
    }
}

// A reply head without end, or interim replies without end: the client
// stops reading at the limit and the attempt fails.
TEST(Resume, FloodsOfHeadsStopAtTheirLimits)
{
    std::string connectionFlood = "HTTP/1.1 200 OK\r\n";
    while (connectionFlood.size() < 4 * 1024 * 1024)
        connectionFlood += "Connection: " + std::string(16000, 'k') + "\r\n";
    std::string continueFlood;
    for (int i = 0; i < 1000; ++i)
        continueFlood += "HTTP/1.1 100 Continue\r\n\r\n";
    const struct {
        const char *name;
        Reply reply;
        std::string failure;
    } rows[] = {
        {"Connection lines", Reply::raw(connectionFlood).stall(),
         "The server's reply head is too large."},
        {"100 Continue", Reply::raw(continueFlood).stall(),
         "The server sent more than 10 interim replies without a final one"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.client.retries.attempts = 1;
        rig.server.expect(row.reply);
        EXPECT_EQ(test::failureOf(rig.client, rig.url(), rig.sink), row.failure);
        EXPECT_TRUE(rig.sink.text.empty());
    }
}

TEST(Resume, FiveBreaksInARowEndInTheLastFailureAfterWaitsOf1248Seconds)
{
    Rig rig;
    rig.server.expect(brokenAt(10000));
    for (std::size_t from = 10000; from < 50000; from += 10000)
        rig.server.expect(
            Reply::raw(headWith(206, "Partial Content",
                                "Content-Length: " + std::to_string(Body.size() - from) +
                                    "\r\nContent-Range: bytes " + std::to_string(from) +
                                    "-99999/100000\r\nETag: \"v1\"\r\n") +
                       Body.substr(from, 10000))
                .close());
    EXPECT_EQ(test::failureOf(rig.client, rig.url(), rig.sink),
              "Connection closed after 50000 of 100000 bytes (5 attempts)");
    EXPECT_EQ(rig.server.requests().size(), 5u);
    EXPECT_EQ(rig.waits, (std::vector<std::chrono::milliseconds>{1s, 2s, 4s, 8s}));
    ASSERT_EQ(rig.notices.size(), 4u);
    EXPECT_EQ(rig.notices.back().attempt, 5);
    EXPECT_TRUE(rig.sink.text == Body.substr(0, 50000)) << rig.sink.text.size() << " bytes";
    EXPECT_EQ(rig.range(4), "Range: bytes=40000-\r\nIf-Range: \"v1\"");
    EXPECT_EQ(std::count(rig.log.events.begin(), rig.log.events.end(), "e"), 1);
}

TEST(Resume, WhichRepliesAreTriedAgain)
{
    const struct {
        const char *name;
        Reply first;
        std::size_t requests;
        std::vector<std::chrono::milliseconds> waits;
        bool retryStatus = true;
        int noticedStatus = 0;
    } rows[] = {
        {"404: never", Reply::status(404, "Not Found", "gone"), 1, {}},
        {"403: never", Reply::status(403, "Forbidden", "no"), 1, {}},
        {"503: after the wait",
         Reply::status(503, "Service Unavailable", "busy"),
         2,
         {1s},
         true,
         503},
        {"429 with Retry-After: 3",
         Reply::status(429, "Too Many Requests", "", "Retry-After: 3\r\n"),
         2,
         {3s},
         true,
         429},
        {"503 when no status is tried again: never",
         Reply::status(503, "Service Unavailable", "busy"),
         1,
         {},
         false},
        {"503 with Retry-After: 120: never",
         Reply::status(503, "Service Unavailable", "", "Retry-After: 120\r\n"),
         1,
         {}},
        {"a reset before the head",
         Reply::raw("HTTP/1.1 200 OK\r\nContent-").pause(50ms).reset(),
         2,
         {1s}},
        {"a reset before the head when no status is tried again",
         Reply::raw("HTTP/1.1 200 OK\r\nContent-").pause(50ms).reset(),
         2,
         {1s},
         false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.client.retries.retryStatus = row.retryStatus;
        rig.server.expect(row.first);
        rig.server.expect(whole());
        test::failureOf(rig.client, rig.url(), rig.sink);
        EXPECT_EQ(rig.server.requests().size(), row.requests);
        EXPECT_EQ(rig.waits, row.waits);
        if (!rig.notices.empty()) {
            EXPECT_EQ(rig.notices[0].status, row.noticedStatus);
        }
        if (row.requests == 2) {
            EXPECT_TRUE(rig.sink.text == Body) << rig.sink.text.size() << " bytes";
            // Nothing of the file had come: the retry asks for all of it.
            EXPECT_EQ(rig.range(1), "");
        }
    }
}

// A peer that refuses the connection may take it a moment later; a name
// that does not resolve stays unresolved.
TEST(Resume, WhichFailuresToConnectAreTriedAgain)
{
    std::uint16_t closedPort = 0;
    {
        ScriptedServer gone;
        closedPort = gone.port();
    }
    const struct {
        const char *name;
        std::string url;
        std::vector<std::chrono::milliseconds> waits;
    } rows[] = {
        {"refused", "http://127.0.0.1:" + std::to_string(closedPort) + "/f.exe", {1s, 2s, 4s, 8s}},
        {"a name that does not resolve", "http://no-such-host.invalid/f.exe", {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        const std::string failure = test::failureOf(rig.client, row.url, rig.sink);
        EXPECT_NE(failure, "(no failure)");
        EXPECT_EQ(rig.waits, row.waits);
        // No byte came: nothing began, nothing ended.
        EXPECT_TRUE(rig.log.events.empty());
    }
}

// The GET of a short body in memory is tried as the policy handed to it
// says, every attempt asking for the whole body; by default once.
TEST(Resume, AStringGetIsTriedAsItsPolicySaysFromTheFirstByte)
{
    http::RetryPolicy once;
    http::RetryPolicy twice;
    twice.attempts = 2;
    twice.waits = {1s};
    twice.retryStatus = false;
    const struct {
        const char *name;
        const http::RetryPolicy &policy;
        Reply first;
        std::string result; // the body, or the failure's text
        std::size_t requests;
    } rows[] = {
        {"a body cut short, then whole", twice, brokenAt(40000), Body, 2},
        {"a reset before the head, then whole", twice,
         Reply::raw("HTTP/1.1 200 OK\r\n").pause(50ms).reset(), Body, 2},
        {"503 with no status tried again", twice, Reply::status(503, "Service Unavailable"),
         "HTTP/1.1 503 Service Unavailable", 1},
        {"a body cut short, by default", once, brokenAt(40000),
         "Connection closed after 40000 of 100000 bytes", 1},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.server.expect(row.first);
        rig.server.expect(whole());
        std::string result;
        try {
            result = rig.client.get(rig.url(), row.policy);
        } catch (const http::HttpError &e) {
            result = e.what();
        }
        EXPECT_TRUE(result == row.result) << result.substr(0, 100);
        EXPECT_EQ(rig.server.requests().size(), row.requests);
        EXPECT_EQ(rig.range(1), row.requests == 2 ? "" : "(no such request)");
        EXPECT_EQ(rig.waits.size(), row.requests - 1);
    }
}

TEST(Resume, CancelDuringTheWaitEndsTheDownloadAsCancelled)
{
    Rig rig;
    rig.server.expect(brokenAt(40000));
    rig.duringWait = [&rig] {
        rig.client.disconnect();
    };
    EXPECT_EQ(rig.client.get(rig.url(), rig.sink), http::HttpClient::Outcome::Cancelled);
    EXPECT_EQ(rig.server.requests().size(), 1u);
    EXPECT_TRUE(rig.sink.text == Body.substr(0, 40000)) << rig.sink.text.size() << " bytes";
    EXPECT_EQ(rig.log.events.back(), "e");
}

// Without a pause of the test's own, the client waits in slices with the
// wait hook between them, where the user's Cancel is handled.
TEST(Resume, TheWaitRunsTheWaitHookWhereCancelEndsIt)
{
    Rig rig;
    rig.client.retryPause = nullptr;
    rig.client.retries.waits = {50ms};
    int hooksInTheWait = 0;
    rig.client.waitHook = [&] {
        if (!rig.notices.empty() && ++hooksInTheWait == 1)
            rig.client.disconnect();
    };
    rig.server.expect(brokenAt(40000));
    EXPECT_EQ(rig.client.get(rig.url(), rig.sink), http::HttpClient::Outcome::Cancelled);
    EXPECT_EQ(hooksInTheWait, 1);
    EXPECT_EQ(rig.server.requests().size(), 1u);
}

TEST(Resume, WhatCannotBeCheckedStartsOver)
{
    const struct {
        const char *name;
        Reply first;
        std::string range;
    } rows[] = {
        // In chunks, without a length or a validator: the part cannot be
        // told to be the same file, so the whole file is asked for again.
        {"chunks without a validator",
         Reply::raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4000\r\n" +
                    Body.substr(0, 0x4000) + "\r\n")
             .close(),
         ""},
        // A weak ETag is no validator for a range; Last-Modified stands in.
        {"a weak ETag and Last-Modified",
         brokenAt(40000, "ETag: W/\"v1\"\r\nLast-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n"),
         "Range: bytes=40000-\r\nIf-Range: Tue, 15 Dec 2026 10:00:00 GMT"},
        // A length alone may belong to another version of the file.
        {"a length without a validator", brokenAt(40000, ""), ""},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        Rig rig;
        rig.server.expect(row.first);
        rig.server.expect(whole());
        EXPECT_EQ(rig.client.get(rig.url(), rig.sink), http::HttpClient::Outcome::Complete);
        EXPECT_TRUE(rig.sink.text == Body) << rig.sink.text.size() << " bytes";
        EXPECT_EQ(rig.range(1), row.range);
    }
}

TEST(Resume, ARetryThroughTheProxyAddsTheRangeAfterTheSpecifiedHeaders)
{
    Rig rig;
    test::useProxy(rig.client, rig.server.port(), "alice", "s3cret");
    rig.server.expect(brokenAt(40000));
    rig.server.expect(restFrom(40000));
    EXPECT_EQ(rig.client.get("http://www.zolvane.test/f.exe", rig.sink),
              http::HttpClient::Outcome::Complete);
    const auto requests = rig.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].raw, "GET http://www.zolvane.test:80/f.exe HTTP/1.1\r\n"
                               "Content-Type: text/html\r\nHost: www.zolvane.test\r\n"
                               "Accept: text/html, */*\r\nUser-Agent: " +
                                   test::UA +
                                   "\r\nProxy-Authorization: Basic YWxpY2U6czNjcmV0\r\n"
                                   "Range: bytes=40000-\r\nIf-Range: \"v1\"\r\n\r\n");
}

TEST(Resume, OneAttemptIsTheDefault)
{
    ScriptedServer server;
    http::HttpClient client{platform::makePlatformTransport()};
    test::StringSink sink;
    server.expect(brokenAt(40000));
    EXPECT_EQ(
        test::failureOf(client, "http://127.0.0.1:" + std::to_string(server.port()) + "/f", sink),
        "Connection closed after 40000 of 100000 bytes");
    EXPECT_EQ(server.requests().size(), 1u);
}

} // namespace
