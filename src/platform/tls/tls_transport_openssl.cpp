// SPDX-License-Identifier: MIT
// The TLS backend of systems other than Windows: OpenSSL 3, reading and
// writing memory buffers alone, under the session of tls_session.cpp.
#if defined(_WIN32)
#error "tls_transport_openssl.cpp is for systems other than Windows; use tls_transport_win.cpp"
#endif

#include "platform/tls/tls_anchors.h"
#include "platform/tls/tls_session.h"

#include "routines/http/host_match.h"

#include <algorithm>
#include <climits>
#include <string>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace tzl::platform::tls
{

namespace
{

using Kind = TlsFailure::Kind;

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

std::string bytesOf(const ASN1_STRING *s)
{
    return {reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)),
            static_cast<std::size_t>(ASN1_STRING_length(s))};
}

http::CertificateNames namesOf(X509 *cert)
{
    http::CertificateNames names;
    auto *alt = static_cast<GENERAL_NAMES *>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    for (int i = 0; i < sk_GENERAL_NAME_num(alt); ++i) {
        const GENERAL_NAME *name = sk_GENERAL_NAME_value(alt, i);
        if (name->type == GEN_DNS)
            names.dnsNames.push_back(bytesOf(name->d.dNSName));
        else if (name->type == GEN_IPADD)
            names.ipAddresses.push_back(bytesOf(name->d.iPAddress));
    }
    GENERAL_NAMES_free(alt);
    const X509_NAME *subject = X509_get_subject_name(cert);
    for (int i = -1; (i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) >= 0;) {
        unsigned char *utf8 = nullptr;
        const int length =
            ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i)));
        if (length < 0)
            break;
        names.commonNames.emplace_back(reinterpret_cast<const char *>(utf8),
                                       static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
    }
    return names;
}

class OpenSslEngine final : public TlsEngine
{
public:
    OpenSslEngine(SSL *ssl, const TlsPeer &peer)
        : ssl_(ssl), host_(peer.host), address_(peer.address)
    {
        in_ = BIO_new(BIO_s_mem());
        out_ = BIO_new(BIO_s_mem());
        if (in_ == nullptr || out_ == nullptr) {
            BIO_free(in_);
            BIO_free(out_);
            SSL_free(ssl_);
            throw TlsFailure{Kind::CannotStart, sslReason()};
        }
        // An empty input buffer means "wait for more", not the end: the end
        // is what the plain transport reports.
        BIO_set_mem_eof_return(in_, -1);
        SSL_set_bio(ssl_, in_, out_); // the SSL owns both from here on
        SSL_set_app_data(ssl_, this); // for checkHost
    }

    ~OpenSslEngine() override { SSL_free(ssl_); }

    OpenSslEngine(const OpenSslEngine &) = delete;
    OpenSslEngine &operator=(const OpenSslEngine &) = delete;

    const std::string &host() const { return host_; }
    bool address() const { return address_; }

    Step handshake(PeerBytes &in, std::string &out) override
    {
        takeIn(in);
        ERR_clear_error();
        const int rc = SSL_connect(ssl_);
        const int error = rc == 1 ? SSL_ERROR_NONE : SSL_get_error(ssl_, rc);
        giveOut(out);
        if (rc == 1)
            return Step::Done;
        if (error == SSL_ERROR_WANT_READ)
            return Step::NeedInput;
        throw handshakeFailure();
    }

    std::optional<std::size_t> read(PeerBytes &in, char *data, std::size_t size,
                                    std::string &out) override
    {
        takeIn(in);
        ERR_clear_error();
        const int n = SSL_read(ssl_, data, static_cast<int>(std::min<std::size_t>(size, INT_MAX)));
        const int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, n);
        giveOut(out);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (error == SSL_ERROR_ZERO_RETURN)
            return 0; // the peer's close_notify: a clean end
        if (error == SSL_ERROR_WANT_READ)
            return std::nullopt;
        throw TlsFailure{Kind::Connection, sslReason()};
    }

    std::size_t write(PeerBytes &in, const char *data, std::size_t size, std::string &out) override
    {
        takeIn(in);
        ERR_clear_error();
        const int n = SSL_write(ssl_, data, static_cast<int>(std::min<std::size_t>(size, 65536)));
        const int error = n > 0 ? SSL_ERROR_NONE : SSL_get_error(ssl_, n);
        giveOut(out);
        if (n > 0)
            return static_cast<std::size_t>(n);
        if (error == SSL_ERROR_WANT_READ)
            return 0;
        throw TlsFailure{Kind::Connection, sslReason()};
    }

    bool holdsUnread() const override { return SSL_has_pending(ssl_) || BIO_ctrl_pending(in_) > 0; }

    void closeNotify(std::string &out) override
    {
        ERR_clear_error();
        if (SSL_shutdown(ssl_) >= 0)
            giveOut(out);
        ERR_clear_error();
    }

private:
    void takeIn(PeerBytes &in)
    {
        if (in.empty())
            return;
        if (BIO_write(in_, in.data(), static_cast<int>(in.size())) != static_cast<int>(in.size()))
            throw TlsFailure{Kind::Connection, "out of memory"};
        in.clear();
    }

    void giveOut(std::string &out)
    {
        char *data = nullptr;
        const long size = BIO_get_mem_data(out_, &data);
        if (size <= 0)
            return;
        out.append(data, static_cast<std::size_t>(size));
        (void)BIO_reset(out_);
    }

    TlsFailure handshakeFailure() const
    {
        switch (const long verdict = SSL_get_verify_result(ssl_)) {
        case X509_V_OK:
            break;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return {Kind::OtherHost};
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return {Kind::Expired};
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return {Kind::NotYetValid};
        default:
            return {Kind::Untrusted, X509_verify_cert_error_string(verdict)};
        }
        return {isVersionFailure(ERR_peek_last_error()) ? Kind::NoCommonVersion : Kind::Handshake,
                sslReason()};
    }

    SSL *ssl_;
    BIO *in_ = nullptr;  // from the peer, for OpenSSL to read
    BIO *out_ = nullptr; // from OpenSSL, for the peer
    std::string host_;
    bool address_;
};

// The host check of the chain's verification. It runs in the place of
// the revocation check, which this build never asks for: after the chain
// is built and trusted, before the signatures and validity periods, where
// OpenSSL checks a host it was given, so that an untrusted certificate is
// named untrusted and a certificate for another host names that before its
// dates.
int checkHost(X509_STORE_CTX *store)
{
    const auto *ssl = static_cast<const SSL *>(
        X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    const auto *engine = ssl ? static_cast<const OpenSslEngine *>(SSL_get_app_data(ssl)) : nullptr;
    X509 *leaf = X509_STORE_CTX_get0_cert(store);
    if (engine != nullptr && leaf != nullptr && http::issuedFor(namesOf(leaf), engine->host()))
        return 1;
    X509_STORE_CTX_set_error_depth(store, 0);
    X509_STORE_CTX_set_current_cert(store, leaf);
    X509_STORE_CTX_set_error(store, engine && engine->address() ? X509_V_ERR_IP_ADDRESS_MISMATCH
                                                                : X509_V_ERR_HOSTNAME_MISMATCH);
    const X509_STORE_CTX_verify_cb verdict = X509_STORE_CTX_get_verify_cb(store);
    return verdict ? verdict(0, store) : 0;
}

class OpenSslBackend final : public TlsBackend
{
public:
    explicit OpenSslBackend(std::string_view extraAnchorsPem)
    {
        ERR_clear_error();
        ctx_ = SSL_CTX_new(TLS_client_method());
        if (ctx_ == nullptr) {
            startFailure_ = sslReason();
            return;
        }
        // TLS 1.0 and 1.1 are deprecated (RFC 8996).
        SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
        SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
        // A server may not renegotiate in the middle of a download.
        SSL_CTX_set_options(ctx_, SSL_OP_NO_RENEGOTIATION);
        SSL_CTX_set_default_verify_paths(ctx_);
        X509_STORE *store = SSL_CTX_get_cert_store(ctx_);
        X509_STORE_set_check_revocation(store, checkHost);
        addAnchors(store, build::TlsAnchorsPem);
        addAnchors(store, extraAnchorsPem);
        ERR_clear_error();
    }

    ~OpenSslBackend() override { SSL_CTX_free(ctx_); }
    OpenSslBackend(const OpenSslBackend &) = delete;
    OpenSslBackend &operator=(const OpenSslBackend &) = delete;

    std::unique_ptr<TlsEngine> engineFor(const TlsPeer &peer) override
    {
        if (ctx_ == nullptr)
            throw TlsFailure{Kind::CannotStart, startFailure_};
        ERR_clear_error();
        SSL *ssl = SSL_new(ctx_);
        if (ssl == nullptr)
            throw TlsFailure{Kind::CannotStart, sslReason()};
        if (!peer.address && SSL_set_tlsext_host_name(ssl, peer.name.c_str()) != 1) {
            SSL_free(ssl);
            return nullptr;
        }
        return std::make_unique<OpenSslEngine>(ssl, peer);
    }

private:
    SSL_CTX *ctx_ = nullptr;
    std::string startFailure_;
};

} // namespace

std::unique_ptr<TlsBackend> makeTlsBackend(std::string_view extraAnchorsPem)
{
    return std::make_unique<OpenSslBackend>(extraAnchorsPem);
}

} // namespace tzl::platform::tls
