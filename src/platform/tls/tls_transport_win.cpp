// SPDX-License-Identifier: MIT
// TLS with the system's own TLS (SChannel, through SSPI) as a decorator of
// the plain transport. SSPI turns records into bytes and back in memory;
// the bytes go through the plain transport, so its deadlines and wait hook
// hold for TLS too, and a proxy's tunnel is no different from a direct
// connection.
//
// The server's certificate is checked here, not by SChannel: the chain
// with the system's chain engine, trusting the system's roots and the
// anchors of the build (or of the caller), then the host name or address
// with the rules of the other platforms, then the validity period. The
// check runs as soon as the certificate is in, before the client's last
// handshake message goes out, so a refused server never sees the
// handshake end.
#if !defined(_WIN32)
#error "tls_transport_win.cpp is for Windows; other systems build tls_transport_openssl.cpp"
#endif

#define SECURITY_WIN32
// SCH_CREDENTIALS and TLS_PARAMETERS.
#define SCHANNEL_USE_BLACKLISTS
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <security.h>
#include <subauth.h>
#include <schannel.h>
// clang-format on

#include "platform/crypto/pem_certificates_win.h"
#include "platform/tls/tls_anchors.h"
#include "platform/tls/tls_transport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace tzl::platform
{

namespace
{

using http::TransportError;
using namespace std::chrono_literals;

// The most a handshake message or a record may take before it is whole.
constexpr std::size_t MaxInput = 1 << 20;

std::string statusText(SECURITY_STATUS status)
{
    struct Known {
        SECURITY_STATUS status;
        const char *text;
    };
    static const Known known[] = {
        {SEC_E_ALGORITHM_MISMATCH, "no TLS version or cipher in common"},
        {SEC_E_UNSUPPORTED_FUNCTION, "unsupported TLS version or function"},
        {SEC_E_ILLEGAL_MESSAGE, "unexpected or malformed message"},
        {SEC_E_INVALID_TOKEN, "the reply is not TLS"},
        {SEC_E_DECRYPT_FAILURE, "a record does not decrypt"},
        {SEC_E_MESSAGE_ALTERED, "a record was altered"},
        {SEC_E_OUT_OF_SEQUENCE, "a record came out of sequence"},
        {SEC_E_INTERNAL_ERROR, "internal error of the system's TLS"},
        {SEC_E_INSUFFICIENT_MEMORY, "out of memory"},
        {SEC_E_CERT_UNKNOWN, "the certificate is unknown"},
        {SEC_E_CERT_EXPIRED, "the certificate has expired"},
        {SEC_E_UNTRUSTED_ROOT, "the certificate is not trusted"},
        {SEC_E_WRONG_PRINCIPAL, "the certificate names another host"},
        {SEC_E_NO_CREDENTIALS, "no credentials"},
        {SEC_E_INVALID_HANDLE, "invalid handle"},
    };
    for (const Known &k : known)
        if (k.status == status)
            return k.text;
    char text[64];
    std::snprintf(text, sizeof text, "status 0x%08lX", static_cast<unsigned long>(status));
    return text;
}

std::wstring widen(const std::string &text)
{
    if (text.empty())
        return {};
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string narrow(const wchar_t *text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// The bytes of an address literal (4 or 16); empty for a name.
std::vector<unsigned char> addressBytes(const std::string &host)
{
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        const auto *b = reinterpret_cast<const unsigned char *>(&v4);
        return {b, b + 4};
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        const auto *b = reinterpret_cast<const unsigned char *>(&v6);
        return {b, b + 16};
    }
    return {};
}

// A DNS name of a certificate against the host name, both in lower case:
// equal, or a wildcard standing for the whole first label ("*.site.test"
// for "www.site.test", never for "site.test", nor "w*.site.test").
bool nameMatches(const std::string &pattern, const std::string &host)
{
    if (pattern == host)
        return true;
    if (pattern.size() < 4 || pattern.compare(0, 2, "*.") != 0)
        return false;
    const std::string rest = pattern.substr(1); // ".site.test"
    if (rest.find('*') != std::string::npos || rest.find('.', 1) == std::string::npos)
        return false;
    const std::size_t dot = host.find('.');
    return dot != std::string::npos && dot > 0 && host.compare(dot, std::string::npos, rest) == 0;
}

// Whether the certificate was issued for the host: an address against the
// certificate's IP addresses alone; a name against its DNS names, or, when
// it has none, against the common name of its subject.
bool issuedFor(PCCERT_CONTEXT cert, const std::string &host)
{
    const std::vector<unsigned char> address = addressBytes(host);
    const std::string name = lower(host);
    bool hasDnsNames = false;
    bool matched = false;
    const CERT_INFO *info = cert->pCertInfo;
    if (const CERT_EXTENSION *ext =
            CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension)) {
        CERT_ALT_NAME_INFO *names = nullptr;
        DWORD size = 0;
        if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                                ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                                &size)) {
            for (DWORD i = 0; i < names->cAltEntry; ++i) {
                const CERT_ALT_NAME_ENTRY &entry = names->rgAltEntry[i];
                if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS && !address.empty()) {
                    const CRYPT_DATA_BLOB &ip = entry.IPAddress;
                    matched = matched || (ip.cbData == address.size() &&
                                          std::equal(address.begin(), address.end(), ip.pbData));
                } else if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
                    hasDnsNames = true;
                    matched = matched || (address.empty() &&
                                          nameMatches(lower(narrow(entry.pwszDNSName)), name));
                }
            }
            LocalFree(names);
        }
    }
    if (matched || !address.empty() || hasDnsNames)
        return matched;
    void *type = const_cast<char *>(szOID_COMMON_NAME);
    const DWORD n = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, type, nullptr, 0);
    if (n <= 1)
        return false;
    std::wstring common(n, L'\0');
    CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, type, common.data(), n);
    return nameMatches(lower(narrow(common.c_str())), name);
}

// The trusted anchors besides the system's roots, as a store of their own.
class Anchors
{
public:
    explicit Anchors(std::string_view extraPem)
    {
        store_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
        for (std::string_view pem : {build::TlsAnchorsPem, extraPem})
            for (const auto &der : certificatesOf(pem))
                CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING, der.data(),
                                                 static_cast<DWORD>(der.size()),
                                                 CERT_STORE_ADD_USE_EXISTING, nullptr);
    }
    ~Anchors()
    {
        if (store_)
            CertCloseStore(store_, 0);
    }
    Anchors(const Anchors &) = delete;
    Anchors &operator=(const Anchors &) = delete;

    HCERTSTORE store() const { return store_; }

    bool holds(PCCERT_CONTEXT cert) const
    {
        PCCERT_CONTEXT found = CertFindCertificateInStore(store_, X509_ASN_ENCODING, 0,
                                                          CERT_FIND_EXISTING, cert, nullptr);
        if (found == nullptr)
            return false;
        CertFreeCertificateContext(found);
        return true;
    }

private:
    HCERTSTORE store_ = nullptr;
};

// Why the chain of the server's certificate does not lead to a trusted
// root; empty when it does. Problems of the validity period are left to
// the caller, which names them after the host check.
std::string untrustedReason(PCCERT_CHAIN_CONTEXT chain, const Anchors &anchors)
{
    DWORD status = chain->TrustStatus.dwErrorStatus;
    const CERT_SIMPLE_CHAIN *simple = chain->rgpChain[0];
    const DWORD length = simple->cElement;
    const PCCERT_CONTEXT root = simple->rgpElement[length - 1]->pCertContext;
    // A root that the system does not know but the build trusts.
    if ((status & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0 &&
        (status & CERT_TRUST_IS_PARTIAL_CHAIN) == 0 && anchors.holds(root))
        status &= ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT);
    // No revocation check was asked for; a time problem is named later.
    status &= ~static_cast<DWORD>(CERT_TRUST_REVOCATION_STATUS_UNKNOWN |
                                  CERT_TRUST_IS_OFFLINE_REVOCATION | CERT_TRUST_IS_NOT_TIME_VALID |
                                  CERT_TRUST_IS_NOT_TIME_NESTED);
    if (status == 0)
        return {};
    if (status & CERT_TRUST_IS_PARTIAL_CHAIN)
        return "unable to get local issuer certificate";
    if (status & CERT_TRUST_IS_UNTRUSTED_ROOT)
        return length == 1 ? "self-signed certificate"
                           : "self-signed certificate in certificate chain";
    if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID)
        return "certificate signature failure";
    if (status & CERT_TRUST_IS_REVOKED)
        return "certificate revoked";
    if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE)
        return "unsupported certificate purpose";
    if (status & (CERT_TRUST_INVALID_BASIC_CONSTRAINTS | CERT_TRUST_INVALID_EXTENSION))
        return "invalid CA certificate";
    if (status &
        (CERT_TRUST_INVALID_NAME_CONSTRAINTS | CERT_TRUST_HAS_NOT_PERMITTED_NAME_CONSTRAINT |
         CERT_TRUST_HAS_EXCLUDED_NAME_CONSTRAINT))
        return "name constraints violation";
    if (status & CERT_TRUST_IS_CYCLIC)
        return "the chain is cyclic";
    char text[64];
    std::snprintf(text, sizeof text, "chain status 0x%08lX", static_cast<unsigned long>(status));
    return text;
}

class Credentials
{
public:
    Credentials()
    {
        // Windows 10 1809 and newer take SCH_CREDENTIALS and, where the
        // system has it, speak TLS 1.3; what they must not speak is named.
        TLS_PARAMETERS tls{};
        tls.grbitDisabledProtocols =
            static_cast<DWORD>(~(SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT));
        SCH_CREDENTIALS modern{};
        modern.dwVersion = SCH_CREDENTIALS_VERSION;
        modern.dwFlags = Flags;
        modern.cTlsParameters = 1;
        modern.pTlsParameters = &tls;
        status_ = acquire(&modern);
        if (status_ == SEC_E_OK)
            return;
        // Older systems know SCHANNEL_CRED alone, and TLS 1.2 as the newest.
        SCHANNEL_CRED legacy{};
        legacy.dwVersion = SCHANNEL_CRED_VERSION;
        legacy.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        legacy.dwFlags = Flags;
        status_ = acquire(&legacy);
    }
    ~Credentials()
    {
        if (status_ == SEC_E_OK)
            FreeCredentialsHandle(&handle_);
    }
    Credentials(const Credentials &) = delete;
    Credentials &operator=(const Credentials &) = delete;

    SECURITY_STATUS status() const { return status_; }
    CredHandle *handle() { return &handle_; }

private:
    // The certificate is checked here; no client certificate is offered.
    static constexpr DWORD Flags =
        SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS | SCH_USE_STRONG_CRYPTO;

    SECURITY_STATUS acquire(void *data)
    {
        wchar_t package[] = UNISP_NAME_W;
        return AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, data,
                                         nullptr, nullptr, &handle_, nullptr);
    }

    CredHandle handle_{};
    SECURITY_STATUS status_ = SEC_E_INTERNAL_ERROR;
};

// An SSPI output buffer that the package allocated.
struct OutputToken {
    SecBuffer buffer{0, SECBUFFER_TOKEN, nullptr};
    SecBufferDesc desc{SECBUFFER_VERSION, 1, &buffer};
    ~OutputToken()
    {
        if (buffer.pvBuffer)
            FreeContextBuffer(buffer.pvBuffer);
    }
};

class TlsTransport final : public http::Transport
{
public:
    TlsTransport(http::Transport &plain, std::shared_ptr<Credentials> credentials,
                 std::shared_ptr<const Anchors> anchors, std::string host, std::string name)
        : plain_(plain), credentials_(std::move(credentials)), anchors_(std::move(anchors)),
          host_(std::move(host)), name_(std::move(name)), address_(!addressBytes(name_).empty()),
          input_(32768)
    {
    }

    ~TlsTransport() override
    {
        close();
        if (haveContext_)
            DeleteSecurityContext(&context_);
    }

    TlsTransport(const TlsTransport &) = delete;
    TlsTransport &operator=(const TlsTransport &) = delete;

    void handshake(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        // RFC 6066, 3: no server name for an address literal.
        std::wstring target = address_ ? std::wstring() : widen(name_);
        for (;;) {
            OutputToken out;
            const SECURITY_STATUS status = step(target.empty() ? nullptr : target.data(), out);
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (!fill(timeout, hook))
                    throw closedInHandshake();
                continue;
            }
            if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
                status != SEC_I_INCOMPLETE_CREDENTIALS) {
                // The alert that says why goes to the server, if it takes
                // it at once.
                sendQuietly(out.buffer);
                throw handshakeFailure(status);
            }
            if (!certificateChecked_ && !firstBytes_.empty())
                checkCertificate(status == SEC_E_OK);
            if (out.buffer.cbBuffer > 0)
                send(out.buffer, timeout, hook);
            if (status == SEC_E_OK)
                break;
            if (status == SEC_I_CONTINUE_NEEDED && inputSize_ == 0 && !fill(timeout, hook))
                throw closedInHandshake();
        }
        checkVersion();
        if (QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES, &sizes_) != SEC_E_OK)
            throw failure("the record sizes are unknown");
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
            if (plainPos_ < plainText_.size()) {
                const std::size_t n = std::min(size, plainText_.size() - plainPos_);
                std::memcpy(data, plainText_.data() + plainPos_, n);
                plainPos_ += n;
                return n;
            }
            if (peerClosed_)
                return 0;
            if (inputSize_ == 0 || !decrypt(timeout, hook)) {
                if (!fill(timeout, hook))
                    throw uncleanEnd();
            }
        }
    }

    void writeAll(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                  const http::WaitHook &hook) override
    {
        requireOpen();
        std::vector<char> record(sizes_.cbHeader + sizes_.cbMaximumMessage + sizes_.cbTrailer);
        while (size > 0) {
            const std::size_t n = std::min<std::size_t>(size, sizes_.cbMaximumMessage);
            std::memcpy(record.data() + sizes_.cbHeader, data, n);
            SecBuffer buffers[4] = {
                {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record.data()},
                {static_cast<unsigned long>(n), SECBUFFER_DATA, record.data() + sizes_.cbHeader},
                {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + n},
                {0, SECBUFFER_EMPTY, nullptr}};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
            const SECURITY_STATUS status = EncryptMessage(&context_, 0, &desc, 0);
            if (status != SEC_E_OK)
                throw failure(statusText(status));
            writePlain(record.data(),
                       buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer, timeout,
                       hook);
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
        if (plainPos_ < plainText_.size() || inputSize_ > 0 || peerClosed_)
            return true;
        return plain_.isStale();
    }

    bool isOpen() const override { return open_ && plain_.isOpen(); }

    void close() override
    {
        if (!open_)
            return;
        open_ = false;
        if (healthy_ && haveContext_ && plain_.isOpen()) {
            // A close_notify tells the server that we end the exchange on
            // purpose (RFC 8446, 6.1). It is sent only if the connection
            // takes it at once: closing never waits for the peer.
            DWORD type = SCHANNEL_SHUTDOWN;
            SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
            SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
            if (ApplyControlToken(&context_, &controlDesc) == SEC_E_OK) {
                OutputToken out;
                unsigned long attributes = 0;
                const SECURITY_STATUS status = InitializeSecurityContextW(
                    credentials_->handle(), &context_, nullptr, Requirements, 0, 0, nullptr, 0,
                    &context_, &out.desc, &attributes, nullptr);
                if (status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED)
                    sendQuietly(out.buffer);
            }
        }
        plain_.close();
    }

private:
    static constexpr unsigned long Requirements =
        ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;

    void requireOpen() const
    {
        if (!isOpen())
            throw TransportError(TransportError::Kind::Other, "Not connected");
    }

    // Decrypts the next record of the input. False when the input holds no
    // whole record yet.
    bool decrypt(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        SecBuffer buffers[4] = {
            {static_cast<unsigned long>(inputSize_), SECBUFFER_DATA, input_.data()},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = DecryptMessage(&context_, &desc, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return false;
        if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE)
            throw failure(statusText(status));
        // The bytes decrypt in place: take them before the input moves.
        plainText_.erase(0, plainPos_);
        plainPos_ = 0;
        const SecBuffer *extra = nullptr;
        for (const SecBuffer &b : buffers) {
            if (b.BufferType == SECBUFFER_DATA && b.cbBuffer > 0)
                plainText_.append(static_cast<const char *>(b.pvBuffer), b.cbBuffer);
            else if (b.BufferType == SECBUFFER_EXTRA && b.cbBuffer > 0)
                extra = &b;
        }
        if (extra != nullptr) {
            std::memmove(input_.data(), input_.data() + (inputSize_ - extra->cbBuffer),
                         extra->cbBuffer);
            inputSize_ = extra->cbBuffer;
        } else {
            inputSize_ = 0;
        }
        if (status == SEC_I_CONTEXT_EXPIRED)
            peerClosed_ = true; // the peer's close_notify: a clean end
        if (status == SEC_I_RENEGOTIATE)
            afterHandshake(timeout, hook);
        return true;
    }

    // TLS 1.3 sends handshake messages after the handshake (session
    // tickets, key updates): SChannel hands them back to the handshake.
    // An older version's renegotiation is refused, as a server may not
    // start one in the middle of a download.
    void afterHandshake(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        if (negotiated_ != SP_PROT_TLS1_3_CLIENT)
            throw failure("the server asked to renegotiate");
        for (;;) {
            OutputToken out;
            const SECURITY_STATUS status = step(nullptr, out);
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (!fill(timeout, hook))
                    throw uncleanEnd();
                continue;
            }
            if (out.buffer.cbBuffer > 0)
                send(out.buffer, timeout, hook);
            if (status == SEC_E_OK)
                return;
            if (status != SEC_I_CONTINUE_NEEDED)
                throw failure(statusText(status));
            if (inputSize_ == 0 && !fill(timeout, hook))
                throw uncleanEnd();
        }
    }

    // One call of the handshake on what came in so far; what it leaves
    // unread stays in the input.
    SECURITY_STATUS step(wchar_t *target, OutputToken &out)
    {
        SecBuffer in[2] = {{static_cast<unsigned long>(inputSize_), SECBUFFER_TOKEN, input_.data()},
                           {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
        unsigned long attributes = 0;
        const SECURITY_STATUS status = InitializeSecurityContextW(
            credentials_->handle(), haveContext_ ? &context_ : nullptr, target, Requirements, 0, 0,
            haveContext_ ? &inDesc : nullptr, 0, &context_, &out.desc, &attributes, nullptr);
        haveContext_ = true;
        keepExtra(in[1], status);
        return status;
    }

    // After a call that took the input: what it left unread moves to the
    // front.
    void keepExtra(const SecBuffer &extra, SECURITY_STATUS status)
    {
        if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 &&
            extra.cbBuffer <= inputSize_) {
            std::memmove(input_.data(), input_.data() + (inputSize_ - extra.cbBuffer),
                         extra.cbBuffer);
            inputSize_ = extra.cbBuffer;
        } else if (status != SEC_E_INCOMPLETE_MESSAGE && status != SEC_I_INCOMPLETE_CREDENTIALS) {
            inputSize_ = 0;
        }
    }

    // Takes in what the peer sent next. False when it has closed the
    // connection.
    bool fill(std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        if (input_.size() - inputSize_ < 4096) {
            if (input_.size() >= MaxInput)
                throw failure("a record is too long");
            input_.resize(input_.size() * 2);
        }
        const std::size_t n =
            plain_.readSome(input_.data() + inputSize_, input_.size() - inputSize_, timeout, hook);
        if (n == 0)
            return false;
        if (firstBytes_.size() < 16)
            firstBytes_.append(input_.data() + inputSize_,
                               std::min<std::size_t>(n, 16 - firstBytes_.size()));
        inputSize_ += n;
        return true;
    }

    void writePlain(const char *data, std::size_t size, std::chrono::milliseconds timeout,
                    const http::WaitHook &hook)
    {
        try {
            plain_.writeAll(data, size, timeout, hook);
        } catch (...) {
            // A record sent in part leaves the stream out of step.
            healthy_ = false;
            throw;
        }
    }

    void send(const SecBuffer &token, std::chrono::milliseconds timeout, const http::WaitHook &hook)
    {
        writePlain(static_cast<const char *>(token.pvBuffer), token.cbBuffer, timeout, hook);
    }

    void sendQuietly(const SecBuffer &token)
    {
        if (token.cbBuffer == 0 || !plain_.isOpen())
            return;
        try {
            send(token, 0ms, {});
        } catch (const TransportError &) {
        }
    }

    // The server's certificate, once SChannel has it: checked before
    // anything more goes to the server. At the end of the handshake it must
    // be there.
    void checkCertificate(bool handshakeDone)
    {
        PCCERT_CONTEXT cert = nullptr;
        if (QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &cert) !=
                SEC_E_OK ||
            cert == nullptr) {
            if (handshakeDone)
                throw refused("The TLS handshake with " + host_ +
                              " failed: the server sent no certificate");
            return;
        }
        certificateChecked_ = true;
        std::string problem;
        try {
            problem = certificateProblem(cert);
        } catch (...) {
            CertFreeCertificateContext(cert);
            throw;
        }
        CertFreeCertificateContext(cert);
        if (!problem.empty())
            throw refused("The certificate of " + host_ + problem);
    }

    // " is not trusted: ...", " was issued for another host", " has
    // expired", " is not yet valid", or empty.
    std::string certificateProblem(PCCERT_CONTEXT cert) const
    {
        // The intermediates the server sent and the anchors, for building
        // the chain.
        HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
        if (extra == nullptr)
            return " is not trusted: the chain cannot be built";
        if (cert->hCertStore)
            CertAddStoreToCollection(extra, cert->hCertStore, 0, 0);
        CertAddStoreToCollection(extra, anchors_->store(), 0, 0);
        char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
        char *usages[] = {serverAuth};
        CERT_CHAIN_PARA para{};
        para.cbSize = sizeof para;
        para.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
        para.RequestedUsage.Usage.cUsageIdentifier = 1;
        para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
        PCCERT_CHAIN_CONTEXT chain = nullptr;
        const bool built =
            CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain) &&
            chain != nullptr && chain->cChain > 0 && chain->rgpChain[0]->cElement > 0;
        CertCloseStore(extra, 0);
        if (!built) {
            if (chain)
                CertFreeCertificateChain(chain);
            return " is not trusted: the chain cannot be built";
        }
        std::string problem;
        const std::string reason = untrustedReason(chain, *anchors_);
        if (!reason.empty()) {
            problem = " is not trusted: " + reason;
        } else if (!issuedFor(cert, name_)) {
            problem = " was issued for another host";
        } else {
            const CERT_SIMPLE_CHAIN *simple = chain->rgpChain[0];
            for (DWORD i = 0; i < simple->cElement && problem.empty(); ++i) {
                const LONG when =
                    CertVerifyTimeValidity(nullptr, simple->rgpElement[i]->pCertContext->pCertInfo);
                if (when > 0)
                    problem = " has expired";
                else if (when < 0)
                    problem = " is not yet valid";
            }
        }
        CertFreeCertificateChain(chain);
        return problem;
    }

    // TLS 1.0 and 1.1 are deprecated (RFC 8996). The credentials ask for
    // nothing older than 1.2; this holds also where a system takes that
    // wish loosely.
    void checkVersion()
    {
        SecPkgContext_ConnectionInfo info{};
        if (QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO, &info) != SEC_E_OK)
            throw failure("the TLS version is unknown");
        negotiated_ = info.dwProtocol;
        if ((info.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0)
            throw refused("The TLS handshake with " + host_ + " failed: unsupported protocol" +
                          NoModernVersion);
    }

    TransportError refused(const std::string &text)
    {
        healthy_ = false;
        return TransportError(TransportError::Kind::Other, text);
    }

    TransportError closedInHandshake()
    {
        return refused("The TLS handshake with " + host_ +
                       " failed: the server closed the connection");
    }

    // Whether the server's first answer says it speaks no version from 1.2
    // on: an alert "protocol version", or a ServerHello of an older one.
    bool serverIsTooOld() const
    {
        if (firstBytes_.size() < 7)
            return false;
        const auto byte = [this](std::size_t i) {
            return static_cast<unsigned char>(firstBytes_[i]);
        };
        if (byte(0) == 21) // alert
            return byte(6) == 70;
        if (byte(0) == 22 && byte(5) == 2 && firstBytes_.size() >= 11) // ServerHello
            return byte(9) == 3 && byte(10) < 3;
        return false;
    }

    TransportError handshakeFailure(SECURITY_STATUS status)
    {
        std::string text = "The TLS handshake with " + host_ + " failed: " + statusText(status);
        if (serverIsTooOld() || status == SEC_E_UNSUPPORTED_FUNCTION)
            text += NoModernVersion;
        return refused(text);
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

    TransportError failure(const std::string &reason)
    {
        return refused("The TLS connection to " + host_ + " failed: " + reason);
    }

    static constexpr const char *NoModernVersion =
        " (the server offers no TLS version from 1.2 on)";

    http::Transport &plain_;
    std::shared_ptr<Credentials> credentials_;
    std::shared_ptr<const Anchors> anchors_;
    std::string host_; // as the caller named it, for the texts
    std::string name_; // without a last dot, for the certificate and SNI
    bool address_;
    CtxtHandle context_{};
    bool haveContext_ = false;
    bool certificateChecked_ = false;
    DWORD negotiated_ = 0;
    SecPkgContext_StreamSizes sizes_{};
    std::vector<char> input_; // from the peer, not yet decrypted
    std::size_t inputSize_ = 0;
    std::string firstBytes_; // the start of the server's first answer
    std::string plainText_;  // decrypted, not yet read
    std::size_t plainPos_ = 0;
    bool open_ = true;
    bool peerClosed_ = false;
    // No fatal failure so far: a close_notify can still be sent.
    bool healthy_ = true;
};

class SchannelChannel final : public http::SecureChannel
{
public:
    explicit SchannelChannel(std::string_view extraAnchorsPem) : extraAnchorsPem_(extraAnchorsPem)
    {
    }

    std::unique_ptr<http::Transport> secure(http::Transport &plain, const std::string &host,
                                            std::chrono::milliseconds timeout,
                                            const http::WaitHook &hook) override
    {
        // Made at the first https address: a run with http addresses alone
        // never needs them.
        std::call_once(made_, [this] {
            credentials_ = std::make_shared<Credentials>();
            anchors_ = std::make_shared<const Anchors>(extraAnchorsPem_);
        });
        if (credentials_->status() != SEC_E_OK)
            throw TransportError(TransportError::Kind::Other,
                                 "TLS cannot start: " + statusText(credentials_->status()));
        // A fully qualified name's last dot is no part of the name the
        // certificate carries, nor of the server name sent (RFC 6066, 3).
        std::string name = host;
        if (name.size() > 1 && name.back() == '.')
            name.pop_back();
        if (name.empty() || name.find_first_of(" \t\r\n/") != std::string::npos)
            throw TransportError(TransportError::Kind::Other,
                                 "TLS cannot start: \"" + host + "\" is no valid host name");
        auto tls = std::make_unique<TlsTransport>(plain, credentials_, anchors_, host, name);
        tls->handshake(timeout, hook);
        return tls;
    }

private:
    std::string extraAnchorsPem_;
    std::once_flag made_;
    std::shared_ptr<Credentials> credentials_;
    std::shared_ptr<const Anchors> anchors_;
};

} // namespace

std::shared_ptr<http::SecureChannel> makePlatformSecureChannel()
{
    return std::make_shared<SchannelChannel>(std::string_view{});
}

std::shared_ptr<http::SecureChannel> makePlatformSecureChannel(std::string_view extraAnchorsPem)
{
    return std::make_shared<SchannelChannel>(extraAnchorsPem);
}

} // namespace tzl::platform
