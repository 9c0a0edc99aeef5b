// SPDX-License-Identifier: MIT
#include "routines/authenticode/authenticode.h"

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "routines/authenticode/authenticode_detail.h"

namespace tzl::authenticode
{

// Each stored pointer carries one reference owned by this object, so exactly one is given back per
// entry. A certificate that is also held elsewhere lives on.
TrustAnchors::~TrustAnchors()
{
    for (X509 *c : certificates_)
        X509_free(c);
}

// Copies share the certificates instead of duplicating them: add takes a further reference on
// each, so both objects can release their entries independently.
TrustAnchors::TrustAnchors(const TrustAnchors &other) : systemStore_(other.systemStore_)
{
    for (X509 *c : other.certificates_)
        add(c);
}

TrustAnchors &TrustAnchors::operator=(const TrustAnchors &other)
{
    if (this != &other) {
        // The copy is built first, so a throw while copying leaves this object as it was. The move
        // then swaps, and the old certificates are released when the local goes out of scope.
        TrustAnchors copy(other);
        *this = std::move(copy);
    }
    return *this;
}

// The source must end up empty, or both destructors would release the same references.
TrustAnchors::TrustAnchors(TrustAnchors &&other) noexcept
    : certificates_(std::exchange(other.certificates_, {})),
      systemStore_(std::exchange(other.systemStore_, false))
{
}

TrustAnchors &TrustAnchors::operator=(TrustAnchors &&other) noexcept
{
    // Swapping hands the old certificates to the other object, whose destructor releases them
    // later.
    std::swap(certificates_, other.certificates_);
    std::swap(systemStore_, other.systemStore_);
    return *this;
}

TrustAnchors TrustAnchors::fromPem(std::string_view pem)
{
    TrustAnchors anchors;
    anchors.addPem(pem);
    return anchors;
}

TrustAnchors TrustAnchors::fromPemFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the certificate file " + path);
    const std::string pem{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return fromPem(pem);
}

TrustAnchors TrustAnchors::systemStore()
{
    TrustAnchors anchors;
    // Only the flag is set here; the system's certificate paths are attached when newStore runs.
    anchors.systemStore_ = true;
    return anchors;
}

void TrustAnchors::add(X509 *certificate)
{
    // The caller keeps its own reference; the one taken here belongs to this object.
    if (certificate == nullptr || X509_up_ref(certificate) != 1)
        throw std::invalid_argument("not a certificate");
    certificates_.push_back(certificate);
}

void TrustAnchors::addPem(std::string_view pem)
{
    BIO *bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr)
        throw std::bad_alloc();
    std::size_t added = 0;
    while (X509 *certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        // PEM_read_bio_X509 returns a reference that the caller owns, so it is stored directly.
        // Going through add would take a second one that nobody releases.
        certificates_.push_back(certificate);
        ++added;
    }
    // The loop ends at the end of the text (no start line found) or at a
    // broken certificate; only the first is fine.
    const unsigned long error = ERR_peek_last_error();
    BIO_free(bio);
    // Even a good text ends with a "no start line" error, which must not stay in the thread's
    // queue for later OpenSSL calls to find.
    ERR_clear_error();
    const bool atEnd =
        ERR_GET_LIB(error) == ERR_LIB_PEM && ERR_GET_REASON(error) == PEM_R_NO_START_LINE;
    if (!atEnd && error != 0)
        throw std::invalid_argument("the PEM text holds a broken certificate");
    // A text without any PEM block also ends with "no start line" and passes the check above, so
    // the count has to catch it.
    if (added == 0)
        throw std::invalid_argument("the PEM text holds no certificate");
}

// The caller owns the returned store and frees it with X509_STORE_free; null means that it could
// not be built.
X509_STORE *TrustAnchors::newStore() const
{
    X509_STORE *store = X509_STORE_new();
    if (store == nullptr)
        return nullptr;
    for (X509 *c : certificates_) {
        // The store takes its own reference, so freeing it leaves the entries here valid.
        if (X509_STORE_add_cert(store, c) != 1) {
            X509_STORE_free(store);
            return nullptr;
        }
    }
    // A missing system store leaves just the explicit anchors.
    if (systemStore_)
        X509_STORE_set_default_paths(store);
    ERR_clear_error();
    return store;
}

namespace detail
{

// The steps run from layout to signature, image hash and signer, and the first failure decides the
// verdict. A changed file is thus reported as DigestMismatch whoever signed it.
VerifyResult verifySource(ByteSource &source, const VerifyOptions &options, std::size_t chunkSize)
{
    VerifyResult result;
    PeLayout layout;
    if (Outcome o = readPeLayout(source, layout); !o.ok()) {
        result.verdict = o.verdict;
        result.message = std::move(o.message);
        return result;
    }
    DecodedSignature signature;
    if (Outcome o = decodeSignature(layout.signature, signature); !o.ok()) {
        result.verdict = o.verdict;
        result.message = std::move(o.message);
        return result;
    }
    std::vector<std::uint8_t> digest;
    // The signature names the hash algorithm, so it has to be decoded before the image is hashed.
    if (!hashImage(source, layout, signature.md, chunkSize, digest)) {
        result.verdict = Verdict::CannotRead;
        result.message = "The file cannot be read to the end.";
        return result;
    }
    // The sizes are compared first because CRYPTO_memcmp reads the same length from both buffers:
    // 32 bytes against a 20-byte digest would run past its end.
    if (digest.size() != signature.imageDigest.size() ||
        CRYPTO_memcmp(digest.data(), signature.imageDigest.data(), digest.size()) != 0) {
        result.verdict = Verdict::DigestMismatch;
        result.message = "The file has been changed after it was signed: its " + signature.mdName +
                         " hash does not match the signed one.";
        return result;
    }
    return checkSigner(signature, options);
}

VerifyResult verifyFile(const std::string &path, const VerifyOptions &options,
                        std::size_t chunkSize)
{
    std::string error;
    const std::unique_ptr<FileSource> file = FileSource::open(path, error);
    if (!file) {
        VerifyResult result;
        result.verdict = Verdict::CannotRead;
        result.message = "The file cannot be read: " + error + ".";
        return result;
    }
    VerifyResult result = verifySource(*file, options, chunkSize);
    // verifySource knows only a general byte source and gives a general message; the file's own
    // error, when there is one, replaces it.
    if (result.verdict == Verdict::CannotRead && !file->lastError().empty())
        result.message = "The file cannot be read: " + file->lastError() + ".";
    return result;
}

} // namespace detail

VerifyResult verifyFile(const std::string &path, const VerifyOptions &options)
{
    return detail::verifyFile(path, options, detail::defaultChunkSize);
}

} // namespace tzl::authenticode
