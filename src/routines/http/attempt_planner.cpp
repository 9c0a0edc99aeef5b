// SPDX-License-Identifier: MIT
#include "routines/http/attempt_planner.h"

#include "routines/http/ascii.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace tzl::http
{

namespace
{

bool printable(const std::string &value)
{
    return !value.empty() &&
           std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
}

// A strong entity tag names one version of the file byte for byte; a weak
// one ("W/...") only one that means the same.
bool isStrongEtag(const std::string &etag)
{
    return printable(etag) && etag.size() >= 2 && etag.front() == '"' && etag.back() == '"';
}

// Retry-After in seconds (its date form is not used); -1: none.
std::int64_t retryAfterSeconds(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return -1;
    std::int64_t seconds = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        seconds = seconds * 10 + (c - '0');
    }
    return seconds;
}

bool isRetriedStatus(int status)
{
    return status == 408 || status == 429 || (status >= 500 && status <= 599);
}

std::string attemptsText(int attempts)
{
    return " (" + std::to_string(attempts) + " attempts)";
}

} // namespace

bool parseContentRange(std::string_view text, std::int64_t &first, std::int64_t &last,
                       std::int64_t &total)
{
    constexpr std::string_view unit = "bytes ";
    if (text.size() < unit.size() || !iequals(text.substr(0, unit.size()), unit))
        return false;
    text.remove_prefix(unit.size());
    const auto number = [&text](std::int64_t &value, char stop) {
        value = 0;
        std::size_t digits = 0;
        while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
            if (value > (std::numeric_limits<std::int64_t>::max() - 9) / 10)
                return false;
            value = value * 10 + (text.front() - '0');
            text.remove_prefix(1);
            ++digits;
        }
        if (digits == 0)
            return false;
        if (stop == '\0')
            return text.empty();
        if (text.empty() || text.front() != stop)
            return false;
        text.remove_prefix(1);
        return true;
    };
    if (!number(first, '-') || !number(last, '/') || last < first)
        return false;
    if (text == "*") {
        total = -1;
        return true;
    }
    return number(total, '\0') && last < total;
}

AttemptPlanner::AttemptPlanner(RetryPolicy policy, std::function<double()> random)
    : policy_(std::move(policy)), random_(std::move(random))
{
    policy_.attempts = std::max(1, policy_.attempts);
}

// Why a 206 is not the rest of the file in hand; empty when it is.
std::string AttemptPlanner::mismatchIn(const ReplyHead &head) const
{
    const std::int64_t from = request_.rangeFrom;
    std::int64_t first = -1, last = -1, total = -1;
    const bool parsed = parseContentRange(head.contentRange, first, last, total);
    const std::string asked = "the bytes from " + std::to_string(from) +
                              (total_ > 0 ? " to " + std::to_string(total_ - 1) : std::string()) +
                              " were asked for";
    const std::string named =
        head.contentRange.empty() ? std::string("no range") : "\"" + head.contentRange + "\"";
    // It starts at the byte asked for and ends at the end of the file: its
    // known total, or, where the whole reply named none, the total it names.
    const bool spans = parsed && first == from && total >= 0 &&
                       (total_ >= 0 ? total == total_ : true) && last == total - 1;
    if (!spans)
        return "The server sent " + named + " where " + asked;
    if (head.contentLength >= 0 && head.contentLength != last - first + 1)
        return "The server sent " + std::to_string(head.contentLength) + " bytes for " + named;
    if (!strongEtag_.empty() && head.etag != strongEtag_)
        return "The server sent the rest of another version of the file (ETag " +
               (head.etag.empty() ? std::string("none") : head.etag) + ", not " + strongEtag_ + ")";
    if (!lastModified_.empty() && !head.lastModified.empty() && head.lastModified != lastModified_)
        return "The server sent the rest of another version of the file (Last-Modified " +
               head.lastModified + ", not " + lastModified_ + ")";
    return {};
}

BodyPlan AttemptPlanner::headArrived(const ReplyHead &head)
{
    head_ = head;
    refusal_.clear();
    mismatch_ = false;
    BodyPlan plan;
    const bool success = head.status >= 200 && head.status <= 299;
    if (!success) {
        plan.take = BodyPlan::Take::Discard;
    } else if (!policy_.fileReply) {
        plan.take = BodyPlan::Take::FromStart;
        plan.total = head.contentLength;
    } else if (!head.contentEncoding.empty() && !iequals(head.contentEncoding, "identity")) {
        // Never asked for: a compressed body is not the file.
        plan.take = BodyPlan::Take::Refuse;
        refusal_ = "The server sent the file in the content coding \"" + head.contentEncoding +
                   "\", which was not asked for";
    } else if (head.status == 200) {
        // The whole file, from its first byte: it names the version in hand
        // from now on.
        plan.take = BodyPlan::Take::FromStart;
        plan.total = head.contentLength;
        total_ = head.contentLength;
        strongEtag_ = isStrongEtag(head.etag) ? head.etag : std::string();
        lastModified_ = printable(head.lastModified) ? head.lastModified : std::string();
    } else if (head.status == 206 && request_.rangeFrom >= 0) {
        const std::string mismatch = mismatchIn(head);
        if (!mismatch.empty()) {
            plan.take = BodyPlan::Take::Refuse;
            refusal_ = mismatch;
            mismatch_ = true;
        } else {
            std::int64_t first = 0, last = 0, total = 0;
            parseContentRange(head.contentRange, first, last, total);
            total_ = total;
            plan.take = BodyPlan::Take::Continuing;
            plan.total = total;
        }
    } else {
        // No content, a reset form, a part nobody asked for: not the file.
        plan.take = BodyPlan::Take::Refuse;
        refusal_ = head.statusLine;
    }
    plan_ = plan;
    return plan;
}

AttemptStep AttemptPlanner::fail(std::string text, HttpError::Kind kind, int status,
                                 HttpError::Cause cause) const
{
    AttemptStep step;
    step.kind = AttemptStep::Kind::Fail;
    step.reason = text;
    step.attempts = attempt_;
    if (attempt_ > 1)
        text += attemptsText(attempt_);
    step.failure = std::move(text);
    step.failureKind = kind;
    step.status = status;
    step.cause = cause;
    return step;
}

AttemptStep AttemptPlanner::retry(std::string reason, int status, std::int64_t have, bool fromStart)
{
    const HttpError::Kind kind = status != 0 ? HttpError::Kind::Status : HttpError::Kind::Broken;
    if (attempt_ >= policy_.attempts)
        return fail(std::move(reason), kind, status);
    std::chrono::milliseconds wait{0};
    bool retryAfter = false;
    if (!policy_.waits.empty())
        wait = policy_.waits[std::min<std::size_t>(static_cast<std::size_t>(attempt_ - 1),
                                                   policy_.waits.size() - 1)];
    if (status != 0 && head_) {
        const std::int64_t seconds = retryAfterSeconds(head_->retryAfter);
        if (seconds >= 0) {
            if (std::chrono::seconds(seconds) > policy_.longestRetryAfter)
                return fail(std::move(reason), kind, status);
            wait = std::chrono::seconds(seconds);
            retryAfter = true;
        }
    }
    // The rest is asked for only where a strong validator names the bytes
    // in hand; a length alone may belong to another version of the file.
    AttemptRequest next;
    const std::string &validator = !strongEtag_.empty() ? strongEtag_ : lastModified_;
    if (policy_.resume && !fromStart && have > 0 && !validator.empty() &&
        (total_ < 0 || have < total_)) {
        next.rangeFrom = have;
        next.ifRange = validator;
    }
    const double drawn = policy_.jitter > 0 && random_ ? std::clamp(random_(), 0.0, 1.0) : 0.0;
    AttemptStep step;
    step.kind = AttemptStep::Kind::Retry;
    step.notice.attempt = attempt_ + 1;
    step.notice.attempts = policy_.attempts;
    step.notice.wait = wait;
    step.notice.retryAfter = retryAfter;
    step.notice.pause = std::chrono::milliseconds(
        std::llround(static_cast<double>(wait.count()) * (1.0 + policy_.jitter * drawn)));
    step.notice.reason = std::move(reason);
    step.notice.status = status;
    step.notice.fromStart = have > 0 && next.rangeFrom < 0;
    ++attempt_;
    request_ = next;
    head_.reset();
    plan_.reset();
    return step;
}

// A reply that does not fit the bytes in hand: the download starts over
// from the first byte, once; a second one ends it.
AttemptStep AttemptPlanner::startOver(const std::string &reason, std::int64_t have)
{
    if (startedOver_)
        return fail(reason, HttpError::Kind::Other, 0, HttpError::Cause::Mismatch);
    startedOver_ = true;
    return retry(reason, 0, have, true);
}

AttemptStep AttemptPlanner::attemptEnded(AttemptEnding ending, const std::string &failure,
                                         std::int64_t have, int status)
{
    if (!refusal_.empty()) {
        if (mismatch_)
            return startOver(refusal_, have);
        return fail(refusal_, HttpError::Kind::Status, head_ ? head_->status : 0);
    }
    switch (ending) {
    case AttemptEnding::Read:
        break;
    case AttemptEnding::Cut:
        return retry(failure, 0, have, false);
    case AttemptEnding::Invalid:
        return fail(failure, HttpError::Kind::Other);
    case AttemptEnding::Refused:
        return fail(failure, HttpError::Kind::Refused);
    case AttemptEnding::Overrun:
        return startOver(failure, have);
    case AttemptEnding::Status:
        // A proxy that could not reach the site, or was busy, may reach it
        // a moment later.
        if (status == 502 || status == 503 || status == 504)
            return retry(failure, status, have, false);
        return fail(failure, HttpError::Kind::Status, status);
    }
    if (!head_)
        return fail("Invalid reply from the server", HttpError::Kind::Other);
    const ReplyHead &head = *head_;
    if (plan_ && plan_->take == BodyPlan::Take::Discard) {
        const int status = head.status;
        // The rest asked for lies past the end of the file as it is now:
        // another version, whose bytes cannot go on from ours.
        if (status == 416 && request_.rangeFrom >= 0)
            return startOver(head.statusLine, have);
        if (policy_.retryStatus && isRetriedStatus(status))
            return retry(head.statusLine, status, have, false);
        return fail(head.statusLine, HttpError::Kind::Status, status);
    }
    // A body read to its end is the whole file only when the count in hand
    // reaches the total the file was announced with.
    if (plan_ && plan_->total >= 0 && have < plan_->total)
        return retry("Connection closed after " + std::to_string(have) + " of " +
                         std::to_string(plan_->total) + " bytes",
                     0, have, false);
    AttemptStep done;
    done.kind = AttemptStep::Kind::Done;
    return done;
}

} // namespace tzl::http
