// SPDX-License-Identifier: MIT
// The PKCS#7 SignedData of an Authenticode signature (RFC 2315), its
// SpcIndirectDataContent, the signer's certificate and its RFC 3161
// timestamp.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>

#include <openssl/asn1t.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "routines/authenticode/authenticode_detail.h"

namespace tzl::authenticode::detail
{

// SpcIndirectDataContent ::= SEQUENCE {
//     data           SpcAttributeTypeAndOptionalValue,
//     messageDigest  DigestInfo }
// SpcAttributeTypeAndOptionalValue ::= SEQUENCE {
//     type   OBJECT IDENTIFIER,
//     value  ANY DEFINED BY type OPTIONAL }
// DigestInfo ::= SEQUENCE {
//     digestAlgorithm  AlgorithmIdentifier,
//     digest           OCTET STRING }
struct SpcAttributeTypeAndOptionalValue {
    ASN1_OBJECT *type;
    ASN1_TYPE *value;
};
struct SpcDigestInfo {
    X509_ALGOR *digestAlgorithm;
    ASN1_OCTET_STRING *digest;
};
struct SpcIndirectDataContent {
    SpcAttributeTypeAndOptionalValue *data;
    SpcDigestInfo *messageDigest;
};

DECLARE_ASN1_FUNCTIONS(SpcAttributeTypeAndOptionalValue)
DECLARE_ASN1_FUNCTIONS(SpcDigestInfo)
DECLARE_ASN1_FUNCTIONS(SpcIndirectDataContent)

ASN1_SEQUENCE(SpcAttributeTypeAndOptionalValue) =
    {
        ASN1_SIMPLE(SpcAttributeTypeAndOptionalValue, type, ASN1_OBJECT),
        ASN1_OPT(SpcAttributeTypeAndOptionalValue, value, ASN1_ANY),
} ASN1_SEQUENCE_END(SpcAttributeTypeAndOptionalValue)
        IMPLEMENT_ASN1_FUNCTIONS(SpcAttributeTypeAndOptionalValue)

            ASN1_SEQUENCE(SpcDigestInfo) =
                {
                    ASN1_SIMPLE(SpcDigestInfo, digestAlgorithm, X509_ALGOR),
                    ASN1_SIMPLE(SpcDigestInfo, digest, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(SpcDigestInfo) IMPLEMENT_ASN1_FUNCTIONS(SpcDigestInfo)

                    ASN1_SEQUENCE(SpcIndirectDataContent) =
                        {
                            ASN1_SIMPLE(SpcIndirectDataContent, data,
                                        SpcAttributeTypeAndOptionalValue),
                            ASN1_SIMPLE(SpcIndirectDataContent, messageDigest, SpcDigestInfo),
} ASN1_SEQUENCE_END(SpcIndirectDataContent) IMPLEMENT_ASN1_FUNCTIONS(SpcIndirectDataContent)

                            void PKCS7Free::operator()(PKCS7 *p) const
{
    PKCS7_free(p);
}

namespace
{

// Object identifiers of the Authenticode formats.
constexpr const char *oidSpcIndirectData = "1.3.6.1.4.1.311.2.1.4";
constexpr const char *oidSpcPeImageData = "1.3.6.1.4.1.311.2.1.15";
constexpr const char *oidRfc3161Timestamp = "1.3.6.1.4.1.311.3.3.1";

template <auto Fn> struct Deleter {
    template <class T> void operator()(T *p) const { Fn(p); }
};
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Deleter<ASN1_OBJECT_free>>;
using SpcPtr = std::unique_ptr<SpcIndirectDataContent, Deleter<SpcIndirectDataContent_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Deleter<X509_STORE_free>>;
using StoreCtxPtr = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX_free>>;
using TstInfoPtr = std::unique_ptr<TS_TST_INFO, Deleter<TS_TST_INFO_free>>;
using VerifyCtxPtr = std::unique_ptr<TS_VERIFY_CTX, Deleter<TS_VERIFY_CTX_free>>;
void freeX509Stack(STACK_OF(X509) * s)
{
    sk_X509_free(s); // the stack only; its certificates belong to the PKCS#7
}
using X509StackPtr = std::unique_ptr<STACK_OF(X509), Deleter<freeX509Stack>>;

bool hasOid(const ASN1_OBJECT *object, const char *oid)
{
    ObjectPtr wanted(OBJ_txt2obj(oid, 1));
    return object != nullptr && wanted && OBJ_cmp(object, wanted.get()) == 0;
}

// OpenSSL's reason for the most recent failure, with the detail it attached
// (such as the chain error behind a timestamp's "certificate verify error"),
// and an empty error queue.
std::string openSslReason()
{
    std::string reason = "unknown error";
    const char *data = nullptr;
    int flags = 0;
    unsigned long code = 0;
    while ((code = ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) != 0) {
        const char *text = ERR_reason_error_string(code);
        reason = text != nullptr ? text : "unknown error";
        if ((flags & ERR_TXT_STRING) != 0 && data != nullptr && *data != '\0') {
            std::string_view detail = data;
            constexpr std::string_view prefix = "Verify error:";
            if (detail.starts_with(prefix))
                detail.remove_prefix(prefix.size());
            reason += ": ";
            reason += detail;
        }
    }
    // Popping leaves each entry's bookkeeping allocated; clearing frees it.
    ERR_clear_error();
    return reason;
}

// Leaves OpenSSL's error queue empty, whichever way a check ends: the
// verifier reports its own reasons, and stale entries would mislead the
// next caller that reads the queue.
struct ErrorQueueGuard {
    ErrorQueueGuard() = default;
    ErrorQueueGuard(const ErrorQueueGuard &) = delete;
    ErrorQueueGuard &operator=(const ErrorQueueGuard &) = delete;
    ~ErrorQueueGuard() { ERR_clear_error(); }
};

struct DigestChoice {
    const EVP_MD *md = nullptr;
    std::string name;
};

// Only the SHA-2 family counts; MD5 and SHA-1 have practical collisions.
Outcome chooseDigest(const X509_ALGOR *algorithm, const char *what, DigestChoice &choice)
{
    const ASN1_OBJECT *object = nullptr;
    int parameterType = V_ASN1_UNDEF;
    X509_ALGOR_get0(&object, &parameterType, nullptr, algorithm);
    const int nid = OBJ_obj2nid(object);
    switch (nid) {
    case NID_sha256:
        choice = {EVP_sha256(), "SHA-256"};
        break;
    case NID_sha384:
        choice = {EVP_sha384(), "SHA-384"};
        break;
    case NID_sha512:
        choice = {EVP_sha512(), "SHA-512"};
        break;
    default: {
        std::string name = nid == NID_undef ? "an unknown algorithm" : OBJ_nid2sn(nid);
        if (nid == NID_md5)
            name = "MD5";
        else if (nid == NID_sha1)
            name = "SHA-1";
        return {Verdict::WeakAlgorithm, std::string("The ") + what + " uses " + name +
                                            ", which is not accepted; only SHA-256, SHA-384 "
                                            "and SHA-512 are."};
    }
    }
    // RFC 5754, 2: the parameters are absent or NULL.
    if (parameterType != V_ASN1_UNDEF && parameterType != V_ASN1_NULL)
        return {Verdict::Malformed, std::string("The ") + what +
                                        " names its digest algorithm with unexpected parameters."};
    return {};
}

Outcome malformed(const std::string &why)
{
    ERR_clear_error();
    return {Verdict::Malformed, "The file's signature is malformed: " + why + "."};
}

// ASN1_TIME to seconds since 1970 (UTC), without the C library's time zone.
bool toTimeT(const ASN1_TIME *time, std::time_t &out)
{
    std::tm tm{};
    if (time == nullptr || ASN1_TIME_to_tm(time, &tm) != 1)
        return false;
    // Days from the civil date (proleptic Gregorian calendar).
    long long y = tm.tm_year + 1900LL;
    const long long m = tm.tm_mon + 1LL;
    y -= m <= 2;
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + tm.tm_mday - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const long long days = era * 146097 + doe - 719468;
    out =
        static_cast<std::time_t>(days * 86400 + tm.tm_hour * 3600LL + tm.tm_min * 60LL + tm.tm_sec);
    return true;
}

std::string formatTime(std::time_t t)
{
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &t);
#else
    gmtime_r(&t, &tm);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return text;
}

std::string nameEntry(const X509_NAME *name, int nid)
{
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0)
        return {};
    const ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char *utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, data);
    if (length < 0)
        return {};
    std::string text(reinterpret_cast<const char *>(utf8), static_cast<std::size_t>(length));
    OPENSSL_free(utf8);
    return text;
}

std::string signerName(X509 *certificate)
{
    const X509_NAME *subject = X509_get_subject_name(certificate);
    std::string name = nameEntry(subject, NID_commonName);
    return name.empty() ? nameEntry(subject, NID_organizationName) : name;
}

// The code-signing extended key usage must be named; "any purpose" does not
// count. RFC 5280, 4.2.1.3: digitalSignature is the bit for code signatures.
Outcome checkUsage(X509 *leaf)
{
    const std::uint32_t flags = X509_get_extension_flags(leaf);
    if ((flags & EXFLAG_INVALID) != 0)
        return {Verdict::Untrusted, "The signer's certificate is invalid: its extensions "
                                    "cannot be read."};
    if ((flags & EXFLAG_XKUSAGE) == 0)
        return {Verdict::WrongUsage, "The signer's certificate does not name code signing as "
                                     "its purpose (it has no extended key usage)."};
    if ((X509_get_extended_key_usage(leaf) & XKU_CODE_SIGN) == 0)
        return {Verdict::WrongUsage, "The signer's certificate is not meant for code signing "
                                     "(its extended key usage does not include it)."};
    if ((flags & EXFLAG_KUSAGE) == 0 || (X509_get_key_usage(leaf) & KU_DIGITAL_SIGNATURE) == 0)
        return {Verdict::WrongUsage, "The signer's certificate does not allow digital "
                                     "signatures (key usage)."};
    return {};
}

// Verifies the chain of cert up to one of the anchors at the given time.
// Returns an empty string when it holds, else the reason.
std::string verifyChain(X509 *cert, STACK_OF(X509) * untrusted, const TrustAnchors &anchors,
                        std::time_t at)
{
    StorePtr store(anchors.newStore());
    StoreCtxPtr ctx(X509_STORE_CTX_new());
    if (!store || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), cert, untrusted) != 1)
        return openSslReason();
    X509_STORE_CTX_set_time(ctx.get(), 0, at);
    // A chain may end at a trusted intermediate: a publisher's CA can be the
    // only anchor.
    X509_STORE_CTX_set_flags(ctx.get(), X509_V_FLAG_PARTIAL_CHAIN);
    if (X509_verify_cert(ctx.get()) == 1) {
        ERR_clear_error();
        return {};
    }
    const int error = X509_STORE_CTX_get_error(ctx.get());
    ERR_clear_error();
    return X509_verify_cert_error_string(error);
}

struct Timestamp {
    bool present = false;
    bool valid = false;
    std::time_t time = 0;
    std::string problem; // why a present timestamp does not count
};

// The RFC 3161 timestamp token in the signer's unauthenticated attributes:
// a SignedData over TSTInfo whose message imprint is the hash of the
// signer's encrypted digest. It counts when its authority chains to a
// timestamp anchor at the moment it states and its imprint matches.
Timestamp findTimestamp(PKCS7_SIGNER_INFO *si, const TrustAnchors &anchors)
{
    Timestamp ts;
    X509_ATTRIBUTE *attribute = nullptr;
    for (int i = 0; i < sk_X509_ATTRIBUTE_num(si->unauth_attr); ++i) {
        X509_ATTRIBUTE *a = sk_X509_ATTRIBUTE_value(si->unauth_attr, i);
        if (!hasOid(X509_ATTRIBUTE_get0_object(a), oidRfc3161Timestamp))
            continue;
        if (attribute != nullptr) {
            ts.present = true;
            ts.problem = "the signature carries more than one";
            return ts;
        }
        attribute = a;
    }
    if (attribute == nullptr)
        return ts;
    ts.present = true;

    const ASN1_TYPE *value = X509_ATTRIBUTE_get0_type(attribute, 0);
    if (X509_ATTRIBUTE_count(attribute) != 1 || value == nullptr ||
        value->type != V_ASN1_SEQUENCE) {
        ts.problem = "its attribute is malformed";
        return ts;
    }
    const ASN1_STRING *sequence = value->value.sequence;
    const unsigned char *p = sequence->data;
    std::unique_ptr<PKCS7, PKCS7Free> token(d2i_PKCS7(nullptr, &p, sequence->length));
    if (!token || p != sequence->data + sequence->length) {
        ERR_clear_error();
        ts.problem = "its token cannot be decoded";
        return ts;
    }
    TstInfoPtr info(PKCS7_to_TS_TST_INFO(token.get()));
    if (!info) {
        ERR_clear_error();
        ts.problem = "its token holds no timestamp information";
        return ts;
    }
    DigestChoice imprint;
    const Outcome imprintAlgorithm = chooseDigest(
        TS_MSG_IMPRINT_get_algo(TS_TST_INFO_get_msg_imprint(info.get())), "timestamp", imprint);
    if (!imprintAlgorithm.ok()) {
        ts.problem = "its imprint algorithm is not accepted";
        return ts;
    }
    std::time_t genTime = 0;
    if (!toTimeT(TS_TST_INFO_get_time(info.get()), genTime)) {
        ERR_clear_error();
        ts.problem = "its time cannot be read";
        return ts;
    }

    // The authority's chain is judged at the time it vouches for.
    X509_STORE *store = anchors.newStore();
    VerifyCtxPtr ctx(TS_VERIFY_CTX_new());
    if (store == nullptr || !ctx) {
        X509_STORE_free(store);
        ts.problem = openSslReason();
        return ts;
    }
    X509_VERIFY_PARAM_set_time(X509_STORE_get0_param(store), genTime);
    X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    TS_VERIFY_CTX_set_store(ctx.get(), store); // the context owns it now
    BIO *data = BIO_new_mem_buf(si->enc_digest->data, si->enc_digest->length);
    if (data == nullptr) {
        ts.problem = openSslReason();
        return ts;
    }
    TS_VERIFY_CTX_set_data(ctx.get(), data); // and this
    TS_VERIFY_CTX_set_flags(ctx.get(), TS_VFY_VERSION | TS_VFY_SIGNATURE | TS_VFY_DATA);
    if (TS_RESP_verify_token(ctx.get(), token.get()) != 1) {
        ts.problem = "it does not verify (" + openSslReason() + ")";
        return ts;
    }
    ts.valid = true;
    ts.time = genTime;
    return ts;
}

} // namespace

Outcome decodeSignature(std::span<const std::uint8_t> der, DecodedSignature &signature)
{
    const ErrorQueueGuard guard;
    signature = DecodedSignature{};
    const unsigned char *p = der.data();
    signature.pkcs7.reset(d2i_PKCS7(nullptr, &p, static_cast<long>(der.size())));
    if (!signature.pkcs7 || p != der.data() + der.size())
        return malformed("it is not a PKCS#7 structure");
    PKCS7 *p7 = signature.pkcs7.get();
    if (!PKCS7_type_is_signed(p7) || p7->d.sign == nullptr || p7->d.sign->contents == nullptr)
        return malformed("it is not PKCS#7 signed data");
    PKCS7 *contents = p7->d.sign->contents;
    if (!hasOid(contents->type, oidSpcIndirectData))
        return malformed("it does not sign Authenticode content");
    if (contents->d.other == nullptr || contents->d.other->type != V_ASN1_SEQUENCE)
        return malformed("its signed content is missing");

    // The content as a whole, then its content octets: the signer's
    // message digest covers the SEQUENCE's value without its tag and length.
    const ASN1_STRING *sequence = contents->d.other->value.sequence;
    const unsigned char *begin = sequence->data;
    const unsigned char *q = begin;
    SpcPtr spc(d2i_SpcIndirectDataContent(nullptr, &q, sequence->length));
    if (!spc || q != begin + sequence->length)
        return malformed("its SpcIndirectDataContent cannot be decoded");
    const unsigned char *inner = begin;
    long innerLength = 0;
    int tag = 0;
    int tagClass = 0;
    const int header = ASN1_get_object(&inner, &innerLength, &tag, &tagClass, sequence->length);
    if ((header & 0x80) != 0 || (header & 0x01) != 0 ||
        inner + innerLength != begin + sequence->length)
        return malformed("its SpcIndirectDataContent is not DER");
    signature.signedContent.assign(inner, inner + innerLength);

    if (!hasOid(spc->data->type, oidSpcPeImageData))
        return malformed("it was made for another kind of file than a PE image");
    DigestChoice image;
    if (Outcome o = chooseDigest(spc->messageDigest->digestAlgorithm, "image hash", image); !o.ok())
        return o;
    const ASN1_OCTET_STRING *digest = spc->messageDigest->digest;
    if (ASN1_STRING_length(digest) != EVP_MD_get_size(image.md))
        return malformed("the signed image hash has the wrong length for " + image.name);
    signature.md = image.md;
    signature.mdName = image.name;
    const unsigned char *d = ASN1_STRING_get0_data(digest);
    signature.imageDigest.assign(d, d + ASN1_STRING_length(digest));

    // Every digest the SignedData announces, not only the signer's: OpenSSL
    // prepares one for each of them before it verifies.
    STACK_OF(X509_ALGOR) *announced = p7->d.sign->md_algs;
    for (int i = 0; i < sk_X509_ALGOR_num(announced); ++i) {
        DigestChoice unused;
        if (Outcome o = chooseDigest(sk_X509_ALGOR_value(announced, i), "signature", unused);
            !o.ok())
            return o;
    }

    STACK_OF(PKCS7_SIGNER_INFO) *signers = PKCS7_get_signer_info(p7);
    if (signers == nullptr || sk_PKCS7_SIGNER_INFO_num(signers) != 1)
        return malformed("it does not have exactly one signer");
    X509_ALGOR *signerDigest = nullptr;
    PKCS7_SIGNER_INFO_get0_algs(sk_PKCS7_SIGNER_INFO_value(signers, 0), nullptr, &signerDigest,
                                nullptr);
    DigestChoice signerChoice;
    if (Outcome o = chooseDigest(signerDigest, "signer's digest", signerChoice); !o.ok())
        return o;
    return {};
}

VerifyResult checkSigner(const DecodedSignature &signature, const VerifyOptions &options)
{
    const ErrorQueueGuard guard;
    VerifyResult result;
    PKCS7 *p7 = signature.pkcs7.get();
    PKCS7_SIGNER_INFO *si = sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(p7), 0);

    // The content type attribute must name the signed content (RFC 2315, 9.2).
    if (const ASN1_TYPE *type = PKCS7_get_signed_attribute(si, NID_pkcs9_contentType)) {
        if (type->type != V_ASN1_OBJECT || !hasOid(type->value.object, oidSpcIndirectData)) {
            result.verdict = Verdict::BadSignature;
            result.message = "The digital signature does not verify: its content type "
                             "attribute names other content.";
            return result;
        }
    }

    // The signature over the content octets. The content type is not
    // id-data, so OpenSSL needs the bytes passed in; the chain is built
    // below, for code signing and at the time that applies.
    BioPtr content(BIO_new_mem_buf(signature.signedContent.data(),
                                   static_cast<int>(signature.signedContent.size())));
    if (!content || PKCS7_verify(p7, nullptr, nullptr, content.get(), nullptr,
                                 PKCS7_NOVERIFY | PKCS7_BINARY) != 1) {
        result.verdict = Verdict::BadSignature;
        result.message = "The digital signature does not verify: " + openSslReason() + ".";
        return result;
    }
    X509StackPtr signers(PKCS7_get0_signers(p7, nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) != 1) {
        result.verdict = Verdict::BadSignature;
        result.message = "The digital signature does not verify: its signer's certificate "
                         "is missing.";
        ERR_clear_error();
        return result;
    }
    X509 *leaf = sk_X509_value(signers.get(), 0);
    result.signer = signerName(leaf);

    if (Outcome usage = checkUsage(leaf); !usage.ok()) {
        result.verdict = usage.verdict;
        result.message = usage.message;
        return result;
    }

    // The time to judge the chain at: the trusted timestamp's, else now.
    // The signing-time attribute is the signer's own claim and never counts.
    const Timestamp ts = findTimestamp(si, options.timestampAnchors);
    std::time_t at = options.now.value_or(std::time(nullptr));
    std::string basis = "the current time";
    if (ts.valid) {
        at = ts.time;
        basis = "the time of its trusted timestamp";
        result.timestamp = ts.time;
    } else if (ts.present) {
        basis = "the current time; the timestamp was not used because " + ts.problem;
    }
    const std::string why = verifyChain(leaf, p7->d.sign->cert, options.signingAnchors, at);
    if (!why.empty()) {
        result.verdict = Verdict::Untrusted;
        result.message = "The signer's certificate is not trusted: " + why + " (checked at " +
                         formatTime(at) + ", " + basis + ").";
        return result;
    }

    if (!options.expectedPublisher.empty() && result.signer != options.expectedPublisher) {
        result.verdict = Verdict::PublisherMismatch;
        result.message = "The file is signed by \"" + result.signer +
                         "\", not by the expected publisher \"" + options.expectedPublisher + "\".";
        return result;
    }
    result.verdict = Verdict::Ok;
    result.message = "The file is signed by \"" + result.signer + "\" and the signature is valid";
    result.message += ts.valid ? " (timestamped " + formatTime(ts.time) + ")." : ".";
    return result;
}

} // namespace tzl::authenticode::detail
