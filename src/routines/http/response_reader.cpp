// SPDX-License-Identifier: MIT
#include "routines/http/response_reader.h"
#include "routines/http/ascii.h"

#include <llhttp.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <string>

namespace tzl::http
{

namespace
{

// The value without the blanks around it.
std::string trimmed(std::string_view value)
{
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t'))
        value.remove_suffix(1);
    return std::string(value);
}

// Whether a comma-separated list of connection options (RFC 9110, 7.6.1)
// holds the option, in any letter case.
bool hasOption(std::string_view list, std::string_view option)
{
    while (!list.empty()) {
        const auto comma = list.find(',');
        std::string_view item = list.substr(0, comma);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t'))
            item.remove_suffix(1);
        if (iequals(item, option))
            return true;
        if (comma == std::string_view::npos)
            break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

} // namespace

// The llhttp parser and its callbacks. Every callback that ends a stretch of
// the reply pauses the parser, so that feed() can hand out one event at a
// time and knows the exact byte where each stretch ends.
struct ResponseReader::Parser {
    llhttp_t parser{};

    static ResponseReader &self(llhttp_t *p) { return *static_cast<ResponseReader *>(p->data); }

    static int onHeaderField(llhttp_t *p, const char *at, std::size_t length)
    {
        auto &r = self(p);
        // Only a few short names matter; a longer one needs no keeping.
        if (r.field_.size() + length > 32)
            r.fieldTooLong_ = true;
        else
            r.field_.append(at, length);
        return 0;
    }

    static int onHeaderFieldComplete(llhttp_t *p)
    {
        auto &r = self(p);
        if (++r.headFields_ > MaxHeadFields) {
            r.callbackError_ = HeadTooLarge;
            return HPE_USER;
        }
        r.relevantField_ = !r.fieldTooLong_ && (iequals(r.field_, "connection") ||
                                                iequals(r.field_, "proxy-connection"));
        r.keptField_ = nullptr;
        r.challengeField_ = !r.fieldTooLong_ && iequals(r.field_, "proxy-authenticate") &&
                            r.proxyChallenges_.size() < MaxChallenges;
        if (!r.fieldTooLong_) {
            // The first of each; a value too long for a validator is dropped.
            const std::pair<const char *, std::string *> kept[] = {
                {"etag", &r.resumeHeaders_.etag},
                {"last-modified", &r.resumeHeaders_.lastModified},
                {"content-range", &r.resumeHeaders_.contentRange},
                {"retry-after", &r.resumeHeaders_.retryAfter},
                {"content-encoding", &r.resumeHeaders_.contentEncoding}};
            for (const auto &[name, value] : kept)
                if (iequals(r.field_, name) && value->empty())
                    r.keptField_ = value;
        }
        r.field_.clear();
        r.fieldTooLong_ = false;
        return 0;
    }

    static int onHeaderValue(llhttp_t *p, const char *at, std::size_t length)
    {
        auto &r = self(p);
        if (r.relevantField_ || r.keptField_ != nullptr || r.challengeField_)
            r.value_.append(at, length);
        return 0;
    }

    static int onHeaderValueComplete(llhttp_t *p)
    {
        auto &r = self(p);
        if (r.relevantField_) {
            r.closeOption_ = r.closeOption_ || hasOption(r.value_, "close");
            r.keepAliveOption_ = r.keepAliveOption_ || hasOption(r.value_, "keep-alive");
        }
        if (r.keptField_ == &r.resumeHeaders_.contentEncoding)
            *r.keptField_ = trimmed(r.value_).substr(0, MaxKeptValue);
        else if (r.keptField_ != nullptr && r.value_.size() <= MaxKeptValue)
            *r.keptField_ = trimmed(r.value_);
        if (r.challengeField_)
            r.proxyChallenges_.push_back(trimmed(r.value_));
        r.value_.clear();
        r.challengeField_ = false;
        r.relevantField_ = false;
        r.keptField_ = nullptr;
        return 0;
    }

    static int onHeadersComplete(llhttp_t *p)
    {
        auto &r = self(p);
        r.status_ = p->status_code;
        r.major_ = p->http_major;
        r.minor_ = p->http_minor;
        r.headersDone_ = true;

        const int status = p->status_code;
        if ((status >= 100 && status < 200) || status == 204 || status == 304) {
            // RFC 9112, 6.3: these replies never carry a body, whatever
            // their headers say.
            p->flags &= ~(F_CONTENT_LENGTH | F_CHUNKED | F_TRANSFER_ENCODING);
            p->content_length = 0;
            r.bodyKind_ = BodyKind::None;
        } else if (p->flags & F_CHUNKED) {
            r.bodyKind_ = BodyKind::Chunked;
        } else if (p->flags & F_TRANSFER_ENCODING) {
            // RFC 9112, 6.3, rule 4: a coding other than chunked last.
            r.bodyKind_ = BodyKind::UntilClose;
        } else if (p->flags & F_CONTENT_LENGTH) {
            if (p->content_length >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                // Sizes are signed 64-bit counts; no file gets that large.
                r.callbackError_ = "Invalid reply from the server: Content-Length " +
                                   std::to_string(p->content_length) + " is too large";
                return HPE_USER;
            } else if (p->content_length == 0) {
                r.bodyKind_ = BodyKind::None;
            } else {
                r.bodyKind_ = BodyKind::Length;
                r.contentLength_ = static_cast<std::int64_t>(p->content_length);
            }
        } else {
            r.bodyKind_ = BodyKind::UntilClose;
        }

        // The first chunk-size line starts right after the head.
        r.startStretch(r.bodyKind_ == BodyKind::Chunked, false);
        r.pending_ = Pending::HeadersDone;
        return HPE_PAUSED;
    }

    static int onBody(llhttp_t *p, const char *at, std::size_t length)
    {
        if (length == 0)
            return 0;
        auto &r = self(p);
        r.pending_ = Pending::Body;
        r.pendingBody_ = std::string_view(at, length);
        return HPE_PAUSED;
    }

    static int onChunkHeader(llhttp_t *p)
    {
        auto &r = self(p);
        if (p->content_length >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            r.callbackError_ = "Invalid reply from the server: chunk size " +
                               std::to_string(p->content_length) + " is too large";
            return HPE_USER;
        }
        r.chunkSize_ = static_cast<std::int64_t>(p->content_length);
        if (r.chunkSize_ == 0) {
            // The last chunk: the trailer section follows, a head of its own.
            r.startStretch(true, true);
            r.pending_ = Pending::Internal;
        } else {
            r.startStretch(false, false);
            r.pending_ = Pending::ChunkBegin;
        }
        return HPE_PAUSED;
    }

    static int onChunkComplete(llhttp_t *p)
    {
        auto &r = self(p);
        if (r.chunkSize_ == 0)
            return 0; // the end of the trailer section; the message ends next
        r.startStretch(true, false);
        r.pending_ = Pending::ChunkEnd;
        return HPE_PAUSED;
    }

    static int onMessageComplete(llhttp_t *p)
    {
        auto &r = self(p);
        // RFC 9112, 9.3: HTTP/1.1 persists unless told "close"; HTTP/1.0
        // only when the reply announces "keep-alive".
        const bool v11 = r.major_ > 1 || (r.major_ == 1 && r.minor_ >= 1);
        const bool persists = v11 ? !r.closeOption_ : r.keepAliveOption_ && !r.closeOption_;
        r.keepAlive_ = persists && r.bodyKind_ != BodyKind::UntilClose;
        r.startStretch(false, false);
        r.done_ = true;
        r.pending_ = Pending::MessageComplete;
        return HPE_PAUSED;
    }

    static const llhttp_settings_t &settings()
    {
        static const llhttp_settings_t s = [] {
            llhttp_settings_t v;
            llhttp_settings_init(&v);
            v.on_header_field = onHeaderField;
            v.on_header_field_complete = onHeaderFieldComplete;
            v.on_header_value = onHeaderValue;
            v.on_header_value_complete = onHeaderValueComplete;
            v.on_headers_complete = onHeadersComplete;
            v.on_body = onBody;
            v.on_chunk_header = onChunkHeader;
            v.on_chunk_complete = onChunkComplete;
            v.on_message_complete = onMessageComplete;
            return v;
        }();
        return s;
    }
};

ResponseReader::ResponseReader() : parser_(std::make_unique<Parser>())
{
    reset();
}

ResponseReader::~ResponseReader() = default;

void ResponseReader::reset()
{
    llhttp_init(&parser_->parser, HTTP_RESPONSE, &Parser::settings());
    parser_->parser.data = this;
    pending_ = Pending::None;
    pendingBody_ = {};
    paused_ = false;
    started_ = false;
    headersDone_ = false;
    done_ = false;
    failed_ = false;
    closedEarly_ = false;
    errorText_.clear();
    counting_ = true;
    inHead_ = true;
    headBytes_ = 0;
    headFields_ = 0;
    stretchStarts_ = false;
    nextCounting_ = false;
    nextInHead_ = false;
    lineLength_ = 0;
    capturingStatusLine_ = true;
    statusLine_.clear();
    status_ = 0;
    major_ = 0;
    minor_ = 0;
    bodyKind_ = BodyKind::None;
    contentLength_ = -1;
    callbackError_.clear();
    chunkSize_ = 0;
    keepAlive_ = false;
    field_.clear();
    fieldTooLong_ = false;
    relevantField_ = false;
    closeOption_ = false;
    keepAliveOption_ = false;
    value_.clear();
    keptField_ = nullptr;
    resumeHeaders_ = {};
    challengeField_ = false;
    proxyChallenges_.clear();
}

ResponseReader::Step ResponseReader::fail(std::string text)
{
    failed_ = true;
    errorText_ = std::move(text);
    return {Event::Error, 0, {}};
}

bool ResponseReader::scanLines(const char *p, std::size_t n)
{
    while (n > 0) {
        const auto *lf = static_cast<const char *>(std::memchr(p, '\n', n));
        const std::size_t segment = lf ? static_cast<std::size_t>(lf - p) : n;
        lineLength_ += segment;
        if (lineLength_ > MaxLineLength)
            return false;
        if (capturingStatusLine_)
            statusLine_.append(p, segment);
        if (!lf)
            break;
        if (capturingStatusLine_) {
            capturingStatusLine_ = false;
            if (!statusLine_.empty() && statusLine_.back() == '\r')
                statusLine_.pop_back();
        }
        lineLength_ = 0;
        p = lf + 1;
        n -= segment + 1;
    }
    return true;
}

ResponseReader::Step ResponseReader::executeOnce(std::string_view data)
{
    if (paused_) {
        llhttp_resume(&parser_->parser);
        paused_ = false;
    }
    pending_ = Pending::None;
    const bool counting = counting_;
    stretchStarts_ = false;
    // After a pause the parser may have steps left that need no input (the
    // end of a reply without a body), so it also runs on no bytes at all.
    static const char nothing = 0;
    const char *begin = data.empty() ? &nothing : data.data();
    // Within a head the parser gets no more than the byte past its limit: a
    // head that never ends is not read on.
    std::size_t size = data.size();
    if (inHead_)
        size = std::min(size, MaxHeadBytes - headBytes_ + 1);
    const llhttp_errno_t err = llhttp_execute(&parser_->parser, begin, size);

    std::size_t consumed = size;
    if (err != HPE_OK) {
        const char *pos = llhttp_get_error_pos(&parser_->parser);
        if (pos >= begin && pos <= begin + size)
            consumed = static_cast<std::size_t>(pos - begin);
    }
    // The stretch just parsed lies wholly on one side of the last pause, so
    // the line and head accounting in force before it applies to all of it.
    if (counting && !scanLines(begin, consumed))
        return fail("Reply line longer than " + std::to_string(MaxLineLength) + " characters");
    if (inHead_) {
        headBytes_ += consumed;
        if (headBytes_ > MaxHeadBytes)
            return fail(std::string(HeadTooLarge));
    }
    if (stretchStarts_) {
        stretchStarts_ = false;
        counting_ = nextCounting_;
        lineLength_ = 0;
        inHead_ = nextInHead_;
        headBytes_ = 0;
        headFields_ = 0;
    }

    switch (err) {
    case HPE_OK:
        return {Event::NeedMore, consumed, {}};
    case HPE_PAUSED:
        paused_ = true;
        break;
    case HPE_PAUSED_UPGRADE:
        // A 101 reply: whatever follows is another protocol, so this reply
        // is all there is and the connection cannot be reused.
        done_ = true;
        keepAlive_ = false;
        return {Event::MessageComplete, consumed, {}};
    default:
        if (!callbackError_.empty())
            return fail(callbackError_);
        return fail(std::string("Invalid reply from the server: ") +
                    llhttp_get_error_reason(&parser_->parser));
    }

    switch (pending_) {
    case Pending::HeadersDone:
        return {Event::HeadersDone, consumed, {}};
    case Pending::Body:
        return {Event::Body, consumed, pendingBody_};
    case Pending::ChunkBegin:
        return {Event::ChunkBegin, consumed, {}};
    case Pending::ChunkEnd:
        return {Event::ChunkEnd, consumed, {}};
    case Pending::MessageComplete:
        return {Event::MessageComplete, consumed, {}};
    case Pending::Internal:
    case Pending::None:
        break;
    }
    return {Event::NeedMore, consumed, {}};
}

ResponseReader::Step ResponseReader::feed(std::string_view data)
{
    if (failed_)
        return {Event::Error, 0, {}};
    if (done_)
        return {Event::MessageComplete, 0, {}};
    if (data.empty() && !paused_)
        return {Event::NeedMore, 0, {}};
    if (!data.empty())
        started_ = true;

    std::size_t total = 0;
    for (;;) {
        Step step = executeOnce(data.substr(total));
        total += step.consumed;
        step.consumed = total;
        if (step.event != Event::NeedMore)
            return step;
        // An internal pause only moved the line accounting on: go on with
        // the bytes left, or let the parser run its steps that need none.
        if (total == data.size() && !paused_)
            return step;
    }
}

ResponseReader::Step ResponseReader::finish()
{
    if (failed_)
        return {Event::Error, 0, {}};
    if (done_)
        return {Event::MessageComplete, 0, {}};
    if (!started_)
        return fail("Connection closed without a reply");
    if (headersDone_ && bodyKind_ == BodyKind::UntilClose) {
        done_ = true;
        keepAlive_ = false;
        return {Event::MessageComplete, 0, {}};
    }
    closedEarly_ = true;
    if (!headersDone_)
        return fail("Connection closed before the reply's headers were complete");
    return fail("Connection closed before the reply was complete");
}

} // namespace tzl::http
