// SPDX-License-Identifier: MIT
// The HTTP/1.1 client of the program: blocking GETs over one kept-alive
// connection, optionally through an HTTP proxy with Basic authentication;
// https addresses inside TLS, through the proxy in a CONNECT tunnel.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "routines/http/body_sink.h"
#include "routines/http/secure_channel.h"
#include "routines/http/transport.h"
#include "routines/proxy/proxy_params.h"

namespace tzl::http
{

// Every failure of a request. what() is a clear text naming the cause; for a
// reply outside 2xx it is the reply's status line. It never holds a secret.
class HttpError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Progress of the body of a 2xx reply. begin(total) when the body starts,
// total 0 when the reply announces no length (read until the server closes,
// or sent in chunks: a reply in chunks is one body); work(countSoFar) after
// every block of at most 32,768 bytes, counted over the whole body; end()
// when the read ends, also when a failure or a disconnect ends it (before
// the failure passes on). None fire for an empty body, for the body of a
// reply outside 2xx, nor while connecting, sending or reading headers.
struct WorkEvents {
    std::function<void(std::int64_t total)> begin;
    std::function<void(std::int64_t countSoFar)> work;
    std::function<void()> end;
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
    std::string UserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1)";
    WorkEvents events;

    // A silent peer ends the request in a failure after this long.
    std::chrono::milliseconds readTimeout{60000};
    std::chrono::milliseconds connectTimeout{60000};

    // Called about every 10 ms while the client waits for the network, also
    // while data trickles in without a block filling up, so that something
    // like an animation or the window's next frame can be drawn. It must
    // not call back into the client.
    std::function<void()> waitHook;

    // How a GET into a sink ended when it did not fail.
    enum class Outcome {
        Complete,  // the whole body of a 2xx reply is in the sink
        Cancelled, // disconnect() was called while the request ran
    };

    // GET an absolute http or https address. The first returns the whole
    // body, the second writes a 2xx body into the sink as it arrives. Both
    // throw HttpError for every failure; the first also when the request
    // was cancelled, as part of a body never passes for the whole.
    std::string get(std::string_view url);
    Outcome get(std::string_view url, BodySink &sink);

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
