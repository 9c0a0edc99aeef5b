// SPDX-License-Identifier: MIT
// What the HTTP client tells the support log about a request, one event a
// line, each "kind: what happened": route, request, reply, sign-on, retry
// and end. Every text the client logs is built here. Addresses lose their
// query (support::addressForLog); no credential, token, cookie or header of
// a reply goes in but its status line and lengths. Without a log every call
// returns at once, building nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "routines/http/attempt_planner.h"
#include "routines/http/request_writer.h"
#include "routines/http/response_reader.h"
#include "routines/http/route.h"
#include "routines/http/url.h"
#include "routines/support/support_log.h"

namespace tzl::http
{

class RequestLog
{
public:
    RequestLog() = default;
    explicit RequestLog(support::SupportLog *log) : log_(log) {}

    explicit operator bool() const { return log_ != nullptr; }

    // Where the request goes and why.
    void route(const Route &route, const Url &url) const;

    // A GET as it goes out (options as written), to the proxy, to the site,
    // or to the site inside the proxy's tunnel; then the Basic credentials
    // it carries before the proxy asks, if it does.
    void get(std::string_view address, const Route &route, const RequestOptions &options) const;
    // A CONNECT for the address's host and port, and the same credentials.
    void connect(const Url &url, const Route &route, const RequestOptions &options) const;
    // The kept-alive connection was closed before the reply came: the
    // request goes again on a new one.
    void resending() const;

    // The head of the final reply: its status line, and for a GET the
    // length it announces and the span of a 206.
    void reply(const ResponseReader &reader, bool tunnel) const;

    // A sign-on after the proxy's 407: the scheme taken, whose credentials
    // (none: the user the program runs as), the system declining one, the
    // proxy refusing it, no way left.
    void signingOn(std::string_view scheme, const Route &route, bool withCredentials) const;
    void cannotSignOn(std::string_view scheme) const;
    void signOnRefused(std::string_view scheme) const;
    void noSignOnLeft(bool anyTried) const;

    // Another attempt is decided: why, and how long the wait before it is.
    void retrying(const RetryNotice &notice) const;

    // How the request ended.
    void complete(std::int64_t bytes) const;
    void cancelled() const;
    void failed(std::string_view failure) const;
    // Something of the caller's (the sink, an event handler, the wait
    // hook) threw: the caller tells its own failure.
    void stoppedByCaller() const;

private:
    void write(std::string text) const;
    void upFront(const Route &route, const RequestOptions &options) const;

    support::SupportLog *log_ = nullptr;
};

} // namespace tzl::http
