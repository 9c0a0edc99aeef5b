// SPDX-License-Identifier: MIT
// The response reader fed whole, at every split point in two pieces, and one
// byte at a time: every way of cutting a reply must read the same.
#include "routines/http/response_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using tzl::http::ResponseReader;

namespace
{

// A trace of everything the reader reported, with body bytes coalesced so
// that where the input was cut does not show.
struct Trace {
    std::string events;
    std::string body;
    std::string statusLine;
    bool keepAlive = false;

    bool operator==(const Trace &) const = default;
};

std::ostream &operator<<(std::ostream &os, const Trace &t)
{
    return os << "events=[" << t.events << "] body=[" << t.body.size() << " bytes] status=["
              << t.statusLine << "] keepAlive=" << t.keepAlive;
}

class Reading
{
public:
    // Feeds one piece; returns false once the reply has ended or failed.
    bool feed(std::string_view piece)
    {
        while (!ended_) {
            const auto step = reader_.feed(piece);
            piece.remove_prefix(step.consumed);
            record(step);
            if (step.event == ResponseReader::Event::NeedMore)
                return true;
        }
        return false;
    }

    void finish()
    {
        if (!ended_)
            record(reader_.finish());
    }

    const Trace &trace() const { return trace_; }

private:
    void record(const ResponseReader::Step &step)
    {
        using E = ResponseReader::Event;
        auto &t = trace_;
        if (step.event != E::Body && step.event != E::NeedMore)
            inBody_ = false;
        switch (step.event) {
        case E::NeedMore:
            break;
        case E::HeadersDone:
            t.events += "H" + std::to_string(reader_.status()) + "/" + kindName() + " ";
            t.statusLine = reader_.statusLine();
            break;
        case E::Body:
            if (!inBody_)
                t.events += "B ";
            inBody_ = true;
            t.body.append(step.body);
            break;
        case E::ChunkBegin:
            t.events += "C" + std::to_string(reader_.chunkSize()) + " ";
            break;
        case E::ChunkEnd:
            t.events += "E ";
            break;
        case E::MessageComplete:
            t.events += "M";
            t.keepAlive = reader_.keepAlive();
            ended_ = true;
            break;
        case E::Error:
            t.events += "X:" + reader_.errorText();
            ended_ = true;
            break;
        }
    }

    std::string kindName() const
    {
        switch (reader_.bodyKind()) {
        case ResponseReader::BodyKind::None:
            return "none";
        case ResponseReader::BodyKind::Length:
            return "len" + std::to_string(reader_.contentLength());
        case ResponseReader::BodyKind::Chunked:
            return "chunked";
        case ResponseReader::BodyKind::UntilClose:
            return "close";
        }
        return "?";
    }

    ResponseReader reader_;
    Trace trace_;
    bool ended_ = false;
    bool inBody_ = false;
};

Trace readWhole(const std::string &bytes, bool closeAfter)
{
    Reading r;
    r.feed(bytes);
    if (closeAfter)
        r.finish();
    return r.trace();
}

struct Case {
    const char *name;
    std::string bytes;
    bool closeAfter; // the peer closes after the bytes
    std::string events;
    std::string body;
    bool keepAlive;
};

std::string line(std::size_t visible, char fill = 'a')
{
    return std::string(visible, fill);
}

// A status line, header line or chunk-size line of exactly n characters
// before its CR (so n + 1 with the CR counted).
std::string statusLineOf(std::size_t n)
{
    const std::string start = "HTTP/1.1 200 ";
    return start + line(n - start.size());
}

std::string headerLineOf(std::size_t n)
{
    const std::string start = "X-Pad: ";
    return start + line(n - start.size());
}

std::string chunkSizeLineOf(std::size_t n)
{
    const std::string start = "3;ext=";
    return start + line(n - start.size());
}

const std::string TooLong = "X:Reply line longer than 16384 characters";

std::vector<Case> cases()
{
    const std::size_t limit = ResponseReader::MaxLineLength;
    return {
        {"content_length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false,
         "H200/len5 B M", "hello", true},
        {"zero_length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", false, "H200/none M", "",
         true},
        {"chunked_with_extension_and_trailer",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
         "3;name=value\r\nabc\r\n"
         "A\r\n0123456789\r\n"
         "0\r\nX-Trailer: yes\r\n\r\n",
         false, "H200/chunked C3 B E C10 B E M", "abc0123456789", true},
        {"close_delimited", "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, "H200/close B M",
         "until the end", false},
        {"close_delimited_empty", "HTTP/1.1 200 OK\r\n\r\n", true, "H200/close M", "", false},
        {"http10_without_keep_alive", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", false,
         "H200/len2 B M", "ok", false},
        {"http10_with_keep_alive",
         "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nContent-Length: 2\r\n\r\nok", false,
         "H200/len2 B M", "ok", true},
        {"connection_close_upper_case",
         "HTTP/1.1 200 OK\r\nCONNECTION: CLOSE\r\nContent-Length: 2\r\n\r\nok", false,
         "H200/len2 B M", "ok", false},
        {"connection_close_in_a_list",
         "HTTP/1.1 200 OK\r\nConnection: TE, cLoSe\r\nContent-Length: 2\r\n\r\nok", false,
         "H200/len2 B M", "ok", false},
        {"proxy_connection_close",
         "HTTP/1.1 200 OK\r\nProxy-Connection: Close\r\nContent-Length: 2\r\n\r\nok", false,
         "H200/len2 B M", "ok", false},
        {"no_content_404", "HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop", false,
         "H404/len3 B M", "nop", true},
        {"status_204_ignores_length", "HTTP/1.1 204 No Content\r\nContent-Length: 7\r\n\r\n", false,
         "H204/none M", "", true},
        {"status_304", "HTTP/1.1 304 Not Modified\r\n\r\n", false, "H304/none M", "", true},
        {"length_beyond_int32_is_a_length",
         "HTTP/1.1 200 OK\r\nContent-Length: 2147483648\r\n\r\nsome", false,
         "H200/len2147483648 B ", "some", false},
        {"length_at_int64_max", "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775807\r\n\r\nab",
         false, "H200/len9223372036854775807 B ", "ab", false},
        {"length_beyond_int64_fails",
         "HTTP/1.1 200 OK\r\nContent-Length: 9223372036854775808\r\n\r\nab", false,
         "X:Invalid reply from the server: Content-Length 9223372036854775808 is too large", "",
         false},
        {"length_at_int32_max", "HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\nab", false,
         "H200/len2147483647 B ", "ab", false},
        {"truncated_length_body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true,
         "H200/len10 B X:Connection closed before the reply was complete", "abc", false},
        {"closed_in_headers", "HTTP/1.1 200 OK\r\nContent-Le", true,
         "X:Connection closed before the reply's headers were complete", "", false},
        {"malformed_status_line", "HTTP/1.1 2x0 OK\r\n\r\n", false,
         "X:Invalid reply from the server: Invalid response status", "", false},
        {"not_http", "SSH-2.0-OpenSSH\r\n", false,
         "X:Invalid reply from the server: Expected HTTP/", "", false},
        {"status_line_at_limit", statusLineOf(limit - 1) + "\r\nContent-Length: 0\r\n\r\n", false,
         "H200/none M", "", true},
        {"status_line_over_limit", statusLineOf(limit) + "\r\nContent-Length: 0\r\n\r\n", false,
         TooLong, "", false},
        {"header_line_at_limit",
         "HTTP/1.1 200 OK\r\n" + headerLineOf(limit - 1) + "\r\nContent-Length: 0\r\n\r\n", false,
         "H200/none M", "", true},
        {"header_line_over_limit",
         "HTTP/1.1 200 OK\r\n" + headerLineOf(limit) + "\r\nContent-Length: 0\r\n\r\n", false,
         TooLong, "", false},
        {"chunk_size_line_at_limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkSizeLineOf(limit - 1) +
             "\r\nabc\r\n0\r\n\r\n",
         false, "H200/chunked C3 B E M", "abc", true},
        {"chunk_size_line_over_limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + chunkSizeLineOf(limit) +
             "\r\nabc\r\n0\r\n\r\n",
         false, "H200/chunked " + TooLong, "", false},
        {"second_chunk_size_line_over_limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n" +
             chunkSizeLineOf(limit) + "\r\nabc\r\n0\r\n\r\n",
         false, "H200/chunked C3 B E " + TooLong, "abc", false},
        {"trailer_line_over_limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n" +
             headerLineOf(limit) + "\r\n\r\n",
         false, "H200/chunked C3 B E " + TooLong, "abc", false},
        // A body line is no reply line: its length does not count.
        {"long_body_line", "HTTP/1.1 200 OK\r\nContent-Length: 20000\r\n\r\n" + line(20000), false,
         "H200/len20000 B M", line(20000), true},
    };
}

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ResponseReaderTest : public ::testing::TestWithParam<Case>
{
};

TEST_P(ResponseReaderTest, ReadsTheSameAtEverySplitPoint)
{
    const Case &c = GetParam();
    const Trace whole = readWhole(c.bytes, c.closeAfter);
    EXPECT_EQ(whole.events, c.events);
    EXPECT_EQ(whole.body, c.body);
    if (whole.events.ends_with("M")) {
        EXPECT_EQ(whole.keepAlive, c.keepAlive);
    }

    // Long cases are cut at every point near their interesting places only;
    // the rest at every point.
    std::vector<std::size_t> points;
    if (c.bytes.size() <= 2048) {
        for (std::size_t i = 0; i <= c.bytes.size(); ++i)
            points.push_back(i);
    } else {
        for (std::size_t i = 0; i <= c.bytes.size(); i += 97)
            points.push_back(i);
        for (std::size_t i = 0; i < 64 && i <= c.bytes.size(); ++i) {
            points.push_back(i);
            points.push_back(c.bytes.size() - i);
        }
        for (std::size_t base : {std::size_t{16384}, std::size_t{16400}})
            for (std::size_t i = base - 40; i < base + 40 && i <= c.bytes.size(); ++i)
                points.push_back(i);
    }
    for (const std::size_t cut : points) {
        Reading r;
        if (r.feed(std::string_view(c.bytes).substr(0, cut)))
            r.feed(std::string_view(c.bytes).substr(cut));
        if (c.closeAfter)
            r.finish();
        ASSERT_EQ(r.trace(), whole) << "cut at " << cut;
    }

    if (c.bytes.size() <= 2048) {
        Reading r;
        for (const char byte : c.bytes) {
            if (!r.feed(std::string_view(&byte, 1)))
                break;
        }
        if (c.closeAfter)
            r.finish();
        EXPECT_EQ(r.trace(), whole) << "one byte at a time";
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ResponseReaderTest, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ResponseReader, KeepsTheStatusLineAsReceived)
{
    ResponseReader reader;
    const std::string bytes = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    EXPECT_EQ(reader.feed(bytes).event, ResponseReader::Event::HeadersDone);
    EXPECT_EQ(reader.statusLine(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(reader.status(), 404);
}

TEST(ResponseReader, ReadsTheNextReplyAfterReset)
{
    ResponseReader reader;
    const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na";
    std::string_view rest = first;
    while (!rest.empty()) {
        const auto step = reader.feed(rest);
        rest.remove_prefix(step.consumed);
    }
    EXPECT_EQ(reader.feed({}).event, ResponseReader::Event::MessageComplete);
    reader.reset();
    const auto step = reader.feed("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n");
    EXPECT_EQ(step.event, ResponseReader::Event::HeadersDone);
    EXPECT_EQ(reader.statusLine(), "HTTP/1.1 302 Found");
}

} // namespace
