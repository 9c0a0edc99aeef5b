// SPDX-License-Identifier: MIT
#include "routines/http/request_log.h"

#include <chrono>
#include <string>
#include <utility>

namespace tzl::http
{

namespace
{

// A status line is the server's text: a long one is cut, so that one reply
// cannot flood the log.
constexpr std::size_t LongestStatusLine = 200;

// "host:port", an IPv6 literal in brackets (a host typed with its scheme
// shows as typed). Whatever stands before an '@' goes: a proxy written as
// "user:password@host" on the Proxy page never shows its credentials.
std::string hostAndPort(std::string_view host, std::int32_t port)
{
    // The last '@' counts, so a password that itself holds an '@' is cut off whole.
    const std::size_t at = host.rfind('@');
    if (at != std::string_view::npos)
        host.remove_prefix(at + 1);
    std::string text;
    const bool bracket = host.find(':') != std::string_view::npos &&
                         host.find('/') == std::string_view::npos && host.front() != '[';
    if (bracket)
        text += '[';
    text += host;
    if (bracket)
        text += ']';
    text += ':';
    text += std::to_string(port);
    return text;
}

// Tells only the two proxies apart. A direct route would be named as the Proxy page's, so callers
// ask only when a proxy is in use.
const char *proxyName(const Route &route)
{
    return route.via == Route::Via::SystemProxy ? "the system's proxy" : "the Proxy page's proxy";
}

// Milliseconds as seconds: "4 s", "0.5 s", "1.25 s".
std::string secondsText(std::chrono::milliseconds wait)
{
    const auto ms = wait.count();
    std::string text = std::to_string(ms / 1000);
    if (const auto rest = ms % 1000; rest != 0) {
        // Adding 1000 keeps the leading zeros of the fraction: for 1050 ms, rest is 50, 1050
        // becomes "050" and then "05", and the result is "1.05 s". The loop below must stop,
        // because rest is not zero and so has a digit other than '0'.
        std::string fraction = std::to_string(1000 + rest).substr(1);
        while (fraction.back() == '0')
            fraction.pop_back();
        text += '.' + fraction;
    }
    return text + " s";
}

} // namespace

// Every line of this class passes through here. log_ is used without a test, so each public method
// checks it first. The text is taken by value because it is changed in place.
void RequestLog::write(std::string text) const
{
    // One event, one line: a server's or a system's text with a line end
    // or another control character in it cannot start a line of its own.
    for (char &c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = ' ';
    log_->write(text);
}

// Names the host the connection is made to: the site's own on a direct route, else the proxy's.
// The address's host is left out on a proxy route; the request line that follows from get() or
// connect() tells it.
void RequestLog::route(const Route &route, const Url &url) const
{
    if (!log_)
        return;
    std::string text = "route: ";
    switch (route.via) {
    case Route::Via::Site:
        text += "direct to " + hostAndPort(url.host, url.port) +
                " (no proxy on the Proxy page, the system names none)";
        break;
    case Route::Via::ProxyPage:
    case Route::Via::SystemProxy:
        text += proxyName(route);
        text += ' ' + hostAndPort(route.host, route.port);
        // A secure address cannot be handed to the proxy as a plain GET, so the line announces the
        // CONNECT that comes first.
        if (url.secure())
            text += ", https in a CONNECT tunnel";
        break;
    }
    write(std::move(text));
}

// Called by get() and connect() after they have checked log_. The condition mirrors the one by
// which the request writer sends Basic: a sign-on step in proxyAuthorization takes its place, and
// then this line would be untrue.
void RequestLog::upFront(const Route &route, const RequestOptions &options) const
{
    if (options.viaProxy && options.basicAuthentication && options.proxyAuthorization.empty())
        write(std::string("sign-on: Basic credentials sent up front to ") + proxyName(route));
}

void RequestLog::get(std::string_view address, const Route &route,
                     const RequestOptions &options) const
{
    if (!log_)
        return;
    std::string text = "request: GET " + support::addressForLog(address);
    // options.viaProxy tells whether this very request is addressed to the proxy, route.viaProxy()
    // whether a proxy lies on the way. Only the second being true means that the GET travels
    // inside a tunnel.
    text += options.viaProxy   ? " to the proxy"
            : route.viaProxy() ? " to the site in the proxy's tunnel"
                               : " to the site";
    // Zero counts as a range too, as it does in writeGetRequest; only a negative value means that
    // none is asked for.
    if (options.rangeFrom >= 0)
        text += ", the bytes from " + std::to_string(options.rangeFrom) + " on";
    write(std::move(text));
    upFront(route, options);
}

// Only host and port are logged, as the proxy is told no more of the address than that.
void RequestLog::connect(const Url &url, const Route &route, const RequestOptions &options) const
{
    if (!log_)
        return;
    write("request: CONNECT " + hostAndPort(url.host, url.port) + " to the proxy");
    upFront(route, options);
}

void RequestLog::resending() const
{
    if (log_)
        write("request: the kept-alive connection closed unanswered; sending again on a "
              "new one");
}

// Reads what the reader gathered from the head, so it must be called after the headers are done
// and before the reader is reset.
void RequestLog::reply(const ResponseReader &reader, bool tunnel) const
{
    if (!log_)
        return;
    std::string text = "reply: ";
    const std::string &statusLine = reader.statusLine();
    // The limit applies to the server's text alone: a status line of 250 characters shows its
    // first 200 and then "...".
    if (statusLine.size() > LongestStatusLine)
        text += statusLine.substr(0, LongestStatusLine) + "...";
    else
        text += statusLine;
    // For a CONNECT the status line is enough; the framing headers say nothing about the file.
    if (!tunnel) {
        switch (reader.bodyKind()) {
        case ResponseReader::BodyKind::None:
            text += "; no body";
            break;
        case ResponseReader::BodyKind::Length:
            text += "; Content-Length " + std::to_string(reader.contentLength());
            break;
        case ResponseReader::BodyKind::Chunked:
            text += "; in chunks, no length";
            break;
        case ResponseReader::BodyKind::UntilClose:
            text += "; no length, read until the server closes";
            break;
        }
        // "none" is also what shows when the reader dropped a Content-Range for its length, since
        // the field then stays empty.
        const std::string &range = reader.resumeHeaders().contentRange;
        if (reader.status() == 206)
            text += "; Content-Range " + (range.empty() ? std::string("none") : range);
    }
    write(std::move(text));
}

// withCredentials is tested first: without credentials the route does not matter. After that, the
// route decides only whose credentials the line names; the credentials themselves are not passed
// in.
void RequestLog::signingOn(std::string_view scheme, const Route &route, bool withCredentials) const
{
    if (!log_)
        return;
    std::string text = "sign-on: the proxy asks for ";
    text += scheme;
    text += "; signing on ";
    if (!withCredentials)
        text += "as the user the program runs as";
    else if (route.via == Route::Via::ProxyPage || route.basicOnRequest)
        text += "with the Proxy page's credentials";
    else
        text += "with the credentials written with the system's proxy";
    write(std::move(text));
}

void RequestLog::cannotSignOn(std::string_view scheme) const
{
    if (log_)
        write("sign-on: the system cannot sign on with " + std::string(scheme));
}

void RequestLog::signOnRefused(std::string_view scheme) const
{
    if (log_)
        write("sign-on: the proxy refused " + std::string(scheme));
}

// anyTried separates a proxy that turned down what was tried from one whose schemes could not be
// tried at all.
void RequestLog::noSignOnLeft(bool anyTried) const
{
    if (log_)
        write(anyTried ? "sign-on: no way to sign on is left"
                       : "sign-on: the program can sign on in none of the ways the proxy asks for");
}

// Writes two lines, the reason and then the wait. notice.attempt is the number of the attempt to
// come, not of the one that failed: "attempt 2 of 3 after: ..." follows the first failure.
void RequestLog::retrying(const RetryNotice &notice) const
{
    if (!log_)
        return;
    const std::string next = std::to_string(notice.attempt);
    std::string text = "retry: attempt " + next + " of " + std::to_string(notice.attempts) +
                       " after: " + notice.reason;
    if (notice.fromStart)
        text += "; starting over from the first byte";
    write(std::move(text));
    write("retry: waiting " + secondsText(notice.wait) + " before attempt " + next +
          (notice.retryAfter ? " (Retry-After)" : ""));
}

void RequestLog::complete(std::int64_t bytes) const
{
    if (log_)
        write("end: complete with " + std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes"));
}

void RequestLog::cancelled() const
{
    if (log_)
        write("end: cancelled");
}

// The failure text may quote a server or the system; write() blanks its control characters, so it
// stays on this one line.
void RequestLog::failed(std::string_view failure) const
{
    if (log_)
        write("end: failed: " + std::string(failure));
}

void RequestLog::stoppedByCaller() const
{
    if (log_)
        write("end: stopped by a failure outside the connection");
}

} // namespace tzl::http
