// SPDX-License-Identifier: MIT
// The response reader fed whole, at every split point in two pieces, and in
// slices down to one byte: every way of cutting a reply must read the same.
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
    // Marks in the order of the steps: H with the status and the framing, B for a run of body
    // pieces, C with a chunk's size, E at a chunk's end, M at the end of the reply, X: with the
    // error's text. H, B, C and E bring a space after them, M and X do not, so the trace of a
    // reply still waiting for bytes ends in a space, as "H200/len2147483647 B " does.
    std::string events;
    std::string body;
    // Taken when the head is done; a reply that fails in its head leaves it empty.
    std::string statusLine;
    // Asked of the reader at M alone, so it stays false for a reply that failed or is still open.
    bool keepAlive = false;

    // Compares all four members, so a cut that changes nothing but the status line or keepAlive
    // still shows as a difference.
    bool operator==(const Trace &) const = default;
};

// GoogleTest prints a trace through this when a comparison fails. The body appears as its size,
// since some cases carry 20,000 bytes.
std::ostream &operator<<(std::ostream &os, const Trace &t)
{
    return os << "events=[" << t.events << "] body=[" << t.body.size() << " bytes] status=["
              << t.statusLine << "] keepAlive=" << t.keepAlive;
}

// Drives one reader through one reply as a connection would: pieces go in through feed(), the
// peer's close through finish(), and each step the reader returns passes through record() into the
// trace.
class Reading
{
public:
    // Feeds one piece; returns false once the reply has ended or failed.
    bool feed(std::string_view piece)
    {
        // The loop ends on an event, not on an empty piece, because an event can be due with no
        // bytes left. After the head of a reply with Content-Length: 0 the piece is empty, and the
        // next call still brings MessageComplete.
        while (!ended_) {
            const auto step = reader_.feed(piece);
            piece.remove_prefix(step.consumed);
            record(step);
            // What is left of the piece is not offered again after NeedMore. The reader has to
            // have taken all of it, a half-read line included; a byte it left behind would be lost
            // here and the traces would differ.
            if (step.event == ResponseReader::Event::NeedMore)
                return true;
        }
        return false;
    }

    // Stands for the peer's close. After M or X it does nothing, so a close that follows a
    // finished reply adds no second mark.
    void finish()
    {
        if (!ended_)
            record(reader_.finish());
    }

    const Trace &trace() const { return trace_; }

private:
    // Has to run right after the step it records and before the next feed, because the status,
    // chunk size, framing and error text are asked of the reader's present state.
    void record(const ResponseReader::Step &step)
    {
        using E = ResponseReader::Event;
        auto &t = trace_;
        // NeedMore must not end a run of body bytes. "hello" cut after "he" gives Body, NeedMore,
        // Body, and still reads as one "B ". The other events do end it, so the body of the next
        // chunk gets a B of its own.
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
        // keepAlive is read here, once the whole reply has been taken in.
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

    // The framing as the H mark shows it, with the length added for a counted body: "len5",
    // "chunked", "close". "none" covers both a status without a body and a length of 0.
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
        // Reached only by a value outside the four kinds; no expected trace contains "?", so such
        // a value fails its case.
        return "?";
    }

    // Never reset in this class: each Reading starts with a new reader, so nothing carries over
    // from one cut to the next.
    ResponseReader reader_;
    Trace trace_;
    // Set by M and X. From then on feed() drops its bytes and finish() is ignored, so the trace
    // cannot grow past its last mark.
    bool ended_ = false;
    bool inBody_ = false;
};

// The trace that the cut readings are measured against: all bytes in one piece, then the close if
// the case has one. The result of feed() can be ignored, as finish() checks for itself whether the
// reply has ended.
Trace readWhole(const std::string &bytes, bool closeAfter)
{
    Reading r;
    r.feed(bytes);
    if (closeAfter)
        r.finish();
    return r.trace();
}

// One reply with the trace it must give.
struct Case {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters,
    // digits and underscores.
    const char *name;
    std::string bytes;
    bool closeAfter; // the peer closes after the bytes
    std::string events;
    std::string body;
    // Compared only when the reply reaches M; in the other rows the value has no effect.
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
    // These 13 characters count towards n, so n = 16383 gets 16370 of fill. An n below 13 would
    // wrap the unsigned difference and ask for a huge string; the two helpers below have the same
    // lower bound for their own starts.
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
    // The size is 3, so the cases follow this line with "abc"; the extension only makes the line
    // long.
    const std::string start = "3;ext=";
    return start + line(n - start.size());
}

// Spelled out with the X: that the trace puts before an error. Where the failure comes after the
// head, the cases put the earlier marks in front.
const std::string TooLong = "X:Reply line longer than 16384 characters";
const std::string HeadTooLarge = "X:The server's reply head is too large.";

// Header lines of exactly `bytes` bytes in all, their CR LF counted, in
// `fields` lines of about the same length.
std::string padLines(std::size_t bytes, int fields)
{
    std::string lines;
    // Each line takes an even share of what is still missing, and the last takes all the rest, so
    // the sum is exact in spite of the rounding. 100 bytes in 3 lines: 100/3 = 33, then 67/2 = 33,
    // then 34. A share must be at least 9 bytes, 7 for "X-Pad: " and 2 for CR LF.
    for (int left = fields; left > 0; --left) {
        const std::size_t size = (bytes - lines.size()) / static_cast<std::size_t>(left);
        lines += headerLineOf(size - 2) + "\r\n";
    }
    return lines;
}

// A reply head of exactly `bytes` bytes with `fields` fields, the framing
// field among them.
std::string headOf(std::size_t bytes, int fields, const std::string &framing = "Content-Length: 0")
{
    const std::string start = "HTTP/1.1 200 OK\r\n" + framing + "\r\n";
    // The 2 bytes are the blank line that ends the head, and one field fewer is padded because the
    // framing field counts. With the default framing the start is 36 bytes, so headOf(2000, n)
    // pads 2000 - 36 - 2 = 1962 bytes over n - 1 lines.
    return start + padLines(bytes - start.size() - 2, fields - 1) + "\r\n";
}

// The end of a chunked body whose trailer section is exactly `bytes` bytes
// with `fields` fields.
std::string lastChunkWithTrailerOf(std::size_t bytes, int fields)
{
    // The count starts after "0\r\n": the chunk and the last-chunk line stand outside the trailer
    // section, the closing blank line inside it. All the fields are padding here.
    return "3\r\nabc\r\n0\r\n" + padLines(bytes - 2, fields) + "\r\n";
}

std::string chunkedWithTrailerOf(std::size_t bytes, int fields)
{
    // The head is kept short, so a limit that is passed can only be the trailer's.
    return "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
           lastChunkWithTrailerOf(bytes, fields);
}

// Connection lines of 16,000 bytes, the flood of a server that never ends
// its head.
const std::string FloodLine = "Connection: " + line(16000) + "\r\n";

std::vector<Case> cases()
{
    // The line limit counts the CR. A line of limit - 1 characters is therefore the longest that
    // passes, and one of limit characters is the first that fails.
    const std::size_t limit = ResponseReader::MaxLineLength;
    const std::size_t headLimit = ResponseReader::MaxHeadBytes;
    const int fieldLimit = ResponseReader::MaxHeadFields;
    // How a row reads, by the chunked one: size "3" gives "C3 B E ", size "A" is hexadecimal and
    // gives "C10 B E ", and the last chunk of size 0 leaves no C or E, only the M once its trailer
    // is read. Rows whose length exceeds the bytes sent, with no close after them, end at "B "
    // without M or X, since the reader is still waiting.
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

        // The options of every Connection and Proxy-Connection line count,
        // not only those of the last.
        {"keep_alive_on_an_earlier_connection_line",
         "HTTP/1.0 200 OK\r\nConnection: Keep-Alive\r\nConnection: TE\r\n"
         "Content-Length: 2\r\n\r\nok",
         false, "H200/len2 B M", "ok", true},
        {"close_on_an_earlier_connection_line",
         "HTTP/1.1 200 OK\r\nConnection: te, close\r\nProxy-Connection: keep-alive\r\n"
         "Content-Length: 2\r\n\r\nok",
         false, "H200/len2 B M", "ok", false},
        {"close_after_a_long_connection_value",
         "HTTP/1.1 200 OK\r\nConnection: " + line(16000) + ", close\r\nContent-Length: 2\r\n\r\nok",
         false, "H200/len2 B M", "ok", false},

        // The size of a head, and of a trailer section on its own.
        {"head_at_byte_limit", headOf(headLimit, 8), false, "H200/none M", "", true},
        {"head_over_byte_limit", headOf(headLimit + 1, 8), false, HeadTooLarge, "", false},
        {"head_at_field_limit", headOf(2000, fieldLimit), false, "H200/none M", "", true},
        {"head_over_field_limit", headOf(2000, fieldLimit + 1), false, HeadTooLarge, "", false},
        {"connection_flood",
         "HTTP/1.1 200 OK\r\n" + FloodLine + FloodLine + FloodLine + FloodLine + FloodLine + "\r\n",
         false, HeadTooLarge, "", false},
        // The limit that a byte passes first is the one reported.
        {"head_over_byte_limit_inside_an_over_long_line",
         "HTTP/1.1 200 OK\r\n" + FloodLine + FloodLine + FloodLine + FloodLine +
             headerLineOf(limit + 100) + "\r\n\r\n",
         false, HeadTooLarge, "", false},
        {"trailer_at_byte_limit", chunkedWithTrailerOf(headLimit, 8), false,
         "H200/chunked C3 B E M", "abc", true},
        {"trailer_over_byte_limit", chunkedWithTrailerOf(headLimit + 1, 8), false,
         "H200/chunked C3 B E " + HeadTooLarge, "abc", false},
        {"trailer_at_field_limit", chunkedWithTrailerOf(2000, fieldLimit), false,
         "H200/chunked C3 B E M", "abc", true},
        {"trailer_over_field_limit", chunkedWithTrailerOf(2000, fieldLimit + 1), false,
         "H200/chunked C3 B E " + HeadTooLarge, "abc", false},
        {"head_and_trailer_each_at_both_limits",
         headOf(headLimit, fieldLimit, "Transfer-Encoding: chunked") +
             lastChunkWithTrailerOf(headLimit, fieldLimit),
         false, "H200/chunked C3 B E M", "abc", true},
    };
}

// GoogleTest looks for this function when it prints a parameter. The name alone keeps replies of
// many thousand bytes out of the test output.
void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ResponseReaderTest : public ::testing::TestWithParam<Case>
{
};

// The whole reading is checked against the row, and the cut readings are compared with the whole
// one alone.
TEST_P(ResponseReaderTest, ReadsTheSameAtEverySplitPoint)
{
    const Case &c = GetParam();
    const Trace whole = readWhole(c.bytes, c.closeAfter);
    EXPECT_EQ(whole.events, c.events);
    EXPECT_EQ(whole.body, c.body);
    // Without M the trace never asked the reader for keepAlive, so there is nothing to compare.
    if (whole.events.ends_with("M")) {
        EXPECT_EQ(whole.keepAlive, c.keepAlive);
    }

    // Long cases are cut at every point near their interesting places only;
    // the rest at every point.
    std::vector<std::size_t> points;
    // Each cut reads the reply again from its start, so the work grows with the square of the
    // size. Both ends are included: a cut at 0 makes the first piece empty, one at the size makes
    // the second empty.
    if (c.bytes.size() <= 2048) {
        for (std::size_t i = 0; i <= c.bytes.size(); ++i)
            points.push_back(i);
    } else {
        for (std::size_t i = 0; i <= c.bytes.size(); i += 97)
            points.push_back(i);
        // The first and the last 64 positions, one by one. Points may occur twice in the list; the
        // same cut is then just read again.
        for (std::size_t i = 0; i < 64 && i <= c.bytes.size(); ++i) {
            points.push_back(i);
            points.push_back(c.bytes.size() - i);
        }
        // From 40 before each offset to 39 after it, so 16344 to 16423 for the first. The bound on
        // the size matters for shorter replies, as substr() throws when it starts past the end.
        for (std::size_t base :
             {std::size_t{16384}, std::size_t{16400}, ResponseReader::MaxHeadBytes})
            for (std::size_t i = base - 40; i < base + 40 && i <= c.bytes.size(); ++i)
                points.push_back(i);
    }
    for (const std::size_t cut : points) {
        Reading r;
        // The second piece is only offered while the reply is still open.
        if (r.feed(std::string_view(c.bytes).substr(0, cut)))
            r.feed(std::string_view(c.bytes).substr(cut));
        if (c.closeAfter)
            r.finish();
        // Stops at the first cut that differs, as its neighbours would often fail in the same way
        // and bury the message.
        ASSERT_EQ(r.trace(), whole) << "cut at " << cut;
    }

    // Slices of one byte part every CR from its LF and every digit of a length or chunk size from
    // the next, which a single cut does at one place at a time.
    for (const std::size_t slice : {1, 7, 1000}) {
        Reading r;
        for (std::size_t at = 0; at < c.bytes.size(); at += slice) {
            // substr() shortens the last slice to what is left, so the size need not be a multiple
            // of the slice.
            if (!r.feed(std::string_view(c.bytes).substr(at, slice)))
                break;
        }
        if (c.closeAfter)
            r.finish();
        EXPECT_EQ(r.trace(), whole) << "in slices of " << slice;
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, ResponseReaderTest, ::testing::ValuesIn(cases()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ResponseReader, KeepsTheStatusLineAsReceived)
{
    ResponseReader reader;
    const std::string bytes = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    // The reply is left at HeadersDone, without asking for its end: the status line and status
    // must be readable from that step on.
    EXPECT_EQ(reader.feed(bytes).event, ResponseReader::Event::HeadersDone);
    EXPECT_EQ(reader.statusLine(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(reader.status(), 404);
}

// A head that never ends, fed as reads of a connection would bring it: the
// reader fails in the read that carries the byte past the limit, having taken
// in every read before it and nothing after.
TEST(ResponseReader, StopsAHeadThatNeverEnds)
{
    for (const std::size_t slice : {1, 1500, 16384, 262144}) {
        SCOPED_TRACE("reads of " + std::to_string(slice) + " bytes");
        ResponseReader reader;
        std::string stream = "HTTP/1.1 200 OK\r\n";
        std::size_t taken = 0; // bytes of the reads before the failing one
        ResponseReader::Step step;
        // Bounds the loop for a reader that never fails: it then leaves with NeedMore and the
        // assertion below reports it, where an open loop would hang.
        while (taken < 16 * ResponseReader::MaxHeadBytes) {
            // Tops up the stream so that each read is full, however large the slice.
            while (stream.size() < slice)
                stream += FloodLine;
            step = reader.feed(std::string_view(stream).substr(0, slice));
            if (step.event != ResponseReader::Event::NeedMore)
                break;
            // NeedMore has to come with the whole read consumed. The erase below drops a full
            // slice, so bytes left over would vanish from the stream unnoticed.
            ASSERT_EQ(step.consumed, slice);
            taken += slice;
            stream.erase(0, slice);
        }
        ASSERT_EQ(step.event, ResponseReader::Event::Error);
        EXPECT_EQ(reader.errorText(), ResponseReader::HeadTooLarge);
        // The two bounds together place the failure in the one read that crosses the limit. With
        // reads of 1 byte they leave a single value, taken == MaxHeadBytes; with a first read
        // larger than the limit, taken is 0.
        EXPECT_LE(taken, ResponseReader::MaxHeadBytes);
        EXPECT_GT(taken + slice, ResponseReader::MaxHeadBytes);
        // The failure lasts: even the blank line that would end a head brings Error again.
        EXPECT_EQ(reader.feed("\r\n\r\n").event, ResponseReader::Event::Error);
    }
}

// Each reply the reader is reset for is a head of its own: an interim reply
// and the final one may each come close to both limits.
TEST(ResponseReader, CountsEachHeadOnItsOwn)
{
    // Each head stays just inside both limits, while the two together are far past them, so counts
    // that ran on from the first head into the second would fail the test.
    const std::size_t near = ResponseReader::MaxHeadBytes - 100;
    const int fields = ResponseReader::MaxHeadFields - 1;
    const std::string start = "HTTP/1.1 100 Continue\r\n";
    // An interim reply has no framing field, so all its fields are padding; headOf() counts its
    // Content-Length among the same number.
    const std::string interim = start + padLines(near - start.size() - 2, fields) + "\r\n";
    const std::string bytes = interim + headOf(near, fields);
    std::string_view rest = bytes;

    ResponseReader reader;
    auto step = reader.feed(rest);
    ASSERT_EQ(step.event, ResponseReader::Event::HeadersDone) << reader.errorText();
    EXPECT_EQ(reader.status(), 100);
    rest.remove_prefix(step.consumed);
    // A 100 has no body, so the next event is its end. Whatever each step consumed is removed,
    // which leaves the view at the first byte of the final reply.
    step = reader.feed(rest);
    ASSERT_EQ(step.event, ResponseReader::Event::MessageComplete);
    rest.remove_prefix(step.consumed);

    // Has to come between the end of one reply and the first bytes of the next; the counts of
    // bytes and fields start again here.
    reader.reset();
    step = reader.feed(rest);
    ASSERT_EQ(step.event, ResponseReader::Event::HeadersDone) << reader.errorText();
    EXPECT_EQ(reader.status(), 200);
    // The final head was taken in full by a single step, with none of its bytes left over.
    EXPECT_EQ(step.consumed, rest.size());
}

// The first Content-Encoding, kept like the validators but for a value too
// long to keep: its start stands for it, where a validator as long is
// dropped.
TEST(ResponseReader, KeepsTheFirstContentEncoding)
{
    const std::size_t kept = ResponseReader::MaxKeptValue;
    // 52 characters more than are kept: the "x-" and 50 of the fill.
    const std::string longValue = "x-" + line(kept + 50, 'c');
    const struct {
        const char *name;
        // Complete lines with their CR LF, set between the status line and Content-Length; empty
        // adds no line.
        std::string headers;
        std::string contentEncoding;
    } rows[] = {
        {"absent", "", ""},
        {"blanks around it", "Content-Encoding: \t gzip \r\n", "gzip"},
        {"the first of two", "content-encoding: identity\r\nContent-Encoding: gzip\r\n",
         "identity"},
        {"a list as it came", "Content-Encoding: gzip, br\r\n", "gzip, br"},
        {"at the length kept", "Content-Encoding: " + line(kept, 'c') + "\r\n", line(kept, 'c')},
        {"longer than kept",
         "Content-Encoding: " + longValue + "\r\nETag: \"" + longValue + "\"\r\n",
         longValue.substr(0, kept)},
    };
    for (const auto &row : rows) {
        ResponseReader reader;
        const auto step =
            reader.feed("HTTP/1.1 200 OK\r\n" + row.headers + "Content-Length: 0\r\n\r\n");
        ASSERT_EQ(step.event, ResponseReader::Event::HeadersDone) << row.name;
        EXPECT_EQ(reader.resumeHeaders().contentEncoding, row.contentEncoding) << row.name;
        // Empty in every row: the last is the only one with an ETag, and that one is too long to
        // be kept.
        EXPECT_EQ(reader.resumeHeaders().etag, "") << row.name;
    }
}

TEST(ResponseReader, ReadsTheNextReplyAfterReset)
{
    ResponseReader reader;
    const std::string first = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\na";
    std::string_view rest = first;
    // Runs until the bytes are used up, which is before the end is reported: the head and the body
    // byte "a" each take their share, and MessageComplete then comes from a feed of nothing.
    while (!rest.empty()) {
        const auto step = reader.feed(rest);
        rest.remove_prefix(step.consumed);
    }
    EXPECT_EQ(reader.feed({}).event, ResponseReader::Event::MessageComplete);
    reader.reset();
    // The second reply differs in status and reason, so a status line left over from the first
    // would show in the checks below.
    const auto step = reader.feed("HTTP/1.1 302 Found\r\nLocation: /x\r\n\r\n");
    EXPECT_EQ(step.event, ResponseReader::Event::HeadersDone);
    EXPECT_EQ(reader.statusLine(), "HTTP/1.1 302 Found");
}

} // namespace
