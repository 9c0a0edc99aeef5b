// SPDX-License-Identifier: MIT
// Decides every attempt of a GET, without any I/O: what the next request
// asks for, whether the body of a reply is the file (from its first byte, or
// going on where the last attempt broke off), and, once an attempt has
// ended, whether the download is done, has failed, or is tried again after
// a wait. The client tells it what each attempt saw.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "routines/http/http_error.h"

namespace tzl::http
{

// How often a GET is tried, and how long the client waits in between.
struct RetryPolicy {
    // Attempts in all, the first one included: 1 tries once.
    int attempts = 1;
    // The waits before the second, third, ... attempt; the last one repeats.
    std::vector<std::chrono::milliseconds> waits{std::chrono::seconds(1)};
    // A server's Retry-After up to this long replaces the wait; a longer
    // one ends the download.
    std::chrono::milliseconds longestRetryAfter{std::chrono::seconds(60)};
    // Whether a 408, 429 or 5xx reply is tried again; false: a reply of any
    // status ends the request at once, and only the connection's failures
    // are tried again.
    bool retryStatus = true;
    // Whether a body that broke off may be asked for from where it broke
    // off (only ever with a strong validator); false: every attempt starts
    // from the first byte.
    bool resume = true;
    // Whether the body is a file: only a 200, or a 206 to a request for the
    // rest, is taken, and nothing in a content coding. false: any 2xx reply
    // is the answer.
    bool fileReply = true;
    // Each wait is lengthened by up to this share of it, so that clients
    // cut off together do not all come back together.
    double jitter = 0.1;
};

// What the client tells while it waits before another attempt.
struct RetryNotice {
    int attempt = 0;  // the attempt that comes next, from 2
    int attempts = 0; // of how many
    // The wait asked for, whole seconds as the policy or Retry-After say.
    std::chrono::milliseconds wait{0};
    // Whether the wait is the one the server's Retry-After asked for.
    bool retryAfter = false;
    // What is really waited: the wait with its jitter.
    std::chrono::milliseconds pause{0};
    std::string reason; // the failure of the last attempt
    // The status of the reply that is tried again; 0: the connection failed
    // or the reply did not fit.
    int status = 0;
    // Whether the next attempt starts from the first byte although bytes
    // are in hand.
    bool fromStart = false;
};

// What the head of a reply says, as far as the attempts are concerned.
struct ReplyHead {
    int status = 0;
    std::string statusLine;
    // The length the reply announces; -1: none (chunks, until the close).
    std::int64_t contentLength = -1;
    std::string etag;
    std::string lastModified;
    std::string contentRange;
    std::string retryAfter;
    std::string contentEncoding;
};

// What one request asks for.
struct AttemptRequest {
    // Range: bytes=rangeFrom- ; -1: the whole file.
    std::int64_t rangeFrom = -1;
    // If-Range with a range: the validator of the bytes in hand.
    std::string ifRange;
};

// What to do with the body of a reply, decided at its head.
struct BodyPlan {
    enum class Take {
        FromStart,  // the file from its first byte: what is in hand goes
        Continuing, // the rest of the file, after the bytes in hand
        Discard,    // a reply outside 2xx: read off, kept nowhere
        Refuse,     // not the file: the connection is closed, the body unread
    };
    Take take = Take::FromStart;
    // The body's total bytes as the file's count reaches them; -1: unknown.
    // The count never goes past it.
    std::int64_t total = -1;
};

// How an attempt ended, as the connection saw it.
enum class AttemptEnding {
    Read,    // the reply was read to its end (or refused at its head)
    Cut,     // the connection could not be made, broke, closed short or went silent
    Refused, // TLS refused the peer
    Invalid, // a reply that makes no sense, a name that does not resolve
    Overrun, // the body went on past the total of the file
    Status,  // a proxy refused the tunnel with a status: the one given
};

// The next step after an attempt.
struct AttemptStep {
    enum class Kind {
        Done,  // the whole file is in hand
        Fail,  // the download has failed: see failure
        Retry, // try again after notice.pause, asking for request
    };
    Kind kind = Kind::Done;
    // Fail: the text, what failed, and the status of a reply that failed;
    // the text names the attempts when there were more than one, reason is
    // the last attempt's alone.
    std::string failure;
    HttpError::Kind failureKind = HttpError::Kind::Other;
    int status = 0;
    std::string reason;
    int attempts = 1;
    // Mismatch when the replies did not fit the file after the start over.
    HttpError::Cause cause = HttpError::Cause::Unstated;
    RetryNotice notice;
};

class AttemptPlanner
{
public:
    // random returns a number in [0, 1): the share of the jitter drawn.
    AttemptPlanner(RetryPolicy policy, std::function<double()> random);

    // The request of the attempt under way.
    const AttemptRequest &request() const { return request_; }
    int attempt() const { return attempt_; }

    // The head of the final reply of this attempt.
    BodyPlan headArrived(const ReplyHead &head);

    // The attempt has ended; have: the bytes of the file in hand; status:
    // with AttemptEnding::Status, the proxy's.
    AttemptStep attemptEnded(AttemptEnding ending, const std::string &failure, std::int64_t have,
                             int status = 0);

private:
    AttemptStep retry(std::string reason, int status, std::int64_t have, bool startOver);
    AttemptStep startOver(const std::string &reason, std::int64_t have);
    AttemptStep fail(std::string text, HttpError::Kind kind, int status = 0,
                     HttpError::Cause cause = HttpError::Cause::Unstated) const;
    std::string mismatchIn(const ReplyHead &head) const;

    RetryPolicy policy_;
    std::function<double()> random_;
    int attempt_ = 1;
    AttemptRequest request_;

    // The file as its whole reply named it.
    std::int64_t total_ = -1;
    std::string strongEtag_;
    std::string lastModified_;
    // The one start over a download has for a reply that does not fit.
    bool startedOver_ = false;

    // This attempt's head and what was decided at it.
    std::optional<ReplyHead> head_;
    std::optional<BodyPlan> plan_;
    std::string refusal_;
    bool mismatch_ = false;
};

// "bytes FIRST-LAST/TOTAL" (RFC 9110, 14.4); TOTAL may be "*" (-1).
bool parseContentRange(std::string_view text, std::int64_t &first, std::int64_t &last,
                       std::int64_t &total);

} // namespace tzl::http
