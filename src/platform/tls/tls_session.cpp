// SPDX-License-Identifier: MIT
#include "platform/tls/tls_session.h"
#include "platform/tls/tls_transport.h"

#include "routines/http/host_match.h"

#include <cstring>
#include <mutex>

namespace tzl::platform
{

namespace tls
{

using http::TransportError;
using namespace std::chrono_literals;

namespace
{

// The most a handshake message or a record may take before it is whole.
constexpr std::size_t MaxInput = 1 << 20;

std::string failureText(const TlsFailure &failure, const std::string &host)
{
    using Kind = TlsFailure::Kind;
    const std::string certificate = "The certificate of " + host;
    switch (failure.kind) {
    case Kind::CannotStart:
        return "TLS cannot start: " + failure.reason;
    case Kind::Handshake:
        return "The TLS handshake with " + host + " failed: " + failure.reason;
    case Kind::NoCommonVersion:
        return "The TLS handshake with " + host + " failed: " + failure.reason +
               " (the server offers no TLS version from 1.2 on)";
    case Kind::Untrusted:
        return certificate + " is not trusted: " + failure.reason;
    case Kind::OtherHost:
        return certificate + " was issued for another host";
    case Kind::Expired:
        return certificate + " has expired";
    case Kind::NotYetValid:
        return certificate + " is not yet valid";
    case Kind::Connection:
        break;
    }
    return "The TLS connection to " + host + " failed: " + failure.reason;
}

// What no TLS library takes as a server's name, whatever it makes of the
// rest.
bool isPlausibleName(const std::string &name)
{
    return !name.empty() &&
           name.find_first_of(std::string_view(" \t\r\n/\0", 6)) == std::string::npos;
}

} // namespace

void PeerBytes::keepLast(std::size_t n)
{
    if (n >= size_)
        return;
    std::memmove(buffer_.data(), buffer_.data() + (size_ - n), n);
    size_ = n;
}

// The connection that carries the bytes inside TLS: a decorator of the
// plain transport around one engine.
class TlsSession final : public http::Transport
{
public:
    TlsSession(http::Transport &plain, std::string host, std::unique_ptr<TlsEngine> engine)
        : plain_(plain), host_(std::move(host)), engine_(std::move(engine))
    {
    }

    ~TlsSession() override { close(); }

    TlsSession(const TlsSession &) = delete;
    TlsSession &operator=(const TlsSession &) = delete;

    void handshake(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        for (;;) {
            const TlsEngine::Step step = run([&] { return engine_->handshake(in_, out_); });
            send(timeout, hook);
            if (step == TlsEngine::Step::Done)
                return;
            if (step == TlsEngine::Step::NeedInput && !fill(timeout, hook)) {
                // A close in the middle of the handshake is a broken
                // connection, which another one may get past.
                const TransportError closed =
                    failure({TlsFailure::Kind::Handshake, "the server closed the connection"});
                throw TransportError(TransportError::Kind::Reset, closed.what());
            }
        }
    }

    void connect(const std::string &, std::uint16_t, std::chrono::milliseconds,
                 const http::WaitHook &) override
    {
        throw TransportError(TransportError::Kind::Other,
                             "A TLS connection is opened by its secure channel");
    }

    std::size_t readSome(char *data, std::size_t size, std::chrono::milliseconds timeout,
                         const http::WaitHook &hook) override
    {
        requireOpen();
        for (;;) {
            const std::optional<std::size_t> n =
                run([&] { return engine_->read(in_, data, size, out_); });
            // A TLS 1.3 key update asks for an answer while we read.
            send(timeout, hook);
            if (n)
                return *n;
            if (!fill(timeout, hook))
                throw uncleanEnd();
        }
    }

    void writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                  const http::WaitHook &hook) override
    {
        requireOpen();
        while (size > 0) {
            const std::size_t n = run([&] { return engine_->write(in_, data, size, out_); });
            send(timeout, hook);
            if (n == 0 && !fill(timeout, hook))
                throw uncleanEnd();
            data += n;
            size -= n;
        }
    }

    bool isStale() const override
    {
        if (!open_)
            return true;
        // Records taken in but not read, or anything the peer sent since:
        // on an idle connection that is its close_notify or bytes nobody
        // asked for.
        if (!in_.empty() || engine_->holdsUnread())
            return true;
        return plain_.isStale();
    }

    bool isOpen() const override { return open_ && plain_.isOpen(); }

    void close() override
    {
        if (!open_)
            return;
        open_ = false;
        if (healthy_ && plain_.isOpen()) {
            // A close_notify tells the server that we end the exchange on
            // purpose (RFC 8446, 6.1). It is sent only if the connection
            // takes it at once: closing never waits for the peer.
            engine_->closeNotify(out_);
            sendQuietly();
        }
        plain_.close();
    }

private:
    void requireOpen() const
    {
        if (!isOpen())
            throw TransportError(TransportError::Kind::Other, "Not connected");
    }

    // One call of the engine. When it fails, the alert that says why goes
    // to the peer, if the connection takes it at once.
    template <class Call> auto run(Call call) -> decltype(call())
    {
        try {
            return call();
        } catch (const TlsFailure &f) {
            sendQuietly();
            throw failure(f);
        }
    }

    // Sends what the engine has written for the peer.
    void send(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        if (out_.empty())
            return;
        try {
            plain_.writeAll(out_.data(), out_.size(), timeout, hook);
        } catch (...) {
            // A record sent in part leaves the stream out of step.
            healthy_ = false;
            out_.clear();
            throw;
        }
        out_.clear();
    }

    void sendQuietly()
    {
        if (out_.empty() || !plain_.isOpen()) {
            out_.clear();
            return;
        }
        try {
            send(0ms, {});
        } catch (const TransportError &) {
        }
    }

    // Takes in what the peer sent next. False when it has closed the
    // connection.
    bool fill(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        std::vector<char> &buffer = in_.buffer_;
        if (buffer.size() - in_.size_ < 4096) {
            if (buffer.size() >= MaxInput)
                throw failure({TlsFailure::Kind::Connection, "a record is too long"});
            buffer.resize(buffer.size() * 2);
        }
        const std::size_t n =
            plain_.readSome(buffer.data() + in_.size_, buffer.size() - in_.size_, timeout, hook);
        if (n == 0)
            return false;
        in_.size_ += n;
        return true;
    }

    TransportError failure(const TlsFailure &f)
    {
        healthy_ = false;
        const bool certificate =
            f.kind == TlsFailure::Kind::Untrusted || f.kind == TlsFailure::Kind::OtherHost ||
            f.kind == TlsFailure::Kind::Expired || f.kind == TlsFailure::Kind::NotYetValid;
        return TransportError(certificate ? TransportError::Kind::Refused
                                          : TransportError::Kind::Other,
                              failureText(f, host_));
    }

    // The connection ended without the peer's close_notify: whatever came
    // last may be cut short (RFC 8446, 6.1), so it is never an end.
    TransportError uncleanEnd()
    {
        healthy_ = false;
        return TransportError(TransportError::Kind::Reset,
                              "The connection to " + host_ +
                                  " was closed without a TLS close_notify: the reply may be "
                                  "incomplete");
    }

    http::Transport &plain_;
    std::string host_; // as the caller named it, for the texts
    std::unique_ptr<TlsEngine> engine_;
    PeerBytes in_;
    std::string out_; // from the engine, for the peer
    bool open_ = true;
    // No fatal failure so far: a close_notify can still be sent.
    bool healthy_ = true;
};

namespace
{

class TlsChannel final : public http::SecureChannel
{
public:
    explicit TlsChannel(std::string_view extraAnchorsPem) : extraAnchorsPem_(extraAnchorsPem) {}

    std::unique_ptr<http::Transport> secure(http::Transport &plain, const std::string &host,
                                            std::chrono::milliseconds timeout,
                                            const http::WaitHook &hook) override
    {
        // Made at the first https address: loading the system's store
        // takes a moment that a run with http addresses alone never needs.
        std::call_once(made_, [this] { backend_ = makeTlsBackend(extraAnchorsPem_); });
        TlsPeer peer{host, std::string(http::withoutRootDot(host)), false};
        peer.address = !http::addressBytes(peer.name).empty();
        std::unique_ptr<TlsEngine> engine;
        try {
            engine = backend_->engineFor(peer);
        } catch (const TlsFailure &failure) {
            throw TransportError(TransportError::Kind::Other, failureText(failure, host));
        }
        if (engine == nullptr || !isPlausibleName(peer.name))
            throw TransportError(TransportError::Kind::Other,
                                 "TLS cannot start: \"" + host + "\" is no valid host name");
        auto session = std::make_unique<TlsSession>(plain, host, std::move(engine));
        session->handshake(timeout, hook);
        return session;
    }

private:
    std::string extraAnchorsPem_;
    std::once_flag made_;
    std::unique_ptr<TlsBackend> backend_;
};

} // namespace

} // namespace tls

std::shared_ptr<http::SecureChannel> makePlatformSecureChannel()
{
    return std::make_shared<tls::TlsChannel>(std::string_view{});
}

std::shared_ptr<http::SecureChannel> makePlatformSecureChannel(std::string_view extraAnchorsPem)
{
    return std::make_shared<tls::TlsChannel>(extraAnchorsPem);
}

} // namespace tzl::platform
