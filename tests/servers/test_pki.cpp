// SPDX-License-Identifier: MIT
#include "servers/test_pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace tzl::test
{

namespace
{

// Makes an EC root certificate and, on request, server certificates signed by that root or by
// their own key, and returns them as PEM text. Both kinds take the same path: newCertificate()
// sets the names, serial, validity and public key, addExtension() adds the extensions, and sign()
// comes last because the signature covers everything set before it. The root's key and certificate
// stay in TestCa::Keys for later calls of issue(). A failed check throws std::runtime_error naming
// the step.
void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(std::string("test PKI: ") + what + " failed");
}

EVP_PKEY *newKey()
{
    // EVP_EC_gen() casts the curve's name to char *, which -Wcast-qual
    // refuses; the call it stands for takes a writable copy.
    char curve[] = "P-256";
    EVP_PKEY *key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve);
    check(key != nullptr, "EC key generation");
    return key;
}

// The caller owns the result. X509_set_subject_name() and X509_set_issuer_name() copy it, so
// newCertificate() can free it once both are set.
X509_NAME *nameOf(const std::string &commonName)
{
    X509_NAME *name = X509_NAME_new();
    check(name != nullptr &&
              X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8,
                                         reinterpret_cast<const unsigned char *>("Tarnwick Tests"),
                                         -1, -1, 0) == 1 &&
              X509_NAME_add_entry_by_txt(
                  name, "CN", MBSTRING_UTF8,
                  reinterpret_cast<const unsigned char *>(commonName.c_str()), -1, -1, 0) == 1,
          "subject name");
    return name;
}

// The value is in OpenSSL's configuration syntax, where a leading "critical," marks the extension
// critical. The context supplies the certificates that "hash" and "keyid" are worked out from, so
// the public key must be set before this is called.
void addExtension(X509 *cert, X509 *issuer, int nid, const std::string &value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr && X509_add_ext(cert, ext, -1) == 1, "certificate extension");
    // X509_add_ext() stored a copy, so this one is still ours to free.
    X509_EXTENSION_free(ext);
}

// A version 3 certificate with a random serial, valid in the given window
// around now. issuer null: self-signed.
X509 *newCertificate(const std::string &commonName, EVP_PKEY *key, X509 *issuer,
                     std::chrono::seconds notBefore, std::chrono::seconds notAfter)
{
    X509 *cert = X509_new();
    check(cert != nullptr && X509_set_version(cert, X509_VERSION_3) == 1, "certificate");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial number");
    // Clearing the top bit, for example 0xC3 to 0x43, also keeps the DER integer within 16 bytes,
    // as no leading zero byte is needed.
    serial[0] &= 0x7f; // positive
    BIGNUM *bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn != nullptr && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr,
          "serial number");
    BN_free(bn);
    X509_NAME *subject = nameOf(commonName);
    // An issued certificate carries the root's subject as its issuer, which is how a client finds
    // the root when it builds the chain.
    check(X509_set_subject_name(cert, subject) == 1 &&
              X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject) == 1,
          "names");
    X509_NAME_free(subject);
    // Both offsets are seconds from now; the default hours of -1 and 24 arrive as -3600 and 86400.
    check(X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(notBefore.count())) &&
              X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(notAfter.count())),
          "validity");
    check(X509_set_pubkey(cert, key) == 1, "public key");
    return cert;
}

// Whether both integers of an ECDSA signature take their full 32 bytes.
bool fullLengthSignature(const X509 *cert)
{
    const ASN1_BIT_STRING *bits = nullptr;
    X509_get0_signature(&bits, nullptr, cert);
    // d2i_ECDSA_SIG() moves the pointer it is given, so it gets this local one; the bytes still
    // belong to the certificate.
    const unsigned char *der = ASN1_STRING_get0_data(bits);
    ECDSA_SIG *sig = d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(bits));
    check(sig != nullptr, "reading the signature");
    // BN_num_bytes() ignores leading zero bytes, so an integer whose top byte is zero counts as 31
    // or fewer.
    const bool full =
        BN_num_bytes(ECDSA_SIG_get0_r(sig)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(sig)) == 32;
    ECDSA_SIG_free(sig);
    return full;
}

void sign(X509 *cert, EVP_PKEY *key)
{
    // About one ECDSA signature in 128 has an integer shorter than 32 bytes.
    // Wine's certificate chain check fails such a signature ("certificate
    // signature failure"; Windows and OpenSSL accept it), so the test
    // certificates are signed again until both are full: ECDSA signing is
    // randomised, and each try has the same odds.
    for (int attempt = 0;; ++attempt) {
        check(X509_sign(cert, key, EVP_sha256()) > 0, "signing");
        // The limit ends the loop: after 1001 signings the last signature is kept, whatever its
        // length.
        if (fullLengthSignature(cert) || attempt == 1000)
            return;
    }
}

std::string pemOf(X509 *cert)
{
    BIO *out = BIO_new(BIO_s_mem());
    check(out != nullptr && PEM_write_bio_X509(out, cert) == 1, "PEM output");
    char *data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    // The data points into the BIO's own buffer, so it is copied before BIO_free() releases it.
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(out);
    return pem;
}

std::string pemOf(EVP_PKEY *key)
{
    BIO *out = BIO_new(BIO_s_mem());
    // No cipher and no password callback: the key is written unencrypted.
    check(out != nullptr &&
              PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "PEM output");
    char *data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string pem(data, static_cast<std::size_t>(size));
    BIO_free(out);
    return pem;
}

} // namespace

// Both pointers start null and the free functions accept null, so a TestCa constructor that throws
// halfway still releases what it had stored.
struct TestCa::Keys {
    EVP_PKEY *key = nullptr;
    X509 *cert = nullptr;
    ~Keys()
    {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

TestCa::TestCa(const std::string &name) : keys_(std::make_unique<Keys>())
{
    using namespace std::chrono;
    keys_->key = newKey();
    keys_->cert = newCertificate(name, keys_->key, nullptr, -hours(1), hours(24 * 365));
    addExtension(keys_->cert, keys_->cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(keys_->cert, keys_->cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    // The "keyid" in issue() is copied from this identifier, so the root must have one.
    addExtension(keys_->cert, keys_->cert, NID_subject_key_identifier, "hash");
    sign(keys_->cert, keys_->key);
    certificatePem_ = pemOf(keys_->cert);
}

// Defined here because unique_ptr can delete Keys only where the type is complete.
TestCa::~TestCa() = default;

ServerCredentials TestCa::issue(const ServerCertificate &wanted) const
{
    EVP_PKEY *key = newKey();
    // With the defaults this gives "localhost"; "unnamed" is left for a request without any name
    // or address.
    const std::string commonName = !wanted.commonName.empty()    ? wanted.commonName
                                   : !wanted.dnsNames.empty()    ? wanted.dnsNames.front()
                                   : !wanted.ipAddresses.empty() ? wanted.ipAddresses.front()
                                                                 : "unnamed";
    X509 *issuer = wanted.selfSigned ? nullptr : keys_->cert;
    X509 *cert = newCertificate(commonName, key, issuer, wanted.notBefore, wanted.notAfter);
    // A self-signed certificate is its own issuer for the extensions too.
    X509 *ctxIssuer = issuer ? issuer : cert;
    addExtension(cert, ctxIssuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert, ctxIssuer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert, ctxIssuer, NID_ext_key_usage, "serverAuth");
    addExtension(cert, ctxIssuer, NID_subject_key_identifier, "hash");
    if (issuer)
        addExtension(cert, ctxIssuer, NID_authority_key_identifier, "keyid");
    std::string names;
    for (const auto &dns : wanted.dnsNames)
        names += (names.empty() ? "DNS:" : ",DNS:") + dns;
    for (const auto &ip : wanted.ipAddresses)
        names += (names.empty() ? "IP:" : ",IP:") + ip;
    if (!names.empty())
        addExtension(cert, ctxIssuer, NID_subject_alt_name, names);
    sign(cert, wanted.selfSigned ? key : keys_->key);
    ServerCredentials out{pemOf(cert), pemOf(key)};
    X509_free(cert);
    EVP_PKEY_free(key);
    return out;
}

} // namespace tzl::test
