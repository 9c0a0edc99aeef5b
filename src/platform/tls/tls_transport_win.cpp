// SPDX-License-Identifier: MIT
// The TLS backend of Windows: the system's own TLS (SChannel, through
// SSPI), turning records into bytes and back in memory under the session
// of tls_session.cpp.
//
// The server's certificate is checked here, not by SChannel: the chain
// with the system's chain engine, trusting the system's roots and the
// anchors of the build (or of the caller), then the host name or address
// with the rules of every backend (routines/http/host_match.h), then the
// validity period. The check runs as soon as the certificate is in,
// before the client's last handshake message goes out, so a refused
// server never sees the handshake end.
#if !defined(_WIN32)
#error "tls_transport_win.cpp is for Windows; other systems build tls_transport_openssl.cpp"
#endif

#define SECURITY_WIN32
// SCH_CREDENTIALS and TLS_PARAMETERS.
#define SCHANNEL_USE_BLACKLISTS
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <security.h>
#include <subauth.h>
#include <schannel.h>
// clang-format on

#include "platform/crypto/pem_certificates_win.h"
#include "platform/crypto/security_functions_win.h"
#include "platform/tls/tls_anchors.h"
#include "platform/tls/tls_session.h"

#include "routines/http/host_match.h"
#include "routines/text/utf16.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace tzl::platform::tls
{

namespace
{

using Kind = TlsFailure::Kind;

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

std::string utf8Of(const wchar_t *wide)
{
    return wide ? text::utf8FromWide(wide) : std::string();
}

// The names of the server's certificate, for the host check.
http::CertificateNames namesOf(PCCERT_CONTEXT cert)
{
    http::CertificateNames names;
    const CERT_INFO *info = cert->pCertInfo;
    DWORD size = 0;
    if (const CERT_EXTENSION *ext =
            CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension)) {
        CERT_ALT_NAME_INFO *alt = nullptr;
        if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                                ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &alt, &size)) {
            for (DWORD i = 0; i < alt->cAltEntry; ++i) {
                const CERT_ALT_NAME_ENTRY &entry = alt->rgAltEntry[i];
                if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME)
                    names.dnsNames.push_back(utf8Of(entry.pwszDNSName));
                else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS)
                    names.ipAddresses.emplace_back(
                        reinterpret_cast<const char *>(entry.IPAddress.pbData),
                        entry.IPAddress.cbData);
            }
            LocalFree(alt);
        }
    }
    CERT_NAME_INFO *subject = nullptr;
    if (CryptDecodeObjectEx(X509_ASN_ENCODING, X509_UNICODE_NAME, info->Subject.pbData,
                            info->Subject.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &subject,
                            &size)) {
        bool readable = true;
        for (DWORD r = 0; r < subject->cRDN && readable; ++r) {
            const CERT_RDN &rdn = subject->rgRDN[r];
            for (DWORD a = 0; a < rdn.cRDNAttr && readable; ++a) {
                const CERT_RDN_ATTR &attr = rdn.rgRDNAttr[a];
                if (std::strcmp(attr.pszObjId, szOID_COMMON_NAME) != 0)
                    continue;
                readable = IS_CERT_RDN_CHAR_STRING(attr.dwValueType);
                if (!readable)
                    break;
                const auto *value = reinterpret_cast<const wchar_t *>(attr.Value.pbData);
                std::size_t length = attr.Value.cbData / sizeof(wchar_t);
                // Wine counts the string's terminating NUL in its length:
                // that one goes. A NUL before it stays, so that the name
                // matches nothing.
                if (length > 0 && value[length - 1] == L'\0')
                    --length;
                names.commonNames.push_back(text::utf8FromWide(std::wstring_view(value, length)));
            }
        }
        LocalFree(subject);
    }
    return names;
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
            securityFunctions()->FreeCredentialsHandle(&handle_);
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
        if (securityFunctions() == nullptr)
            return SEC_E_SECPKG_NOT_FOUND;
        wchar_t package[] = UNISP_NAME_W;
        return securityFunctions()->AcquireCredentialsHandleW(nullptr, package,
                                                              SECPKG_CRED_OUTBOUND, nullptr, data,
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
            securityFunctions()->FreeContextBuffer(buffer.pvBuffer);
    }
};

class SchannelEngine final : public TlsEngine
{
public:
    SchannelEngine(std::shared_ptr<Credentials> credentials, std::shared_ptr<const Anchors> anchors,
                   const TlsPeer &peer)
        : credentials_(std::move(credentials)), anchors_(std::move(anchors)), host_(peer.host),
          // RFC 6066, 3: no server name for an address literal.
          target_(peer.address ? std::wstring() : text::wideFromUtf8(peer.name))
    {
    }

    ~SchannelEngine() override
    {
        if (haveContext_)
            securityFunctions()->DeleteSecurityContext(&context_);
    }

    SchannelEngine(const SchannelEngine &) = delete;
    SchannelEngine &operator=(const SchannelEngine &) = delete;

    Step handshake(PeerBytes &in, std::string &out) override
    {
        noteFirstBytes(in);
        OutputToken token;
        const SECURITY_STATUS status = step(target_.empty() ? nullptr : target_.data(), in, token);
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return Step::NeedInput;
        if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED &&
            status != SEC_I_INCOMPLETE_CREDENTIALS) {
            append(token, out); // the alert that says why
            throw handshakeFailure(status);
        }
        if (!certificateChecked_ && !firstBytes_.empty())
            checkCertificate(status == SEC_E_OK);
        append(token, out);
        if (status == SEC_E_OK) {
            checkVersion();
            if (securityFunctions()->QueryContextAttributesW(&context_, SECPKG_ATTR_STREAM_SIZES,
                                                             &sizes_) != SEC_E_OK)
                throw TlsFailure{Kind::Connection, "the record sizes are unknown"};
            return Step::Done;
        }
        return status == SEC_I_CONTINUE_NEEDED && in.empty() ? Step::NeedInput : Step::Again;
    }

    std::optional<std::size_t> read(PeerBytes &in, char *data, std::size_t size,
                                    std::string &out) override
    {
        for (;;) {
            if (afterHandshake_ && !continueAfterHandshake(in, out))
                return std::nullopt;
            if (plainPos_ < plainText_.size()) {
                const std::size_t n = std::min(size, plainText_.size() - plainPos_);
                std::memcpy(data, plainText_.data() + plainPos_, n);
                plainPos_ += n;
                return n;
            }
            if (peerClosed_)
                return 0;
            if (in.empty() || !decrypt(in))
                return std::nullopt;
        }
    }

    std::size_t write(PeerBytes &, const char *data, std::size_t size, std::string &out) override
    {
        const std::size_t n = std::min<std::size_t>(size, sizes_.cbMaximumMessage);
        const std::size_t start = out.size();
        out.resize(start + sizes_.cbHeader + n + sizes_.cbTrailer);
        char *record = out.data() + start;
        std::memcpy(record + sizes_.cbHeader, data, n);
        SecBuffer buffers[4] = {
            {sizes_.cbHeader, SECBUFFER_STREAM_HEADER, record},
            {static_cast<unsigned long>(n), SECBUFFER_DATA, record + sizes_.cbHeader},
            {sizes_.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes_.cbHeader + n},
            {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status = securityFunctions()->EncryptMessage(&context_, 0, &desc, 0);
        if (status != SEC_E_OK) {
            out.resize(start);
            throw TlsFailure{Kind::Connection, statusText(status)};
        }
        out.resize(start + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
        return n;
    }

    bool holdsUnread() const override { return plainPos_ < plainText_.size() || peerClosed_; }

    void closeNotify(std::string &out) override
    {
        if (!haveContext_)
            return;
        DWORD type = SCHANNEL_SHUTDOWN;
        SecBuffer control{sizeof type, SECBUFFER_TOKEN, &type};
        SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
        if (securityFunctions()->ApplyControlToken(&context_, &controlDesc) != SEC_E_OK)
            return;
        OutputToken token;
        unsigned long attributes = 0;
        const SECURITY_STATUS status = securityFunctions()->InitializeSecurityContextW(
            credentials_->handle(), &context_, nullptr, Requirements, 0, 0, nullptr, 0, &context_,
            &token.desc, &attributes, nullptr);
        if (status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED)
            append(token, out);
    }

private:
    static constexpr unsigned long Requirements =
        ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
        ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR;

    static void append(const OutputToken &token, std::string &out)
    {
        if (token.buffer.cbBuffer > 0)
            out.append(static_cast<const char *>(token.buffer.pvBuffer), token.buffer.cbBuffer);
    }

    // The start of the server's first answer, which tells why a handshake
    // failed: kept until the handshake takes its first bytes.
    void noteFirstBytes(PeerBytes &in)
    {
        if (!tookInput_ && in.size() > firstBytes_.size())
            firstBytes_.assign(in.data(), std::min<std::size_t>(in.size(), 16));
    }

    // One call of the handshake on what came in so far; what it leaves
    // unread stays in the input.
    SECURITY_STATUS step(wchar_t *target, PeerBytes &in, OutputToken &out)
    {
        SecBuffer buffers[2] = {{static_cast<unsigned long>(in.size()), SECBUFFER_TOKEN, in.data()},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 2, buffers};
        unsigned long attributes = 0;
        const bool hadInput = !in.empty();
        const SECURITY_STATUS status = securityFunctions()->InitializeSecurityContextW(
            credentials_->handle(), haveContext_ ? &context_ : nullptr, target, Requirements, 0, 0,
            haveContext_ ? &inDesc : nullptr, 0, &context_, &out.desc, &attributes, nullptr);
        haveContext_ = true;
        const SecBuffer &extra = buffers[1];
        if (extra.BufferType == SECBUFFER_EXTRA && extra.cbBuffer > 0 &&
            extra.cbBuffer <= in.size())
            in.keepLast(extra.cbBuffer);
        else if (status != SEC_E_INCOMPLETE_MESSAGE && status != SEC_I_INCOMPLETE_CREDENTIALS)
            in.clear();
        tookInput_ = tookInput_ || (hadInput && status != SEC_E_INCOMPLETE_MESSAGE);
        return status;
    }

    // Decrypts the next record of the input. False when the input holds no
    // whole record yet.
    bool decrypt(PeerBytes &in)
    {
        SecBuffer buffers[4] = {{static_cast<unsigned long>(in.size()), SECBUFFER_DATA, in.data()},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr},
                                {0, SECBUFFER_EMPTY, nullptr}};
        SecBufferDesc desc{SECBUFFER_VERSION, 4, buffers};
        const SECURITY_STATUS status =
            securityFunctions()->DecryptMessage(&context_, &desc, 0, nullptr);
        if (status == SEC_E_INCOMPLETE_MESSAGE)
            return false;
        if (status != SEC_E_OK && status != SEC_I_CONTEXT_EXPIRED && status != SEC_I_RENEGOTIATE)
            throw TlsFailure{Kind::Connection, statusText(status)};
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
        if (extra != nullptr)
            in.keepLast(extra->cbBuffer);
        else
            in.clear();
        if (status == SEC_I_CONTEXT_EXPIRED)
            peerClosed_ = true; // the peer's close_notify: a clean end
        if (status == SEC_I_RENEGOTIATE) {
            // A server may not start a renegotiation in the middle of a
            // download.
            if (negotiated_ != SP_PROT_TLS1_3_CLIENT)
                throw TlsFailure{Kind::Connection, "the server asked to renegotiate"};
            afterHandshake_ = true;
        }
        return true;
    }

    // TLS 1.3 sends handshake messages after the handshake (session
    // tickets, key updates): SChannel hands them back to the handshake.
    // False while it waits for the peer.
    bool continueAfterHandshake(PeerBytes &in, std::string &out)
    {
        for (;;) {
            OutputToken token;
            const SECURITY_STATUS status = step(nullptr, in, token);
            if (status == SEC_E_INCOMPLETE_MESSAGE)
                return false;
            append(token, out);
            if (status == SEC_E_OK) {
                afterHandshake_ = false;
                return true;
            }
            if (status != SEC_I_CONTINUE_NEEDED)
                throw TlsFailure{Kind::Connection, statusText(status)};
            if (in.empty())
                return false;
        }
    }

    // The server's certificate, once SChannel has it: checked before
    // anything more goes to the server. At the end of the handshake it must
    // be there.
    void checkCertificate(bool handshakeDone)
    {
        PCCERT_CONTEXT cert = nullptr;
        if (securityFunctions()->QueryContextAttributesW(&context_, SECPKG_ATTR_REMOTE_CERT_CONTEXT,
                                                         &cert) != SEC_E_OK ||
            cert == nullptr) {
            if (handshakeDone)
                throw TlsFailure{Kind::Handshake, "the server sent no certificate"};
            return;
        }
        certificateChecked_ = true;
        std::optional<TlsFailure> problem;
        try {
            problem = certificateProblem(cert);
        } catch (...) {
            CertFreeCertificateContext(cert);
            throw;
        }
        CertFreeCertificateContext(cert);
        if (problem)
            throw *problem;
    }

    std::optional<TlsFailure> certificateProblem(PCCERT_CONTEXT cert) const
    {
        // The intermediates the server sent and the anchors, for building
        // the chain.
        HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
        if (extra == nullptr)
            return TlsFailure{Kind::Untrusted, "the chain cannot be built"};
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
            return TlsFailure{Kind::Untrusted, "the chain cannot be built"};
        }
        std::optional<TlsFailure> problem;
        const std::string reason = untrustedReason(chain, *anchors_);
        if (!reason.empty()) {
            problem = TlsFailure{Kind::Untrusted, reason};
        } else if (!http::issuedFor(namesOf(cert), host_)) {
            problem = TlsFailure{Kind::OtherHost};
        } else {
            const CERT_SIMPLE_CHAIN *simple = chain->rgpChain[0];
            for (DWORD i = 0; i < simple->cElement && !problem; ++i) {
                const LONG when =
                    CertVerifyTimeValidity(nullptr, simple->rgpElement[i]->pCertContext->pCertInfo);
                if (when > 0)
                    problem = TlsFailure{Kind::Expired};
                else if (when < 0)
                    problem = TlsFailure{Kind::NotYetValid};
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
        if (securityFunctions()->QueryContextAttributesW(&context_, SECPKG_ATTR_CONNECTION_INFO,
                                                         &info) != SEC_E_OK)
            throw TlsFailure{Kind::Connection, "the TLS version is unknown"};
        negotiated_ = info.dwProtocol;
        if ((info.dwProtocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) == 0)
            throw TlsFailure{Kind::NoCommonVersion, "unsupported protocol"};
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

    TlsFailure handshakeFailure(SECURITY_STATUS status) const
    {
        const bool tooOld = serverIsTooOld() || status == SEC_E_UNSUPPORTED_FUNCTION;
        return {tooOld ? Kind::NoCommonVersion : Kind::Handshake, statusText(status)};
    }

    std::shared_ptr<Credentials> credentials_;
    std::shared_ptr<const Anchors> anchors_;
    std::string host_;    // as the caller named it, for the certificate check
    std::wstring target_; // the server name sent; empty for an address
    CtxtHandle context_{};
    bool haveContext_ = false;
    bool certificateChecked_ = false;
    bool tookInput_ = false;
    bool afterHandshake_ = false;
    bool peerClosed_ = false;
    DWORD negotiated_ = 0;
    SecPkgContext_StreamSizes sizes_{};
    std::string firstBytes_; // the start of the server's first answer
    std::string plainText_;  // decrypted, not yet read
    std::size_t plainPos_ = 0;
};

class SchannelBackend final : public TlsBackend
{
public:
    explicit SchannelBackend(std::string_view extraAnchorsPem)
        : credentials_(std::make_shared<Credentials>()),
          anchors_(std::make_shared<const Anchors>(extraAnchorsPem))
    {
    }

    std::unique_ptr<TlsEngine> engineFor(const TlsPeer &peer) override
    {
        if (credentials_->status() != SEC_E_OK)
            throw TlsFailure{Kind::CannotStart, statusText(credentials_->status())};
        return std::make_unique<SchannelEngine>(credentials_, anchors_, peer);
    }

private:
    std::shared_ptr<Credentials> credentials_;
    std::shared_ptr<const Anchors> anchors_;
};

} // namespace

std::unique_ptr<TlsBackend> makeTlsBackend(std::string_view extraAnchorsPem)
{
    return std::make_unique<SchannelBackend>(extraAnchorsPem);
}

} // namespace tzl::platform::tls
