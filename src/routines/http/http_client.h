// SPDX-License-Identifier: MIT
// The HTTP/1.1 client of the program: blocking GETs over one kept-alive
// connection, optionally through an HTTP proxy (the Proxy page's, else the
// one the system names) with Basic authentication, or signing on with
// Negotiate or NTLM; https addresses inside TLS, through the proxy in a
// CONNECT tunnel.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "routines/http/attempt_planner.h"
#include "routines/http/body_sink.h"
#include "routines/http/http_error.h"
#include "routines/http/proxy_sign_on.h"
#include "routines/http/route.h"
#include "routines/http/secure_channel.h"
#include "routines/http/transport.h"
#include "routines/proxy/proxy_params.h"
#include "routines/proxy/system_route.h"
#include "routines/support/support_log.h"

namespace tzl::http
{

// Progress of the body of a 2xx reply. begin(total) when the body starts,
// total 0 when the reply announces no length (read until the server closes,
// or sent in chunks: a reply in chunks is one body); work(countSoFar) after
// every block of at most 32,768 bytes, counted over the whole body; end()
// when the read ends, also when a failure or a disconnect ends it (before
// the failure passes on). None fire for an empty body, for the body of a
// reply outside 2xx, nor while connecting, sending or reading headers.
// Over retries the body is one: a resumed one goes on counting from where
// it broke off; one that starts over begins again from 0; end() fires once,
// when the last attempt ends. retrying() before each wait for another one.
struct WorkEvents {
    std::function<void(std::int64_t total)> begin;
    std::function<void(std::int64_t countSoFar)> work;
    std::function<void()> end;
    std::function<void(const RetryNotice &)> retrying;
};

// What one request is handed: the events of its body, how it is tried
// again, the hook it calls while it waits for the network, the pause
// before another attempt (empty: the client's own, the wait hook between
// its slices), and the wait that the slices of a wait for the connection
// are spent in (empty: the transport's own).
struct RequestHooks {
    WorkEvents events;
    RetryPolicy retries;
    std::function<void()> waitHook;
    std::function<void(std::chrono::milliseconds)> retryPause;
    SliceWait sliceWait;
};

class HttpClient
{
public:
    // The client owns the transport and opens, reuses and closes its
    // connection as the requests need. The secure channel puts the
    // connection of an https address inside TLS; without one, https
    // addresses fail.
    explicit HttpClient(std::unique_ptr<Transport> transport,
                        std::shared_ptr<SecureChannel> secureChannel = nullptr);
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Read at every request.
    proxy::ProxyParams proxyParams;
    // Asked at every request while proxyParams names no proxy: where the
    // system says a request for the address goes, given its parts, the
    // connection's deadline and the hook to call while it looks. A proxy
    // it names is used as one from proxyParams would be, with the
    // credentials it names up front; the credentials of proxyParams go to
    // it only when its 407 asks for them (NTLM, Basic). An unusable one
    // fails the request with its text. Empty: the site itself, as when the
    // system names no proxy.
    SystemProxyLookup systemProxy;
    // Signs on at a proxy that answers 407 with Negotiate or NTLM; null: only
    // Basic, up front to the proxy of proxyParams, in answer to a 407 to the
    // system's.
    std::shared_ptr<ProxySignOn> proxySignOn;
    // The support log: the route chosen and why, each request line (the
    // address without its query) and the reply's status line, lengths,
    // attempts and waits; never a credential, token or cookie. Null: none.
    std::shared_ptr<support::SupportLog> log;
    std::string userAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    WorkEvents events;

    // How a GET into a sink is tried again; an attempt planner decides
    // each one by these rules.
    RetryPolicy retries;
    // The share of a wait's jitter, drawn before each wait: a number in
    // [0, 1). Empty: a pseudo-random one.
    std::function<double()> random;
    // Waits before another attempt, given the wait with its jitter; empty:
    // in slices, the wait hook between them, until the time is up or a
    // disconnect cancels the request. A pause handed in ends early once
    // disconnect() has been called.
    std::function<void(std::chrono::milliseconds)> retryPause;

    // A silent peer ends the request in a failure after this long.
    std::chrono::milliseconds readTimeout{60000};
    std::chrono::milliseconds connectTimeout{60000};

    // Called about every 10 ms while the client waits for the network, also
    // while data trickles in without a block filling up, so that something
    // like an animation or the window's next frame can be drawn. It may
    // call disconnect(), which cancels the request under way; a second
    // get() from inside it is refused: it throws HttpError and sends nothing.
    std::function<void()> waitHook;

    // How a GET into a sink ended when it did not fail.
    enum class Outcome {
        Complete,  // the whole body of a 2xx reply is in the sink
        Cancelled, // disconnect() was called while the request ran
    };

    // GET an absolute http or https address. The first returns the whole
    // body, tried as the policy given says (once by default), every attempt
    // from the first byte; the second writes a 2xx body into the sink as it
    // arrives, tried as `retries` says. Both throw HttpError for every
    // failure, the last attempt's; the first also when the request was
    // cancelled, as part of a body never passes for the whole.
    std::string get(std::string_view url, const RetryPolicy &policy = RetryPolicy{});
    Outcome get(std::string_view url, BodySink &sink);
    // The same, with everything the request calls handed to it; the
    // members events, retries, waitHook and retryPause are not read.
    std::string get(std::string_view url, const RequestHooks &hooks);
    Outcome get(std::string_view url, BodySink &sink, const RequestHooks &hooks);

    // Closes the open connection at once; never throws. Called while a
    // request runs (from a work event or the wait hook), it cancels that
    // request: no byte is read after it, what the sink took in stays, and
    // the GET returns Outcome::Cancelled without a failure.
    void disconnect();

    bool connected() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace tzl::http
