// SPDX-License-Identifier: MIT
// Verifies the Authenticode signature of a Windows PE image (PE32 or PE32+)
// with OpenSSL 3, stricter than the platform verifier where its leniency has
// been used in attacks: nothing may follow the certificate table, the table
// holds exactly one entry, only the primary signature counts, and MD5 and
// SHA-1 are refused.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <openssl/types.h>

#include "routines/authenticode/verdict.h"

namespace tzl::authenticode
{

// Certificates that end a chain of trust. A trusted intermediate CA works on
// its own: a chain may end at any anchor, not only at a self-signed root.
class TrustAnchors
{
public:
    // No anchors: nothing is trusted.
    TrustAnchors() = default;
    ~TrustAnchors();
    TrustAnchors(const TrustAnchors &other);
    TrustAnchors &operator=(const TrustAnchors &other);
    TrustAnchors(TrustAnchors &&other) noexcept;
    TrustAnchors &operator=(TrustAnchors &&other) noexcept;

    // Every certificate of a PEM bundle. Throws std::invalid_argument when the
    // text holds no certificate or a broken one.
    static TrustAnchors fromPem(std::string_view pem);
    // The same, read from a file. Throws std::runtime_error when it cannot be read.
    static TrustAnchors fromPemFile(const std::string &path);
    // The operating system's CA store, as OpenSSL finds it by default
    // (its default certificate file and directory, or SSL_CERT_FILE/SSL_CERT_DIR).
    static TrustAnchors systemStore();

    // Adds one certificate; the anchors keep a reference of their own.
    void add(X509 *certificate);
    void addPem(std::string_view pem);

    // The certificates added explicitly (the system store is not counted).
    std::size_t size() const { return certificates_.size(); }
    bool usesSystemStore() const { return systemStore_; }

    // A new store with these anchors, owned by the caller (X509_STORE_free).
    X509_STORE *newStore() const;

private:
    std::vector<X509 *> certificates_;
    bool systemStore_ = false;
};

struct VerifyOptions {
    TrustAnchors signingAnchors;   // for the signer's chain
    TrustAnchors timestampAnchors; // for RFC 3161 timestamp authorities
    // The current time; empty: the system clock. A valid timestamp replaces it.
    std::optional<std::time_t> now;
    // When not empty, the signer's name (below) must equal it exactly.
    std::string expectedPublisher;
};

struct VerifyResult {
    Verdict verdict = Verdict::CannotRead;
    // One English sentence naming the reason (or the signer when Ok).
    std::string message;
    // The common name of the signing certificate's subject, else its
    // organisation; empty when no signer could be identified.
    std::string signer;
    // The time of the trusted timestamp when one set the verification time.
    std::optional<std::time_t> timestamp;

    bool ok() const { return verdict == Verdict::Ok; }
};

// Verifies the file at path. Reads the file in fixed-size blocks: memory use
// does not grow with the file's size.
VerifyResult verifyFile(const std::string &path, const VerifyOptions &options);

} // namespace tzl::authenticode
