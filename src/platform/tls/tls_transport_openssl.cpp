// SPDX-License-Identifier: MIT
// TLS with OpenSSL 3 as a decorator of the plain transport. OpenSSL reads
// and writes memory buffers only; the bytes go through the plain transport,
// so its deadlines and wait hook hold for TLS too, and a proxy's tunnel is
// no different from a direct connection.
#if defined(_WIN32)
#error "tls_transport_openssl.cpp is for systems other than Windows; use tls_transport_win.cpp"
#endif

#include "platform/tls/tls_anchors.h"
#include "platform/tls/tls_transport.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace tzl::platform
{

namespace
{

using http::TransportError;
using namespace std::chrono_literals;

// The reason of the last error OpenSSL queued, as its text names it.
std::string sslReason()
{
    const unsigned long code = ERR_peek_last_error();
    if (code == 0)
        return "unknown error";
    if (const char *reason = ERR_reason_error_string(code))
        return reason;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// The failures of the handshake that mean the two ends share no TLS
// version: a server that stops at TLS 1.1 or older.
bool isVersionFailure(unsigned long code)
{
    if (ERR_GET_LIB(code) != ERR_LIB_SSL)
        return false;
    const int reason = ERR_GET_REASON(code);
    return reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION ||
           reason == SSL_R_NO_PROTOCOLS_AVAILABLE;
}

bool isIpAddress(const std::string &host)
{
    ASN1_OCTET_STRING *ip = a2i_IPADDRESS(host.c_str());
    ASN1_OCTET_STRING_free(ip);
    return ip != nullptr;
}

// Adds every certificate of a PEM bundle to the store. A broken entry ends
// the bundle: the certificates it held are then simply not trusted.
void addAnchors(X509_STORE *store, std::string_view pem)
{
    if (pem.empty())
        return;
    BIO *in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (in == nullptr)
        return;
    while (X509 *cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
        X509_STORE_add_cert(store, cert); // takes its own reference
        X509_free(cert);
    }
    BIO_free(in);
    ERR_clear_error(); // the end of the bundle reads as an error
}

class TlsTransport final : public http::Transport
{
public:
    TlsTransport(http::Transport &plain, SSL *ssl, std::string host)
        : plain_(plain), ssl_(ssl), host_(std::move(host)), buffer_(32768)
    {
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        if (in_ == nullptr || out_ == nullptr) {
            BIO_free(in_);
            BIO_free(out_);
            SSL_free(ssl_);
            throw TransportError(TransportError::Kind::Other, "TLS cannot start: " + sslReason());
        }
        // An empty input buffer means "wait for more", not the end: the end
        // is what the plain transport reports.
        BIO_set_mem_eof_return(in_, -1);
        SSL_set_bio(ssl_, in_, out_); // the SSL owns both from here on
    }

    ~TlsTransport() override
    {
        close();
        SSL_free(ssl_);
    }

    TlsTransport(const TlsTransport &) = delete;
    TlsTransport &operator=(const TlsTransport &) = delete;

    void handshake(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        for (;;) {
            ERR_clear_error();
            const int rc = SSL_connect(ssl_);
            const int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, rc);
            if (rc == 1) {
                flush(timeout, hook);
                return;
            }
            if (error == SSL_ERROR_WANT_READ) {
                flush(timeout, hook);
                if (!fill(timeout, hook)) {
                    healthy_ = false;
                    throw TransportError(TransportError::Kind::Other,
                                         "The TLS handshake with " + host_ +
                                             " failed: the server closed the connection");
                }
                continue;
            }
            // The alert that says why goes to the server, if it takes it
            // at once.
            try {
                flush(0ms, {});
            } catch (const TransportError &) {
            }
            throw handshakeFailure();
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
        const int wanted = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
        for (;;) {
            ERR_clear_error();
            const int n = SSL_read(ssl_, data, wanted);
            const int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, n);
            // A TLS 1.3 key update asks for an answer while we read.
            flush(timeout, hook);
            if (n > 0)
                return static_cast<std::size_t>(n);
            switch (error) {
            case SSL_ERROR_ZERO_RETURN:
                return 0; // the peer's close_notify: a clean end
            case SSL_ERROR_WANT_READ:
                if (!fill(timeout, hook))
                    throw uncleanEnd();
                continue;
            default:
                throw failure();
            }
        }
    }

    void writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                  const http::WaitHook &hook) override
    {
        requireOpen();
        while (size > 0) {
            ERR_clear_error();
            const int n =
                SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 65536)));
            const int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, n);
            flush(timeout, hook);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (error == SSL_ERROR_WANT_READ) {
                if (!fill(timeout, hook))
                    throw uncleanEnd();
                continue;
            }
            throw failure();
        }
    }

    bool isStale() const override
    {
        if (!open_)
            return true;
        // Records taken in but not read, or anything the peer sent since:
        // on an idle connection that is its close_notify or bytes nobody
        // asked for.
        if (SSL_has_pending(ssl_) || BIO_ctrl_pending(in_) > 0)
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
            ERR_clear_error();
            if (SSL_shutdown(ssl_) >= 0) {
                try {
                    flush(0ms, {});
                } catch (const TransportError &) {
                }
            }
            ERR_clear_error();
        }
        plain_.close();
    }

private:
    void requireOpen() const
    {
        if (!isOpen())
            throw TransportError(TransportError::Kind::Other, "Not connected");
    }

    // Sends what OpenSSL has written for the peer.
    void flush(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        char *data = nullptr;
        const long size = BIO_get_mem_data(out_, &data);
        if (size <= 0)
            return;
        try {
            plain_.writeAll(data, static_cast<std::size_t>(size), timeout, hook);
        } catch (...) {
            // A record sent in part leaves the stream out of step.
            healthy_ = false;
            throw;
        }
        (void)BIO_reset(out_);
    }

    // Takes in what the peer sent next. False when it has closed the
    // connection.
    bool fill(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        const std::size_t n = plain_.readSome(buffer_.data(), buffer_.size(), timeout, hook);
        if (n == 0)
            return false;
        if (BIO_write(in_, buffer_.data(), static_cast<int>(n)) != static_cast<int>(n)) {
            healthy_ = false;
            throw TransportError(TransportError::Kind::Other,
                                 "The TLS connection to " + host_ + " failed: out of memory");
        }
        return true;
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

    TransportError failure()
    {
        healthy_ = false;
        return TransportError(TransportError::Kind::Other,
                              "The TLS connection to " + host_ + " failed: " + sslReason());
    }

    TransportError handshakeFailure()
    {
        healthy_ = false;
        const long verdict = SSL_get_verify_result(ssl_);
        if (verdict != X509_V_OK) {
            const std::string subject = "The certificate of " + host_;
            switch (verdict) {
            case X509_V_ERR_HOSTNAME_MISMATCH:
            case X509_V_ERR_IP_ADDRESS_MISMATCH:
                return TransportError(TransportError::Kind::Other,
                                      subject + " was issued for another host");
            case X509_V_ERR_CERT_HAS_EXPIRED:
                return TransportError(TransportError::Kind::Other, subject + " has expired");
            case X509_V_ERR_CERT_NOT_YET_VALID:
                return TransportError(TransportError::Kind::Other, subject + " is not yet valid");
            default:
                return TransportError(
                    TransportError::Kind::Other,
                    subject + " is not trusted: " + X509_verify_cert_error_string(verdict));
            }
        }
        std::string text = "The TLS handshake with " + host_ + " failed: " + sslReason();
        if (isVersionFailure(ERR_peek_last_error()))
            text += " (the server offers no TLS version from 1.2 on)";
        return TransportError(TransportError::Kind::Other, text);
    }

    http::Transport &plain_;
    SSL *ssl_;
    BIO *in_ = nullptr;  // from the peer, for OpenSSL to read
    BIO *out_ = nullptr; // from OpenSSL, for the peer
    std::string host_;
    std::vector<char> buffer_;
    bool open_ = true;
    // No fatal failure so far: a close_notify can still be sent.
    bool healthy_ = true;
};

class OpenSslChannel final : public http::SecureChannel
{
public:
    explicit OpenSslChannel(std::string_view extraAnchorsPem) : extraAnchorsPem_(extraAnchorsPem) {}

    ~OpenSslChannel() override { SSL_CTX_free(ctx_); }
    OpenSslChannel(const OpenSslChannel &) = delete;
    OpenSslChannel &operator=(const OpenSslChannel &) = delete;

    std::unique_ptr<http::Transport> secure(http::Transport &plain, const std::string &host,
                                            std::chrono::milliseconds timeout,
                                            const http::WaitHook &hook) override
    {
        ERR_clear_error();
        // Made at the first https address: loading the system's store
        // takes a moment that a run with http addresses alone never needs.
        std::call_once(ctxMade_, [this] { makeContext(); });
        SSL *ssl = ctx_ ? SSL_new(ctx_) : nullptr;
        if (ssl == nullptr)
            throw TransportError(TransportError::Kind::Other, "TLS cannot start: " + sslReason());
        // A fully qualified name's last dot is no part of the name the
        // certificate carries, nor of the server name sent (RFC 6066, 3).
        std::string name = host;
        if (name.size() > 1 && name.back() == '.')
            name.pop_back();
        X509_VERIFY_PARAM *param = SSL_get0_param(ssl);
        bool named = false;
        if (isIpAddress(name)) {
            // RFC 6066, 3: no server name for an address literal.
            named = X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
        } else {
            X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            named = X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) == 1 &&
                    SSL_set_tlsext_host_name(ssl, name.c_str()) == 1;
        }
        if (!named) {
            SSL_free(ssl);
            throw TransportError(TransportError::Kind::Other,
                                 "TLS cannot start: \"" + host + "\" is no valid host name");
        }
        auto tls = std::make_unique<TlsTransport>(plain, ssl, host);
        tls->handshake(timeout, hook);
        return tls;
    }

private:
    void makeContext()
    {
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (ctx_ == nullptr)
            return; // secure() reports it
        // TLS 1.0 and 1.1 are deprecated (RFC 8996).
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        // A server may not renegotiate in the middle of a download.
        SSL_CTX_set_options(ctx_, SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_set_default_verify_paths(ctx_);
        X509_STORE *store = SSL_CTX_get_cert_store(ctx_);
        addAnchors(store, build::TlsAnchorsPem);
        addAnchors(store, extraAnchorsPem_);
        ERR_clear_error();
    }

    std::string extraAnchorsPem_;
    std::once_flag ctxMade_;
    SSL_CTX *ctx_ = nullptr;
};

} // namespace

std::shared_ptr<http::SecureChannel> makePlatformSecureChannel()
{
    return std::make_shared<OpenSslChannel>(std::string_view{});
}

std::shared_ptr<http::SecureChannel> makePlatformSecureChannel(std::string_view extraAnchorsPem)
{
    return std::make_shared<OpenSslChannel>(extraAnchorsPem);
}

} // namespace tzl::platform
