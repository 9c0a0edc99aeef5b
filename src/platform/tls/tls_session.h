// SPDX-License-Identifier: MIT
// TLS over the plain transport, written once for every backend. The
// session (tls_session.cpp) owns the connection: it moves the bytes over
// the plain transport, so that its deadlines and wait hook hold for TLS
// too and a proxy's tunnel is no different from a direct connection; it
// keeps the state, ends TLS and words every failure. A backend
// (tls_transport_openssl.cpp or tls_transport_win.cpp, as CMake chose)
// supplies the engine that turns bytes into records and back in memory,
// and checks the server's certificate.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tzl::platform::tls
{

// Why an engine gave up. The session words it with the host's name.
struct TlsFailure {
    enum class Kind {
        CannotStart,     // "TLS cannot start: REASON"
        Handshake,       // "The TLS handshake with HOST failed: REASON"
        NoCommonVersion, // the same, the server offering no TLS version from 1.2 on
        Untrusted,       // "The certificate of HOST is not trusted: REASON"
        OtherHost,       // "The certificate of HOST was issued for another host"
        Expired,         // "The certificate of HOST has expired"
        NotYetValid,     // "The certificate of HOST is not yet valid"
        Connection,      // "The TLS connection to HOST failed: REASON"
    };
    Kind kind;
    std::string reason = {};
};

// The bytes the peer sent that the engine has not taken yet, the oldest
// first. The session adds to them as they come in.
class PeerBytes
{
public:
    char *data() { return buffer_.data(); }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() { size_ = 0; }
    // Keeps the last n bytes: what an engine leaves of a record that is not
    // whole yet.
    void keepLast(std::size_t n);

private:
    friend class TlsSession;
    std::vector<char> buffer_ = std::vector<char>(32768);
    std::size_t size_ = 0;
};

// One TLS connection of a backend, with no input or output of its own:
// each call takes what it can of the peer's bytes from in and appends what
// must go to the peer to out, which the session sends before it waits for
// anything. Every failure is a TlsFailure; after one the engine is not
// called again but to end TLS.
class TlsEngine
{
public:
    virtual ~TlsEngine() = default;

    enum class Step {
        Done,      // the handshake is over
        Again,     // call once more, without waiting for the peer
        NeedInput, // call again once more of the peer's bytes are in
    };
    // One step of the handshake; the first one starts it.
    virtual Step handshake(PeerBytes &in, std::string &out) = 0;

    // Puts at most size decrypted bytes into data and returns their count,
    // 0 once the peer has ended TLS with its close_notify; nothing while no
    // whole record is in.
    virtual std::optional<std::size_t> read(PeerBytes &in, char *data, std::size_t size,
                                            std::string &out) = 0;

    // Encrypts the first bytes of data, at most size, and returns how many
    // it took: 0 when it needs the peer's bytes first.
    virtual std::size_t write(PeerBytes &in, const char *data, std::size_t size,
                              std::string &out) = 0;

    // Whether decrypted bytes, or records taken in, wait to be read.
    virtual bool holdsUnread() const = 0;

    // Appends the close_notify, where the engine can still make one. Never
    // throws.
    virtual void closeNotify(std::string &out) = 0;
};

// The server an engine is made for.
struct TlsPeer {
    std::string host; // as the caller named it, for the certificate check
    std::string name; // without a last dot: the server name sent
    bool address;     // an IP address, for which no server name goes (RFC 6066, 3)
};

// A TLS library or system, set up for a secure channel.
class TlsBackend
{
public:
    virtual ~TlsBackend() = default;

    // An engine for one connection; null when the backend cannot take the
    // name. Throws a TlsFailure of the kind CannotStart.
    virtual std::unique_ptr<TlsEngine> engineFor(const TlsPeer &peer) = 0;
};

// Defined by the backend that CMake picked: TLS 1.2 or newer, trusting the
// system's roots, the build's anchors (TZL_TLS_ANCHORS) and those of
// extraAnchorsPem.
std::unique_ptr<TlsBackend> makeTlsBackend(std::string_view extraAnchorsPem);

} // namespace tzl::platform::tls
