// SPDX-License-Identifier: MIT
// The rules of every attempt of a download, row by row: what each request
// asks for, what is done with each reply's body, and how the download ends.
// Each row plays what its attempts saw into the planner and compares what
// the planner asked for, took and decided with what the row expects.
#include "routines/http/attempt_planner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace tzl::http;
using namespace std::chrono_literals;

namespace
{

// Plays scripted downloads into an AttemptPlanner with no network, clock or real randomness. Small
// builders make reply heads and attempt endings, a Row strings them together with the expected
// outcome, and one parameterised test feeds each row to a fresh planner. For each attempt the
// planner is asked for its request, shown the reply head if one came, then told how the attempt
// ended; its answer either schedules a retry or finishes the download. The planner carries its
// state from one attempt to the next, so this order matters. Requests, body decisions, pauses and
// the final result are gathered as plain text and numbers and compared at the end.
constexpr std::int64_t Size = 1000;

// Builds a head from a status, a length and named header fields. A length of -1 stands for a reply
// that gave none, as in the row whose file ends at its close.
ReplyHead reply(int status, const char *statusLine, std::int64_t length,
                std::vector<std::pair<std::string, std::string>> fields = {})
{
    ReplyHead head;
    head.status = status;
    head.statusLine = statusLine;
    head.contentLength = length;
    // Fields are applied in order, so when a name occurs twice the later value wins. rest() relies
    // on this when it appends its own Content-Range after the caller's fields.
    for (const auto &[name, value] : fields) {
        // The names are matched exactly, including case, and a name outside this chain sets
        // nothing. A row that needs another header must have it added here first, or the planner
        // will be shown a head without it.
        if (name == "ETag")
            head.etag = value;
        else if (name == "Last-Modified")
            head.lastModified = value;
        else if (name == "Content-Range")
            head.contentRange = value;
        else if (name == "Retry-After")
            head.retryAfter = value;
        else if (name == "Content-Encoding")
            head.contentEncoding = value;
    }
    return head;
}

// The whole file, as a 200 with its length and the fields given.
ReplyHead whole(std::vector<std::pair<std::string, std::string>> fields = {})
{
    return reply(200, "HTTP/1.1 200 OK", Size, std::move(fields));
}

// The rest from byte `from`, as a 206 with the range and fields given; the
// length fits the range unless told otherwise (-1: none, chunks).
ReplyHead rest(std::int64_t from, std::vector<std::pair<std::string, std::string>> fields = {},
               std::int64_t length = -2)
{
    // Content-Range counts bytes from zero and includes both ends, hence Size - 1. For from = 400
    // this gives "bytes 400-999/1000", which is 600 bytes.
    fields.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" +
                                             std::to_string(Size - 1) + "/" + std::to_string(Size));
    // The default of -2 means "work it out", because -1 is already taken for a reply without a
    // length. From byte 400 the default yields 600, while an explicit 700 is passed through to
    // make a head whose length contradicts its range.
    ReplyHead head = reply(206, "HTTP/1.1 206 Partial Content", length == -2 ? Size - from : length,
                           std::move(fields));
    return head;
}

// Swaps the range of a finished head and leaves its status, length and validators alone, so that a
// row can spoil just the range. With rest(400) and "bytes 0-599/1000" the length of 600 still fits
// the range, and only the starting byte is wrong. It has to be applied after rest(), which would
// otherwise override the range.
ReplyHead withRange(ReplyHead head, const char *contentRange)
{
    head.contentRange = contentRange;
    return head;
}

// The usual first reply: 1000 bytes with a strong ETag, which lets a later attempt ask for the
// rest. The quotes belong to the tag's value and so reappear in the expected requests, as in 400
// "v1".
const ReplyHead V1 = whole({{"ETag", "\"v1\""}});
const std::pair<std::string, std::string> EtagV1{"ETag", "\"v1\""};
// Differs from EtagV1 only in its value, so a 206 carrying it stands for the rest of a changed
// file.
const std::pair<std::string, std::string> EtagV2{"ETag", "\"v2\""};
// The rows expect this text back unchanged as the If-Range value when there is no strong ETag, so
// it is compared as a string.
const std::pair<std::string, std::string> Date1{"Last-Modified", "Tue, 15 Dec 2026 10:00:00 GMT"};
const std::pair<std::string, std::string> Date2{"Last-Modified", "Wed, 16 Dec 2026 10:00:00 GMT"};

// What one attempt saw: the head of its final reply (none: it broke off or
// failed before one), how it ended, and the bytes of the file in hand then.
struct Seen {
    std::optional<ReplyHead> head;
    // Read says only that the body came to its end without an error, not that the file is
    // complete. Rows also use it for replies whose body was discarded or refused.
    AttemptEnding ending = AttemptEnding::Read;
    // Counted from the start of the file, not from the start of this attempt. An attempt that
    // resumed at 300 and was cut after 300 more bytes has 600 here, and the next request is
    // expected to start at 600.
    std::int64_t have = 0;
    // The text for an attempt that broke off or failed. It is expected to end the row's failure
    // message when the planner gives up on such an attempt.
    std::string failure;
    // Set only where the ending is Status, that is, where a proxy's answer ended the attempt and
    // there is no head to take a status from. The other rows leave it at 0.
    int status = 0;
};

// Without a head, the cut came before the final reply, and the row's takes string shows "-" for
// that attempt. The text matches the constant Reset, from which the row of five cuts builds its
// expected failure; the two must be changed together.
Seen cutAt(std::int64_t have, std::optional<ReplyHead> head = std::nullopt)
{
    return {std::move(head), AttemptEnding::Cut, have, "Connection reset by peer.", 0};
}

// The byte count may be less than the file's size. A chunked rest from 400 that ends at 700 goes
// through here too, and its row expects the planner to notice the shortfall and ask again from
// 700.
Seen readTo(std::int64_t have, ReplyHead head)
{
    return {std::move(head), AttemptEnding::Read, have, "", 0};
}

// An aggregate filled by position, so the order of the members is part of every row. A finished
// download has one request per attempt and one pause fewer, since no pause follows the last
// attempt.
struct Row {
    const char *name;
    // Played in order. The list must stop at the attempt that ends the download, because the test
    // reports an end that comes earlier and finds no end if the planner still wants to go on.
    std::vector<Seen> attempts;
    // Each request: "" for the whole file, "FROM IF-RANGE" for the rest.
    std::vector<std::string> requests;
    // What was done with each head: W whole, C continuing, D discarded,
    // R refused; "-" where no head came.
    std::string takes;
    // "done", or the failure's text after "fail: ".
    std::string end;
    // The pauses before the second, third, ... attempt, in milliseconds.
    std::vector<long> pauses;
    // Last and with a default, so that only rows with other rules need to name it. Five attempts
    // need four waits, which with the fixed jitter become 1050, 2100, 4200 and 8400 ms.
    RetryPolicy policy = [] {
        RetryPolicy p;
        p.attempts = 5;
        p.waits = {1s, 2s, 4s, 8s};
        p.jitter = 0.1;
        return p;
    }();
};

// The rules for asking the site for the address, where the answer is not a file to be kept in
// part. Two attempts need a single wait.
RetryPolicy discovery()
{
    RetryPolicy p;
    p.attempts = 2;
    p.waits = {1s};
    // A busy status is final under these rules: a 503 ends the download on the first attempt,
    // where the default policy would wait and ask again.
    p.retryStatus = false;
    // After a cut the second request asks for everything, even though the first reply had a strong
    // ETag and 30 bytes were already in hand.
    p.resume = false;
    // Lifts the demand that the reply be a file, so a 204 is taken as a whole answer and ends in
    // success. Under the default policy the same reply is refused.
    p.fileReply = false;
    // With no jitter the pause is exactly 1000 ms, whatever share is drawn.
    p.jitter = 0;
    return p;
}

// Puts a request into the form the rows use. A negative rangeFrom means no range; zero would still
// be written out as a range, so a request from byte 0 cannot pass for one without a range.
std::string requestText(const AttemptRequest &request)
{
    return request.rangeFrom < 0 ? std::string()
                                 : std::to_string(request.rangeFrom) + " " + request.ifRange;
}

// Gives each decision one letter, so that a whole download reads as a short string: "WRW" is a
// whole file begun, a rest refused and a whole file begun again.
char takeLetter(BodyPlan::Take take)
{
    switch (take) {
    case BodyPlan::Take::FromStart:
        return 'W';
    case BodyPlan::Take::Continuing:
        return 'C';
    case BodyPlan::Take::Discard:
        return 'D';
    case BodyPlan::Take::Refuse:
        return 'R';
    }
    // Reached only by a value outside the cases above. No row expects "?", so a new kind of take
    // shows up as a mismatch until it gets a letter.
    return '?';
}

// Holds no state of its own; it only ties the test to its Row parameter. Each row runs as a
// separate test with its own planner, so no attempts or start-overs carry over between rows.
class AttemptRules : public ::testing::TestWithParam<Row>
{
};

TEST_P(AttemptRules, DecideAsTheRowSays)
{
    const Row &row = GetParam();
    // The jitter's share is always drawn as a half: a wait of 1 s with a
    // tenth's jitter is 1,050 ms.
    AttemptPlanner planner(row.policy, [] { return 0.5; });
    std::vector<std::string> requests;
    std::string takes;
    std::vector<long> pauses;
    std::string end;
    for (std::size_t i = 0; i < row.attempts.size(); ++i) {
        const Seen &seen = row.attempts[i];
        // Asked before the attempt's outcome is reported, so it reflects only what earlier
        // attempts left behind: the bytes in hand and the validator.
        requests.push_back(requestText(planner.request()));
        // The planner hears of a head only if one came. Otherwise the attempt goes straight to its
        // ending, and the dash keeps the letters in step with the attempts.
        takes += seen.head ? takeLetter(planner.headArrived(*seen.head).take) : '-';
        const AttemptStep step =
            planner.attemptEnded(seen.ending, seen.failure, seen.have, seen.status);
        if (step.kind == AttemptStep::Kind::Retry) {
            // The count is compared in milliseconds. A Retry-After of 7 seconds gets the same
            // jitter as a wait, 7000 * (1 + 0.1 * 0.5) = 7350, and one of 0 stays 0.
            pauses.push_back(static_cast<long>(step.notice.pause.count()));
            // The notice names the attempt about to start, counted from 1, while i counts from 0.
            // After the first attempt, i = 0, it must say 2.
            EXPECT_EQ(step.notice.attempt, static_cast<int>(i) + 2);
            continue;
        }
        // The prefix keeps a failure's text apart from "done". The rows expect the number of
        // attempts in that text only when there was more than one.
        end = step.kind == AttemptStep::Kind::Done ? "done" : "fail: " + step.failure;
        // Catches a planner that gives up or finishes too soon. The opposite case, a retry wanted
        // after the last attempt, leaves end empty and adds a pause, so the comparisons below
        // report it.
        EXPECT_EQ(i + 1, row.attempts.size()) << "the download ended before its last attempt";
        break;
    }
    // These checks do not stop the test, so a failing row shows all four differences at once,
    // which helps to tell a wrong decision from its consequences.
    EXPECT_EQ(requests, row.requests);
    EXPECT_EQ(takes, row.takes);
    EXPECT_EQ(end, row.end);
    EXPECT_EQ(pauses, row.pauses);
}

const std::string Reset = "Connection reset by peer.";

// Each row's name becomes its test's name, so names must be unique and made of letters, digits or
// underscores. Some rows differ in one detail to fix a limit: a second mismatch fails after 4
// attempts although a fifth is left, because only one start-over is allowed, while a first
// mismatch on the fifth attempt fails because no attempt remains.
INSTANTIATE_TEST_SUITE_P(
    Download, AttemptRules,
    ::testing::Values(
        // ---- The rest of the same file ----
        Row{"StrongEtagAsksForTheRest",
            {cutAt(400, V1), readTo(Size, rest(400, {EtagV1}))},
            {"", "400 \"v1\""},
            "WC",
            "done",
            {1050}},
        Row{"LastModifiedAloneAsksForTheRest",
            {cutAt(400, whole({Date1})), readTo(Size, rest(400))},
            {"", "400 " + Date1.second},
            "WC",
            "done",
            {1050}},
        Row{"StrongEtagBeforeLastModified",
            {cutAt(400, whole({EtagV1, Date1})), readTo(Size, rest(400, {EtagV1, Date1}))},
            {"", "400 \"v1\""},
            "WC",
            "done",
            {1050}},
        Row{"WeakEtagWithLastModifiedAsksWithTheDate",
            {cutAt(400, whole({{"ETag", "W/\"v1\""}, Date1})), readTo(Size, rest(400))},
            {"", "400 " + Date1.second},
            "WC",
            "done",
            {1050}},
        Row{"CutsAgainAndAgainEachAskForTheRest",
            {cutAt(300, V1), cutAt(600, rest(300, {EtagV1})), readTo(Size, rest(600, {EtagV1}))},
            {"", "300 \"v1\"", "600 \"v1\""},
            "WCC",
            "done",
            {1050, 2100}},
        Row{"CutBeforeAnyByteAsksForTheWholeFile",
            {cutAt(0), cutAt(0, V1), readTo(Size, V1)},
            {"", "", ""},
            "-WW",
            "done",
            {1050, 2100}},
        Row{"WholeFileInAnswerToARangeStartsOver",
            {cutAt(400, V1), readTo(Size, whole({EtagV2}))},
            {"", "400 \"v1\""},
            "WW",
            "done",
            {1050}},

        // ---- Without a strong validator a cut starts over ----
        Row{"LengthAloneStartsOver",
            {cutAt(400, whole()), readTo(Size, whole())},
            {"", ""},
            "WW",
            "done",
            {1050}},
        Row{"WeakEtagAloneStartsOver",
            {cutAt(400, whole({{"ETag", "W/\"v1\""}})), readTo(Size, whole())},
            {"", ""},
            "WW",
            "done",
            {1050}},

        // ---- A 206 that does not fit starts over, once ----
        Row{"OtherEtagStartsOver",
            {cutAt(400, V1), readTo(400, rest(400, {EtagV2})), readTo(Size, V1)},
            {"", "400 \"v1\"", ""},
            "WRW",
            "done",
            {1050, 2100}},
        Row{"MissingEtagStartsOver",
            {cutAt(400, V1), readTo(400, rest(400)), readTo(Size, V1)},
            {"", "400 \"v1\"", ""},
            "WRW",
            "done",
            {1050, 2100}},
        Row{"OtherLastModifiedStartsOver",
            {cutAt(400, whole({Date1})), readTo(400, rest(400, {Date2})), readTo(Size, V1)},
            {"", "400 " + Date1.second, ""},
            "WRW",
            "done",
            {1050, 2100}},
        Row{"RangeFromAnotherByteStartsOver",
            {cutAt(400, V1), readTo(400, withRange(rest(400, {EtagV1}), "bytes 0-599/1000")),
             readTo(Size, V1)},
            {"", "400 \"v1\"", ""},
            "WRW",
            "done",
            {1050, 2100}},
        Row{"RangeOfAnotherTotalStartsOver",
            {cutAt(400, V1), readTo(400, withRange(rest(400, {EtagV1}), "bytes 400-1199/1200")),
             readTo(Size, V1)},
            {"", "400 \"v1\"", ""},
            "WRW",
            "done",
            {1050, 2100}},
        Row{"RangeShortOfTheEndStartsOver",
            {cutAt(400, V1), readTo(400, withRange(rest(400, {EtagV1}), "bytes 400-899/1000")),
             readTo(Size, V1)},
            {"", "400 \"v1\"", ""},
            "WRW",
            "done",
            {1050, 2100}},
        Row{"LengthUnlikeItsRangeStartsOver",
            {cutAt(400, V1), readTo(400, rest(400, {EtagV1}, 700)), readTo(Size, V1)},
            {"", "400 \"v1\"", ""},
            "WRW",
            "done",
            {1050, 2100}},
        Row{"NoRangeStartsOver",
            {cutAt(400, V1), readTo(400, withRange(rest(400, {EtagV1}), "")), readTo(Size, V1)},
            {"", "400 \"v1\"", ""},
            "WRW",
            "done",
            {1050, 2100}},
        Row{"RangeRequestedNotSatisfiableStartsOver",
            {cutAt(400, V1), readTo(400, reply(416, "HTTP/1.1 416 Range Not Satisfiable", 0)),
             readTo(Size, V1)},
            {"", "400 \"v1\"", ""},
            "WDW",
            "done",
            {1050, 2100}},
        Row{"BodyPastTheTotalStartsOver",
            {cutAt(400, V1),
             {rest(400, {EtagV1}, -1), AttemptEnding::Overrun, Size,
              "The server sent more than the 1000 bytes of the file", 0},
             readTo(Size, V1)},
            {"", "400 \"v1\"", ""},
            "WCW",
            "done",
            {1050, 2100}},
        Row{"SecondMismatchFails",
            {cutAt(400, V1), readTo(400, rest(400, {EtagV2})), cutAt(500, V1),
             readTo(500, rest(500, {EtagV2}))},
            {"", "400 \"v1\"", "", "500 \"v1\""},
            "WRWR",
            "fail: The server sent the rest of another version of the file (ETag \"v2\", not "
            "\"v1\") (4 attempts)",
            {1050, 2100, 4200}},
        Row{"UnsatisfiableThenMismatchShareOneStartOver",
            {cutAt(400, V1), readTo(400, reply(416, "HTTP/1.1 416 Range Not Satisfiable", 0)),
             cutAt(500, V1), readTo(500, rest(500, {EtagV2}))},
            {"", "400 \"v1\"", "", "500 \"v1\""},
            "WDWR",
            "fail: The server sent the rest of another version of the file (ETag \"v2\", not "
            "\"v1\") (4 attempts)",
            {1050, 2100, 4200}},
        Row{"StartOverIsOneOfTheAttempts",
            {cutAt(400, V1), cutAt(600, rest(400, {EtagV1})), cutAt(700, rest(600, {EtagV1})),
             cutAt(800, rest(700, {EtagV1})), readTo(800, rest(800, {EtagV2}))},
            {"", "400 \"v1\"", "600 \"v1\"", "700 \"v1\"", "800 \"v1\""},
            "WCCCR",
            "fail: The server sent the rest of another version of the file (ETag \"v2\", not "
            "\"v1\") (5 attempts)",
            {1050, 2100, 4200, 8400}},

        // ---- A body held to its span ----
        Row{"RestInChunksEndingShortIsACut",
            {cutAt(400, V1), readTo(700, rest(400, {EtagV1}, -1)),
             readTo(Size, rest(700, {EtagV1}, -1))},
            {"", "400 \"v1\"", "700 \"v1\""},
            "WCC",
            "done",
            {1050, 2100}},
        Row{"RestInChunksEndingShortFiveTimesFails",
            {cutAt(400, V1), readTo(500, rest(400, {EtagV1}, -1)),
             readTo(600, rest(500, {EtagV1}, -1)), readTo(700, rest(600, {EtagV1}, -1)),
             readTo(800, rest(700, {EtagV1}, -1))},
            {"", "400 \"v1\"", "500 \"v1\"", "600 \"v1\"", "700 \"v1\""},
            "WCCCC",
            "fail: Connection closed after 800 of 1000 bytes (5 attempts)",
            {1050, 2100, 4200, 8400}},
        Row{"WholeFileWithoutLengthEndsAtItsClose",
            {readTo(1234, reply(200, "HTTP/1.1 200 OK", -1))},
            {""},
            "W",
            "done",
            {}},

        // ---- Only a file is a file ----
        Row{"NoContentIsNoFile",
            {readTo(0, reply(204, "HTTP/1.1 204 No Content", 0))},
            {""},
            "R",
            "fail: HTTP/1.1 204 No Content",
            {}},
        Row{"NoContentToARangeIsNoFile",
            {cutAt(400, V1), readTo(400, reply(204, "HTTP/1.1 204 No Content", 0))},
            {"", "400 \"v1\""},
            "WR",
            "fail: HTTP/1.1 204 No Content (2 attempts)",
            {1050}},
        Row{"ResetContentIsNoFile",
            {readTo(0, reply(205, "HTTP/1.1 205 Reset Content", 0))},
            {""},
            "R",
            "fail: HTTP/1.1 205 Reset Content",
            {}},
        Row{"PartNobodyAskedForIsNoFile",
            {readTo(0, rest(0, {EtagV1}))},
            {""},
            "R",
            "fail: HTTP/1.1 206 Partial Content",
            {}},
        Row{"CompressedBodyIsNoFile",
            {readTo(0, whole({{"Content-Encoding", "gzip"}}))},
            {""},
            "R",
            "fail: The server sent the file in the content coding \"gzip\", which was not asked "
            "for",
            {}},
        Row{"IdentityCodingIsTheFile",
            {readTo(Size, whole({{"Content-Encoding", "Identity"}}))},
            {""},
            "W",
            "done",
            {}},

        // ---- Statuses and failures ----
        Row{"BusyServerIsAskedAgain",
            {readTo(0, reply(503, "HTTP/1.1 503 Service Unavailable", 10)), readTo(Size, V1)},
            {"", ""},
            "DW",
            "done",
            {1050}},
        Row{"RetryAfterTakesTheWaitsPlace",
            {readTo(0, reply(429, "HTTP/1.1 429 Too Many Requests", 0, {{"Retry-After", "7"}})),
             readTo(0, reply(503, "HTTP/1.1 503 Service Unavailable", 0, {{"Retry-After", "0"}})),
             readTo(Size, V1)},
            {"", "", ""},
            "DDW",
            "done",
            {7350, 0}},
        Row{"RetryAfterBeyondAMinuteEndsIt",
            {readTo(0, reply(503, "HTTP/1.1 503 Service Unavailable", 0, {{"Retry-After", "61"}}))},
            {""},
            "D",
            "fail: HTTP/1.1 503 Service Unavailable",
            {}},
        Row{"BusyAfterACutAsksForTheRest",
            {cutAt(400, V1), readTo(400, reply(503, "HTTP/1.1 503 Service Unavailable", 0)),
             readTo(Size, rest(400, {EtagV1}))},
            {"", "400 \"v1\"", "400 \"v1\""},
            "WDC",
            "done",
            {1050, 2100}},
        Row{"NotFoundEndsAtOnce",
            {readTo(0, reply(404, "HTTP/1.1 404 Not Found", 9))},
            {""},
            "D",
            "fail: HTTP/1.1 404 Not Found",
            {}},
        Row{"NotFoundAfterACutCountsTheAttempts",
            {cutAt(400, V1), readTo(400, reply(404, "HTTP/1.1 404 Not Found", 9))},
            {"", "400 \"v1\""},
            "WD",
            "fail: HTTP/1.1 404 Not Found (2 attempts)",
            {1050}},
        Row{"FiveCutsFailWithTheCount",
            {cutAt(0), cutAt(0), cutAt(0), cutAt(0), cutAt(0)},
            {"", "", "", "", ""},
            "-----",
            "fail: " + Reset + " (5 attempts)",
            {1050, 2100, 4200, 8400}},
        Row{"UnresolvedNameEndsAtOnce",
            {{std::nullopt, AttemptEnding::Invalid, 0, "Host not found: nowhere.invalid", 0}},
            {""},
            "-",
            "fail: Host not found: nowhere.invalid",
            {}},
        Row{"RefusedCertificateEndsAtOnce",
            {cutAt(0),
             {std::nullopt, AttemptEnding::Refused, 0, "The certificate is not trusted", 0}},
            {"", ""},
            "--",
            "fail: The certificate is not trusted (2 attempts)",
            {1050}},
        Row{"ProxyUnableToReachTheSiteIsAskedAgain",
            {{std::nullopt, AttemptEnding::Status, 0, "HTTP/1.1 502 Bad Gateway", 502},
             {std::nullopt, AttemptEnding::Status, 0, "HTTP/1.1 504 Gateway Timeout", 504},
             readTo(Size, V1)},
            {"", "", ""},
            "--W",
            "done",
            {1050, 2100}},
        Row{"ProxyRefusingSignOnEndsAtOnce",
            {{std::nullopt, AttemptEnding::Status, 0, "HTTP/1.1 407 Proxy Authentication Required",
              407}},
            {""},
            "-",
            "fail: HTTP/1.1 407 Proxy Authentication Required",
            {}},

        // ---- Asking the site for the address ----
        Row{"AnswerIsAnySuccess",
            {readTo(0, reply(204, "HTTP/1.1 204 No Content", 0))},
            {""},
            "W",
            "done",
            {},
            discovery()},
        Row{"AnswerIsAskedAgainOnceAfterACutNeverInPart",
            {cutAt(30, whole({EtagV1})), readTo(Size, whole({EtagV1}))},
            {"", ""},
            "WW",
            "done",
            {1000},
            discovery()},
        Row{"AnswerWithABusyStatusIsFinal",
            {readTo(0, reply(503, "HTTP/1.1 503 Service Unavailable", 0))},
            {""},
            "D",
            "fail: HTTP/1.1 503 Service Unavailable",
            {},
            discovery()}),
    [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.name); });

} // namespace
