// SPDX-License-Identifier: MIT
#include "routines/http/http_client.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "routines/http/ascii.h"
#include "routines/http/proxy_sign_on.h"
#include "routines/http/request_log.h"
#include "routines/http/request_writer.h"
#include "routines/http/response_reader.h"
#include "routines/http/route.h"
#include "routines/http/url.h"

namespace tzl::http
{

namespace
{

// The largest block that one work event reports.
constexpr std::size_t BlockSize = 32768;
// The receive buffer: several blocks a read, as fewer reads cost less
// (under wine each is a trip to its server).
constexpr std::size_t ReceiveSize = 8 * BlockSize;
// Interim (1xx) replies taken before the final one of a request.
constexpr int MaxInterimReplies = 10;
// The longest the wait hook waits while data keeps arriving.
constexpr std::chrono::milliseconds HookInterval = WaitHookInterval;

constexpr const char *ClosedGracefully = "Connection Closed Gracefully.";

class StringSink final : public BodySink
{
public:
    void write(const char *data, std::size_t size) override { text.append(data, size); }
    void restart() override { text.clear(); }
    std::string text;
};

// The body of a reply outside 2xx is read to keep the connection in step and
// to report its progress, but nothing keeps it: only the status line is used.
class DiscardSink final : public BodySink
{
public:
    void write(const char *, std::size_t) override {}
    void restart() override {}
};

// Thrown inside the body read when our own disconnect() has closed the
// connection from an event handler.
struct Disconnected {
};

} // namespace

struct HttpClient::Impl {
    Impl(HttpClient &o, std::unique_ptr<Transport> t, std::shared_ptr<SecureChannel> c)
        : owner(o), transport(std::move(t)), secureChannel(std::move(c)), rx(ReceiveSize),
          block(BlockSize)
    {
    }

    HttpClient &owner;
    // The plain connection, to the site or to the proxy.
    std::unique_ptr<Transport> transport;
    std::shared_ptr<SecureChannel> secureChannel;
    // TLS over the plain connection while it carries https requests.
    std::unique_ptr<Transport> tls;
    std::string peerHost;
    std::int32_t peerPort = 0;
    // "host:port" of the site that TLS was set up with, directly or through
    // the proxy's tunnel; empty while the connection is plain.
    std::string peerTlsTarget;
    ResponseReader reader;
    // The support log of the request under way; none outside a request.
    RequestLog log;

    std::vector<char> rx;
    std::size_t rxBegin = 0;
    std::size_t rxEnd = 0;

    std::vector<char> block;
    std::size_t blockFill = 0;

    // The body being read and where it goes, while readBody runs.
    struct BodyProgress;
    BodyProgress *body = nullptr;
    BodySink *bodySink = nullptr;

    // Bytes that came in since the request was sent on this attempt.
    std::size_t received = 0;
    std::chrono::steady_clock::time_point lastHook{}; // when the wait hook last ran

    // Where requests and replies travel: inside TLS when it is set up.
    Transport &connection() { return tls ? *tls : *transport; }

    void closeConnection()
    {
        if (tls) {
            tls->close();
            tls.reset();
        }
        transport->close();
        rxBegin = rxEnd = 0;
    }

    // The hook the transport calls between the slices of a wait. A block
    // that has waited too long for the rest of it is reported as it is.
    // When the caller's hook (or a work event) has cancelled the request, a
    // Cancel handled in a pump, the wait ends there: the transport never
    // touches its connection again.
    WaitHook hook()
    {
        return [this] {
            const auto now = std::chrono::steady_clock::now();
            reportIfOverdue(now);
            if (request_->waitHook) {
                lastHook = now;
                request_->waitHook();
            }
            if (cancelled)
                throw Disconnected{};
        };
    }

    // A read that found data at once waited too: data that trickles in
    // never lets a wait run a whole slice, so the hook also runs here once
    // its interval has passed.
    void hookAfterRead()
    {
        const auto now = std::chrono::steady_clock::now();
        reportIfOverdue(now);
        if (cancelled)
            throw Disconnected{};
        if (!request_->waitHook)
            return;
        if (now - lastHook < HookInterval)
            return;
        lastHook = now;
        request_->waitHook();
        if (cancelled)
            throw Disconnected{};
    }

    // The next event of the reply, reading from the connection as needed.
    // Returns the reader's finish() step when the peer closes.
    ResponseReader::Step nextStep()
    {
        for (;;) {
            auto step = reader.feed(std::string_view(rx.data() + rxBegin, rxEnd - rxBegin));
            rxBegin += step.consumed;
            if (step.event != ResponseReader::Event::NeedMore)
                return step;
            rxBegin = rxEnd = 0;
            if (!connection().isOpen())
                throw Disconnected{};
            const std::size_t n =
                connection().readSome(rx.data(), rx.size(), owner.readTimeout, hook());
            if (n == 0)
                return reader.finish();
            rxEnd = n;
            received += n;
            hookAfterRead();
        }
    }

    // Reads up to the end of the head of the final reply, passing over
    // interim 1xx replies (RFC 9110, 15.2). Returns false when the peer
    // closed the connection before sending a single byte.
    bool readHead()
    {
        reader.reset();
        int interim = 0;
        for (;;) {
            const auto step = nextStep();
            switch (step.event) {
            case ResponseReader::Event::HeadersDone:
                if (reader.status() >= 100 && reader.status() < 200 && reader.status() != 101) {
                    if (nextStep().event != ResponseReader::Event::MessageComplete)
                        throw HttpError(reader.errorText());
                    if (++interim > MaxInterimReplies)
                        throw HttpError("The server sent more than " +
                                        std::to_string(MaxInterimReplies) +
                                        " interim replies without a final one");
                    reader.reset();
                    continue;
                }
                return true;
            case ResponseReader::Event::Error:
                if (received == 0)
                    return false;
                // A head cut short by the peer's close is a broken
                // connection; a malformed one is not.
                throw HttpError(reader.errorText(), reader.closedEarly() ? HttpError::Kind::Broken
                                                                         : HttpError::Kind::Other);
            default:
                throw HttpError("Invalid reply from the server");
            }
        }
    }

    // Connects to the route's peer, the site or the proxy. For an https
    // address TLS with the site follows, through a tunnel when the peer is
    // the proxy.
    void open(const Route &route, const Url &url, const RequestOptions &options)
    {
        const std::string &host = route.host;
        const std::int32_t port = route.port;
        if (port < 1 || port > 65535)
            throw HttpError("Cannot connect to " + host + ":" + std::to_string(port) +
                            ": the port is outside 1-65535");
        tls.reset(); // a closed one may remain; the new connection starts plain
        try {
            transport->connect(host, static_cast<std::uint16_t>(port), owner.connectTimeout,
                               hook());
        } catch (const TransportError &e) {
            // A peer that could not be reached may be reached a moment
            // later; a name that does not resolve stays so. Whether the
            // peer was the proxy or the site is told apart.
            const bool notFound = e.kind() == TransportError::Kind::NotFound;
            throw HttpError(e.what(), notFound ? HttpError::Kind::Other : HttpError::Kind::Broken,
                            0,
                            route.viaProxy() ? HttpError::Cause::ProxyUnreached
                            : notFound       ? HttpError::Cause::NameNotFound
                                             : HttpError::Cause::Unstated);
        }
        peerHost = host;
        peerPort = port;
        peerTlsTarget.clear();
        rxBegin = rxEnd = 0;
        if (!url.secure())
            return;
        try {
            if (route.viaProxy())
                openTunnel(url, route, options);
            // The handshake is a wait for the peer like any read of a reply.
            tls =
                secureChannel->secure(*transport, url.hostForResolver(), owner.readTimeout, hook());
        } catch (const TransportError &e) {
            closeConnection();
            // A reset, a close or a silence in the handshake may pass; a
            // refused certificate or a failed negotiation stays so.
            throw HttpError(e.what(), handshakeFailureKind(e.kind()));
        } catch (...) {
            closeConnection();
            throw;
        }
        peerTlsTarget = tlsTarget(url);
    }

    static HttpError::Kind handshakeFailureKind(TransportError::Kind kind)
    {
        switch (kind) {
        case TransportError::Kind::Reset:
        case TransportError::Kind::TimedOut:
        case TransportError::Kind::Connect:
            return HttpError::Kind::Broken;
        case TransportError::Kind::Refused:
            return HttpError::Kind::Refused;
        case TransportError::Kind::NotFound:
        case TransportError::Kind::Other:
            break;
        }
        return HttpError::Kind::Other;
    }

    static std::string tlsTarget(const Url &url)
    {
        return url.secure() ? url.host + ":" + std::to_string(url.port) : std::string();
    }

    // The ways to sign on at a proxy, best first.
    struct SignOnWay {
        const char *scheme;
        bool withCredentials; // false: as the user the program runs as
    };

    // After a proxy's 407, the reader holding its head: signs on in each way
    // the proxy offers and the client can take, best first, each at most
    // once: Negotiate, then NTLM, as the user the program runs as, then NTLM
    // with the route's credentials for a sign-on, then Basic with them where
    // they did not go up front. send(authorization) sends the request again
    // with that Proxy-Authorization and reads the head of the reply.
    // Returns true once a reply is not a 407; false when no way is left,
    // the reader holding the last 407 and `refused` naming the schemes the
    // proxy turned down (" (refused: NTLM)"; empty when none was tried). No
    // token or credential goes into any text.
    bool signOnAtProxy(const Route &route, const std::function<void(std::string_view)> &send,
                       std::string &refused)
    {
        const std::vector<ProxyChallenge> offered = parseProxyChallenges(reader.proxyChallenges());
        const auto offers = [&](const char *scheme) {
            return std::any_of(offered.begin(), offered.end(),
                               [&](const ProxyChallenge &c) { return iequals(c.scheme, scheme); });
        };
        const std::optional<ProxyCredentials> &credentials = route.onRequest;
        const auto canTake = [&](const SignOnWay &way) {
            if (!offers(way.scheme))
                return false;
            if (std::string_view(way.scheme) == "Basic")
                return route.basicOnRequest && credentials.has_value();
            return owner.proxySignOn != nullptr &&
                   (!way.withCredentials || (credentials && !credentials->username.empty()));
        };
        const SignOnWay ways[] = {
            {"Negotiate", false}, {"NTLM", false}, {"NTLM", true}, {"Basic", true}};
        std::vector<std::string> turnedDown;
        const auto turnDown = [&](const std::string &scheme) {
            log.signOnRefused(scheme);
            if (std::find(turnedDown.begin(), turnedDown.end(), scheme) == turnedDown.end())
                turnedDown.push_back(scheme);
            refused.clear();
            for (const std::string &name : turnedDown)
                refused += (refused.empty() ? " (refused: " : ", ") + name;
            refused += ")";
        };
        // A handshake that began on the connection binds it: the next one
        // goes on a new connection, as a proxy takes a second one on the
        // same connection for a failure.
        bool connectionBound = false;
        for (const SignOnWay &way : ways) {
            if (!canTake(way))
                continue;
            const std::string scheme = way.scheme;
            // Basic is one step of its own; the others are handshakes of
            // the system's security library.
            std::unique_ptr<ProxyHandshake> handshake;
            std::string authorization;
            const auto deadline = std::chrono::steady_clock::now() + owner.connectTimeout;
            if (scheme == "Basic") {
                authorization = basicAuthorization(credentials->username, credentials->password);
            } else {
                SignOnIdentity identity;
                if (way.withCredentials) {
                    identity.user = credentials->username;
                    identity.password = credentials->password;
                }
                handshake = owner.proxySignOn->start(scheme, peerHost, identity);
                const std::optional<std::string> token =
                    handshake ? handshake->next({}, deadline, hook()) : std::nullopt;
                if (!token) {
                    log.cannotSignOn(scheme);
                    continue;
                }
                authorization = scheme + " " + *token;
            }
            log.signingOn(scheme, route, way.withCredentials);
            bool begun = false;
            bool signedOn = false;
            // A handshake takes a few steps: NTLM three messages, Negotiate
            // one or two; a proxy that keeps asking has refused.
            for (int step = 0; step < 4; ++step) {
                // The connection carries the handshake: the 407's body is
                // read off it, and only before the first step may it be a
                // new one.
                if (!readOffProxyRefusal() || (!begun && connectionBound)) {
                    if (begun) {
                        // The proxy closed the connection mid-handshake:
                        // refused, its 407 read off already.
                        turnDown(scheme);
                        throw HttpError(reader.statusLine() + refused, HttpError::Kind::Status,
                                        407);
                    }
                    reconnectToProxy();
                }
                send(authorization);
                begun = true;
                connectionBound = true;
                if (reader.status() != 407) {
                    signedOn = true;
                    break;
                }
                if (!handshake)
                    break;
                std::string proxyToken;
                for (const ProxyChallenge &c : parseProxyChallenges(reader.proxyChallenges()))
                    if (iequals(c.scheme, scheme) && !c.token.empty())
                        proxyToken = c.token;
                if (proxyToken.empty())
                    break;
                const std::optional<std::string> token =
                    handshake->next(proxyToken, deadline, hook());
                if (!token)
                    break;
                authorization = scheme + " " + *token;
            }
            if (signedOn)
                return true;
            turnDown(scheme);
        }
        log.noSignOnLeft(!turnedDown.empty());
        return false;
    }

    // Reads the body of the proxy's 407 off the connection. Returns whether
    // the connection may carry the next request.
    bool readOffProxyRefusal()
    {
        DiscardSink discard;
        BodyProgress unreported;
        unreported.report = false;
        const bool complete = readBody(discard, unreported);
        if (complete && reader.keepAlive() && rxBegin == rxEnd && transport->isOpen())
            return true;
        closeConnection();
        return false;
    }

    // A new plain connection to the proxy, for a sign-on the proxy would not
    // keep its connection open for.
    void reconnectToProxy()
    {
        closeConnection();
        transport->connect(peerHost, static_cast<std::uint16_t>(peerPort), owner.connectTimeout,
                           hook());
        rxBegin = rxEnd = 0;
    }

    // Asks the proxy for a tunnel to the site (RFC 9110, 9.3.6). A reply
    // outside 2xx fails with its status line, as one to a GET would; its
    // body is left unread, as the connection closes anyway.
    void openTunnel(const Url &url, const Route &route, const RequestOptions &options)
    {
        const auto send = [&](std::string_view authorization) {
            RequestOptions signed_ = options;
            signed_.proxyAuthorization = authorization;
            const std::string request = writeConnectRequest(url, signed_);
            received = 0;
            log.connect(url, route, signed_);
            transport->writeAll(request.data(), request.size(), owner.readTimeout, hook());
            if (!readHead())
                throw HttpError("Connection closed without a reply", HttpError::Kind::Broken);
            log.reply(reader, true);
        };
        send({});
        std::string refused;
        if (reader.status() == 407 && !signOnAtProxy(route, send, refused))
            throw HttpError(reader.statusLine() + refused, HttpError::Kind::Status, 407);
        if (reader.status() < 200 || reader.status() > 299)
            throw HttpError(reader.statusLine(), HttpError::Kind::Status, reader.status());
        // A 2xx reply to CONNECT has no body, whatever its headers say: the
        // tunnel begins right after the head. In TLS the client speaks
        // first, so nothing can have come through the tunnel yet.
        if (rxBegin != rxEnd)
            throw HttpError("Invalid reply from the proxy: bytes after its reply to CONNECT");
        reader.reset();
        received = 0;
    }

    // State of the body being read, for the work events.
    struct BodyProgress {
        bool report = true; // whether the work events hear of this body
        // A failure leaves the end to the caller, which may try again.
        bool holdEnd = false;
        bool active = false;
        std::int64_t total = 0;
        std::int64_t count = 0; // bytes handed to the sink since begin
        // The chunk being read: its size and the count at its start, for
        // the text of a chunk cut short.
        std::chrono::steady_clock::time_point lastWork{}; // of the last work event
        bool inChunk = false;
        std::int64_t chunkSize = 0;
        std::int64_t chunkStart = 0;
    };

    // A block that has been filling for this long is reported as it stands:
    // a body that trickles in still moves the display. Bodies that flow
    // fill their blocks long before.
    static constexpr std::chrono::milliseconds ReportInterval{250};

    void reportIfOverdue(std::chrono::steady_clock::time_point now)
    {
        if (body != nullptr && body->active && blockFill > 0 &&
            now - body->lastWork >= ReportInterval)
            flush(*body, *bodySink);
    }

    void begin(BodyProgress &progress, std::int64_t total)
    {
        progress.active = true;
        progress.total = total;
        progress.count = 0;
        progress.lastWork = std::chrono::steady_clock::now();
        blockFill = 0;
        if (progress.report && request_->events.begin)
            request_->events.begin(total);
    }

    void end(BodyProgress &progress)
    {
        if (!progress.active)
            return;
        progress.active = false;
        if (progress.report && request_->events.end)
            request_->events.end();
    }

    // Hands the block taken in to the sink and reports it.
    void flush(BodyProgress &progress, BodySink &sink)
    {
        if (blockFill == 0)
            return;
        const std::size_t size = blockFill;
        blockFill = 0;
        sink.write(block.data(), size);
        progress.count += static_cast<std::int64_t>(size);
        progress.lastWork = std::chrono::steady_clock::now();
        if (progress.report && request_->events.work)
            request_->events.work(progress.count);
    }

    // Takes body bytes into the block, handing on every full block. Returns
    // false when an event handler has disconnected the client meanwhile.
    // The count never goes past the file's total (limit, -1: none): a body
    // that goes on past it fails the attempt, its excess kept nowhere.
    bool take(BodyProgress &progress, BodySink &sink, std::string_view bytes, std::int64_t limit)
    {
        if (limit >= 0) {
            const std::int64_t room = limit - progress.count - static_cast<std::int64_t>(blockFill);
            if (static_cast<std::int64_t>(bytes.size()) > room) {
                if (!take(progress, sink, bytes.substr(0, static_cast<std::size_t>(room)), -1))
                    return false;
                throw Overrun("The server sent more than the " + std::to_string(limit) +
                              " bytes of the file");
            }
        }
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), block.size() - blockFill);
            std::memcpy(block.data() + blockFill, bytes.data(), n);
            blockFill += n;
            bytes.remove_prefix(n);
            if (blockFill == block.size()) {
                flush(progress, sink);
                if (!connection().isOpen())
                    return false;
            }
        }
        return true;
    }

    std::string truncatedText(const BodyProgress &progress, bool chunked) const
    {
        const auto received = progress.count + static_cast<std::int64_t>(blockFill);
        if (chunked)
            return "Connection closed after " + std::to_string(received - progress.chunkStart) +
                   " of " + std::to_string(progress.chunkSize) + " bytes";
        return "Connection closed after " + std::to_string(received) + " of " +
               std::to_string(progress.total) + " bytes";
    }

    // Reads the body after the head. Returns true when the reply was read to
    // its end, false when our own disconnect stopped it early. A reply in
    // chunks is one body of unknown total: one begin at its first chunk,
    // blocks counted across the chunks, one end after the last.
    // A body that goes on where an earlier attempt broke off (continuing)
    // keeps its count and fires no second begin.
    bool readBody(BodySink &sink, BodyProgress &progress, bool continuing = false,
                  std::int64_t limit = -1)
    {
        using Event = ResponseReader::Event;
        using Kind = ResponseReader::BodyKind;
        const Kind kind = reader.bodyKind();
        const bool chunked = kind == Kind::Chunked;
        if (continuing) {
            progress.chunkStart = progress.count;
            blockFill = 0;
        }
        body = &progress;
        bodySink = &sink;
        struct Unset {
            Impl &impl;
            ~Unset() { impl.body = nullptr; }
        } unset{*this};
        try {
            if (continuing)
                ; // begun by an earlier attempt
            else if (kind == Kind::Length)
                begin(progress, reader.contentLength());
            else if (kind == Kind::UntilClose)
                begin(progress, 0);
            if (progress.active && !connection().isOpen()) {
                end(progress);
                return false;
            }
            for (;;) {
                ResponseReader::Step step;
                try {
                    step = nextStep();
                } catch (const TransportError &e) {
                    // Keep what arrived before the break, then fail.
                    flush(progress, sink);
                    throw brokenBy(e);
                } catch (const Disconnected &) {
                    end(progress);
                    return false;
                }
                switch (step.event) {
                case Event::Body:
                    if (!take(progress, sink, step.body, limit)) {
                        end(progress);
                        return false;
                    }
                    break;
                case Event::ChunkBegin:
                    if (!progress.active) {
                        begin(progress, 0);
                        if (!connection().isOpen()) {
                            end(progress);
                            return false;
                        }
                    }
                    progress.inChunk = true;
                    progress.chunkSize = reader.chunkSize();
                    progress.chunkStart = progress.count + static_cast<std::int64_t>(blockFill);
                    break;
                case Event::ChunkEnd:
                    progress.inChunk = false;
                    break;
                case Event::MessageComplete:
                    flush(progress, sink);
                    // A body that ended short of the file's total is not its
                    // end: the caller decides, and ends it.
                    if (!progress.holdEnd)
                        end(progress);
                    return true;
                case Event::Error:
                    flush(progress, sink);
                    if (reader.closedEarly()) {
                        // The peer closed in the middle of the body: a short
                        // body must never pass for a complete one.
                        if (chunked && !progress.inChunk)
                            throw HttpError(ClosedGracefully, HttpError::Kind::Broken);
                        if (progress.active)
                            throw HttpError(truncatedText(progress, chunked),
                                            HttpError::Kind::Broken);
                    }
                    throw HttpError(reader.errorText());
                default:
                    throw HttpError("Invalid reply from the server");
                }
            }
        } catch (...) {
            // Work end fires also when a failure ends the body, before the
            // failure passes on, unless another attempt may go on with it.
            if (!progress.holdEnd)
                end(progress);
            throw;
        }
    }

    static HttpError brokenBy(const TransportError &e)
    {
        return HttpError(e.what(), e.kind() == TransportError::Kind::Refused
                                       ? HttpError::Kind::Refused
                                       : HttpError::Kind::Broken);
    }

    // What the request under way was handed; nothing outside a request.
    const RequestHooks idle_{};
    const RequestHooks *request_ = &idle_;

    // Set while a request runs; disconnect() during it cancels it.
    bool running = false;
    bool cancelled = false;

    // The body went on past the total of the file it belongs to.
    struct Overrun : HttpError {
        using HttpError::HttpError;
    };

    static AttemptEnding endingOf(const HttpError &e)
    {
        switch (e.kind()) {
        case HttpError::Kind::Broken:
            return AttemptEnding::Cut;
        case HttpError::Kind::Refused:
            return AttemptEnding::Refused;
        case HttpError::Kind::Status:
            return AttemptEnding::Status;
        case HttpError::Kind::Other:
            break;
        }
        return AttemptEnding::Invalid;
    }

    // A GET over its attempts, each decided by the planner: the body is one
    // over them, going on where an attempt broke off or starting over.
    HttpClient::Outcome run(std::string_view address, BodySink &sink, const RequestHooks &hooks)
    {
        // A pump inside a wait or an event must never start a second
        // request over the connection the first one is using.
        if (running)
            throw HttpError("Another request is under way");
        running = true;
        cancelled = false;
        request_ = &hooks;
        // Held for the request: the caller may swap the member meanwhile.
        const std::shared_ptr<support::SupportLog> keptLog = owner.log;
        log = RequestLog(keptLog.get());
        transport->setSliceWait(hooks.sliceWait);
        // Once the request has unwound, a cancelled connection is taken
        // down for good.
        struct Finish {
            Impl &impl;
            ~Finish()
            {
                impl.running = false;
                impl.request_ = &impl.idle_;
                impl.log = RequestLog();
                impl.transport->setSliceWait({});
                if (impl.cancelled)
                    impl.closeConnection();
            }
        } finish{*this};
        AttemptPlanner planner(hooks.retries, owner.random ? owner.random : defaultRandom());
        BodyProgress progress;
        // The body's end is told once, when the download ends.
        progress.holdEnd = true;
        for (;;) {
            AttemptEnding ending = AttemptEnding::Read;
            std::string failure;
            int status = 0;
            HttpError::Cause cause = HttpError::Cause::Unstated;
            try {
                attempt(address, sink, planner, progress);
            } catch (const Overrun &e) {
                ending = AttemptEnding::Overrun;
                failure = e.what();
            } catch (const HttpError &e) {
                ending = endingOf(e);
                failure = e.what();
                status = e.status();
                cause = e.cause();
            } catch (const Disconnected &) {
                // The connection was closed while the head was awaited.
                ending = AttemptEnding::Cut;
                failure = ClosedGracefully;
            } catch (...) {
                // The sink's own failure: nothing to try again.
                end(progress);
                log.stoppedByCaller();
                throw;
            }
            // Whatever broke after our own disconnect broke because of it.
            if (cancelled) {
                end(progress);
                log.cancelled();
                return HttpClient::Outcome::Cancelled;
            }
            const AttemptStep step = planner.attemptEnded(ending, failure, progress.count, status);
            switch (step.kind) {
            case AttemptStep::Kind::Done:
                end(progress);
                log.complete(progress.count);
                return HttpClient::Outcome::Complete;
            case AttemptStep::Kind::Fail:
                end(progress);
                log.failed(step.failure);
                throw HttpError(step.failure, step.reason, step.attempts, step.failureKind,
                                step.status,
                                step.cause != HttpError::Cause::Unstated ? step.cause : cause);
            case AttemptStep::Kind::Retry:
                log.retrying(step.notice);
                if (!waitBeforeAttempt(step.notice)) {
                    end(progress);
                    log.cancelled();
                    return HttpClient::Outcome::Cancelled;
                }
                break;
            }
        }
    }

    static std::function<double()> defaultRandom()
    {
        return [] {
            static thread_local std::minstd_rand random(
                static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
            return std::uniform_real_distribution<double>(0.0, 1.0)(random);
        };
    }

    // Tells of the wait and waits; false when a disconnect cancelled the
    // download meanwhile.
    bool waitBeforeAttempt(const RetryNotice &notice)
    {
        closeConnection();
        if (request_->events.retrying)
            request_->events.retrying(notice);
        if (cancelled)
            return false;
        if (request_->retryPause) {
            request_->retryPause(notice.pause);
        } else {
            const auto until = std::chrono::steady_clock::now() + notice.pause;
            while (!cancelled && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    HookInterval, until - std::chrono::steady_clock::now()));
                if (request_->waitHook)
                    request_->waitHook();
            }
        }
        return !cancelled;
    }

    // One attempt of the download, asking for what the planner says: the
    // whole file or the rest of it. Returns when the reply has been read or
    // refused, or the request was cancelled; throws for a failure.
    void attempt(std::string_view address, BodySink &sink, AttemptPlanner &planner,
                 BodyProgress &progress)
    {
        const Url url = parseUrl(address);
        if (url.secure() && !secureChannel)
            throw HttpError("HTTPS is not supported in this build");
        const Route route =
            routeFor(address, url, owner.proxyParams, owner.systemProxy,
                     std::chrono::steady_clock::now() + owner.connectTimeout, hook());
        log.route(route, url);
        const bool viaProxy = route.viaProxy();

        if (connection().isOpen() &&
            (route.host != peerHost || route.port != peerPort || tlsTarget(url) != peerTlsTarget))
            closeConnection();

        RequestOptions options;
        options.viaProxy = viaProxy;
        options.userAgent = owner.userAgent;
        if (route.upFront) {
            options.basicAuthentication = true;
            options.proxyUsername = route.upFront->username;
            options.proxyPassword = route.upFront->password;
        }
        // Inside the tunnel the request is the one the site would get
        // directly; the proxy's credentials went with CONNECT alone.
        RequestOptions getOptions = options;
        getOptions.viaProxy = viaProxy && !url.secure();
        getOptions.rangeFrom = planner.request().rangeFrom;
        getOptions.ifRange = planner.request().ifRange;
        const std::string request = writeGetRequest(url, getOptions);

        for (int attempt = 0;; ++attempt) {
            bool reused = connection().isOpen();
            if (reused && connection().isStale()) {
                closeConnection();
                reused = false;
            }
            if (!connection().isOpen())
                open(route, url, options);
            // A kept-alive connection may have been closed by the server
            // just as we sent; then, and only when nothing of the reply
            // came, the request goes once more on a new connection.
            const bool mayRetry = reused && attempt == 0 && !cancelled;
            reader.reset();
            received = 0;
            try {
                log.get(address, route, getOptions);
                connection().writeAll(request.data(), request.size(), owner.readTimeout, hook());
                if (readHead()) {
                    log.reply(reader, false);
                    break;
                }
                closeConnection();
                if (mayRetry && !cancelled) {
                    log.resending();
                    continue;
                }
                throw HttpError("Connection closed without a reply", HttpError::Kind::Broken);
            } catch (const TransportError &e) {
                closeConnection();
                if (mayRetry && !cancelled && e.kind() == TransportError::Kind::Reset &&
                    received == 0) {
                    log.resending();
                    continue;
                }
                throw brokenBy(e);
            } catch (...) {
                closeConnection();
                throw;
            }
        }

        std::string refused;
        if (reader.status() == 407 && viaProxy && !url.secure()) {
            const auto send = [&](std::string_view authorization) {
                RequestOptions signed_ = getOptions;
                signed_.proxyAuthorization = authorization;
                const std::string again = writeGetRequest(url, signed_);
                received = 0;
                log.get(address, route, signed_);
                connection().writeAll(again.data(), again.size(), owner.readTimeout, hook());
                if (!readHead())
                    throw HttpError("Connection closed without a reply", HttpError::Kind::Broken);
                log.reply(reader, false);
            };
            try {
                signOnAtProxy(route, send, refused);
            } catch (const TransportError &e) {
                closeConnection();
                throw brokenBy(e);
            } catch (...) {
                closeConnection();
                throw;
            }
        }

        ReplyHead head = headOf(reader);
        head.statusLine += refused;
        const BodyPlan plan = planner.headArrived(head);
        bool complete = false;
        try {
            switch (plan.take) {
            case BodyPlan::Take::Refuse:
                // Not a byte of it is taken: the connection goes with it.
                closeConnection();
                return;
            case BodyPlan::Take::Discard: {
                // The body of an error reply is read only to keep the
                // connection in step: it goes nowhere and is no progress
                // of the file asked for.
                DiscardSink discard;
                BodyProgress unreported;
                unreported.report = false;
                complete = readBody(discard, unreported);
                break;
            }
            case BodyPlan::Take::FromStart:
                // What an earlier attempt left in the sink goes.
                if (progress.count > 0 || progress.active) {
                    sink.restart();
                    progress.count = 0;
                    progress.active = false;
                }
                complete = readBody(sink, progress, false, plan.total);
                break;
            case BodyPlan::Take::Continuing:
                complete = readBody(sink, progress, true, plan.total);
                break;
            }
        } catch (...) {
            closeConnection();
            throw;
        }
        if (complete && (!reader.keepAlive() || rxBegin != rxEnd))
            closeConnection();
    }

    // What the planner needs of the head the reader holds.
    static ReplyHead headOf(const ResponseReader &reader)
    {
        const ResponseReader::ResumeHeaders &kept = reader.resumeHeaders();
        ReplyHead head;
        head.status = reader.status();
        head.statusLine = reader.statusLine();
        head.contentLength = reader.bodyKind() == ResponseReader::BodyKind::Length
                                 ? reader.contentLength()
                             : reader.bodyKind() == ResponseReader::BodyKind::None ? 0
                                                                                   : -1;
        head.etag = kept.etag;
        head.lastModified = kept.lastModified;
        head.contentRange = kept.contentRange;
        head.retryAfter = kept.retryAfter;
        head.contentEncoding = kept.contentEncoding;
        return head;
    }
};

HttpClient::HttpClient(std::unique_ptr<Transport> transport,
                       std::shared_ptr<SecureChannel> secureChannel)
    : impl_(std::make_unique<Impl>(*this, std::move(transport), std::move(secureChannel)))
{
}

HttpClient::~HttpClient() = default;

std::string HttpClient::get(std::string_view url, const RetryPolicy &policy)
{
    return get(url, RequestHooks{events, policy, waitHook, retryPause, {}});
}

std::string HttpClient::get(std::string_view url, const RequestHooks &hooks)
{
    StringSink sink;
    // A body in memory is short: another attempt asks for all of it, and
    // any 2xx reply is the answer.
    RequestHooks fromTheStart = hooks;
    fromTheStart.retries.resume = false;
    fromTheStart.retries.fileReply = false;
    if (impl_->run(url, sink, fromTheStart) == Outcome::Cancelled)
        throw HttpError(ClosedGracefully);
    return std::move(sink.text);
}

HttpClient::Outcome HttpClient::get(std::string_view url, BodySink &sink)
{
    return impl_->run(url, sink, RequestHooks{events, retries, waitHook, retryPause, {}});
}

HttpClient::Outcome HttpClient::get(std::string_view url, BodySink &sink, const RequestHooks &hooks)
{
    return impl_->run(url, sink, hooks);
}

void HttpClient::disconnect()
{
    Impl &impl = *impl_;
    if (!impl.running) {
        impl.closeConnection();
        return;
    }
    // Called from inside the request (an event or the wait hook), maybe
    // from inside the TLS transport's own code: close the connection, and
    // leave its objects to the request, which ends them as it unwinds.
    impl.cancelled = true;
    if (impl.tls)
        impl.tls->close();
    impl.transport->close();
}

bool HttpClient::connected() const
{
    return impl_->connection().isOpen();
}

} // namespace tzl::http
