// SPDX-License-Identifier: MIT
// An HTTP/1.x response reader that does no I/O: the caller feeds it the bytes
// as they arrive and gets back one event at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tzl::http
{

class ResponseReader
{
public:
    // The longest status line, header line or chunk-size line accepted, its
    // carriage return counted (the line feed is not).
    static constexpr std::size_t MaxLineLength = 16384;
    // The largest reply head accepted: its status line and header lines,
    // each with its CR LF, and the blank line that ends it. A head that
    // grows past it, or past MaxHeadFields fields, fails the reply with the
    // text HeadTooLarge; the reader parses no further than the byte past the
    // limit. The trailer section of a chunked body is a head too, held to
    // the same limits and counted on its own. Interim 1xx replies are heads
    // of their own: the caller resets the reader for each.
    static constexpr std::size_t MaxHeadBytes = 65536;
    // The most header fields in one head (or one trailer section).
    static constexpr int MaxHeadFields = 100;
    static constexpr std::string_view HeadTooLarge = "The server's reply head is too large.";

    enum class Event {
        NeedMore,        // everything fed was consumed; feed more
        HeadersDone,     // status line and headers read; see status(), bodyKind()
        Body,            // body bytes in Step::body (points into the fed bytes)
        ChunkBegin,      // a chunk of chunkSize() bytes begins (never for the last, empty one)
        ChunkEnd,        // the chunk's data and its CR LF have been read
        MessageComplete, // the whole reply has been read; see keepAlive()
        Error,           // see errorText(); every later feed reports it again
    };
    enum class BodyKind {
        None,       // no body (status 1xx, 204, 304, or a length of 0)
        Length,     // contentLength() bytes
        Chunked,    // RFC 9112, 7.1 chunked transfer coding
        UntilClose, // read until the peer closes the connection
    };
    struct Step {
        Event event = Event::NeedMore;
        std::size_t consumed = 0; // bytes of the fed data used up by this step
        std::string_view body;    // Event::Body only
    };

    ResponseReader();
    ~ResponseReader();
    ResponseReader(const ResponseReader &) = delete;
    ResponseReader &operator=(const ResponseReader &) = delete;

    // Consumes a prefix of data and reports at most one event. Call again
    // with the rest until it is used up; an event that needs no bytes (after
    // a pause) may come with consumed == 0.
    Step feed(std::string_view data);
    // The peer has closed the connection: completes a body read until the
    // close, and is an error anywhere else.
    Step finish();
    // Ready for the next reply on the same connection.
    void reset();

    bool headersDone() const { return headersDone_; }

    // Valid from HeadersDone on.
    int status() const { return status_; }
    // The status line as received, without its CR LF.
    const std::string &statusLine() const { return statusLine_; }
    BodyKind bodyKind() const { return bodyKind_; }
    // The announced length of a Length body, up to 2^63 - 1 (a larger one
    // fails the reply); -1 for every other kind.
    std::int64_t contentLength() const { return contentLength_; }
    // Valid from ChunkBegin on.
    std::int64_t chunkSize() const { return chunkSize_; }
    // Valid from MessageComplete on: whether the connection may carry the next
    // request.
    bool keepAlive() const { return keepAlive_; }
    const std::string &errorText() const { return errorText_; }
    // True when the error is the peer's close before the reply was complete.
    bool closedEarly() const { return closedEarly_; }

    // The headers a retry of a broken download needs, and the coding of the
    // body, valid from HeadersDone on: the first of each, white space around
    // it dropped; empty when absent or longer than MaxKeptValue. The one
    // exception is contentEncoding: a longer value keeps its first
    // MaxKeptValue characters, so that a coding too long to keep never
    // passes for no coding at all.
    struct ResumeHeaders {
        std::string etag;
        std::string lastModified;
        std::string contentRange;
        std::string retryAfter;
        std::string contentEncoding;
    };
    static constexpr std::size_t MaxKeptValue = 256;
    const ResumeHeaders &resumeHeaders() const { return resumeHeaders_; }

    // The values of the Proxy-Authenticate headers, valid from HeadersDone
    // on: the first MaxChallenges of them, each up to the longest line.
    static constexpr std::size_t MaxChallenges = 16;
    const std::vector<std::string> &proxyChallenges() const { return proxyChallenges_; }

private:
    struct Parser;
    friend struct Parser;

    Step executeOnce(std::string_view data);
    bool scanLines(const char *p, std::size_t n);
    Step fail(std::string text);

    std::unique_ptr<Parser> parser_;

    // Set by the parser callbacks while they pause the parser.
    enum class Pending { None, Internal, HeadersDone, Body, ChunkBegin, ChunkEnd, MessageComplete };
    Pending pending_ = Pending::None;
    std::string_view pendingBody_;
    bool paused_ = false;

    bool started_ = false;
    bool headersDone_ = false;
    bool done_ = false;
    bool failed_ = false;
    bool closedEarly_ = false;
    std::string errorText_;
    // Why a parser callback refused the reply, when one did.
    std::string callbackError_;

    // Line-length accounting: on while a status, header, chunk-size or
    // trailer line may be in progress.
    bool counting_ = true;
    std::size_t lineLength_ = 0;
    // Head accounting: on while a reply head or a trailer section is read,
    // with the bytes and the fields of it read so far.
    bool inHead_ = true;
    std::size_t headBytes_ = 0;
    int headFields_ = 0;
    // A callback marks where the next stretch starts (always where it pauses
    // the parser); the accounting switches once the bytes before are scanned.
    bool stretchStarts_ = false;
    bool nextCounting_ = false;
    bool nextInHead_ = false;
    void startStretch(bool counting, bool head)
    {
        stretchStarts_ = true;
        nextCounting_ = counting;
        nextInHead_ = head;
    }
    bool capturingStatusLine_ = true;

    std::string statusLine_;
    int status_ = 0;
    int major_ = 0;
    int minor_ = 0;
    BodyKind bodyKind_ = BodyKind::None;
    std::int64_t contentLength_ = -1;
    std::int64_t chunkSize_ = 0;
    bool keepAlive_ = false;

    std::string field_;
    bool fieldTooLong_ = false;
    // Connection options: the Connection and Proxy-Connection header values,
    // each looked at as it completes.
    bool relevantField_ = false;
    bool closeOption_ = false;
    bool keepAliveOption_ = false;
    std::string value_;
    // Where the value of the header being read is kept, if it is.
    std::string *keptField_ = nullptr;
    bool challengeField_ = false;
    std::vector<std::string> proxyChallenges_;
    ResumeHeaders resumeHeaders_;
};

} // namespace tzl::http
