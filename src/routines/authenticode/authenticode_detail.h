// SPDX-License-Identifier: MIT
// The stages of the verifier, exposed for the tests and the fuzzer: reading
// the PE layout, hashing the image, decoding the signature and judging the
// signer. Not for use by the rest of the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <openssl/pkcs7.h>
#include <openssl/types.h>

#include "routines/authenticode/authenticode.h"
#include "routines/authenticode/pe_layout.h"

namespace tzl::authenticode::detail
{

// Block size of the image hash.
inline constexpr std::size_t defaultChunkSize = 256 * 1024;

// The image hash: the whole file minus the checksum field, the certificate
// table's directory entry and the table itself, read in blocks of chunkSize.
// False when the file could not be read.
bool hashImage(ByteSource &source, const PeLayout &layout, const EVP_MD *md, std::size_t chunkSize,
               std::vector<std::uint8_t> &digest);

struct PKCS7Free {
    void operator()(PKCS7 *p) const;
};

struct DecodedSignature {
    std::unique_ptr<PKCS7, PKCS7Free> pkcs7;
    const EVP_MD *md = nullptr; // of the image hash
    std::string mdName;         // "SHA-256"
    std::vector<std::uint8_t> imageDigest;
    // The SpcIndirectDataContent's content octets: what the signer's
    // message-digest attribute covers.
    std::vector<std::uint8_t> signedContent;
};

// Decodes the PKCS#7 SignedData and its SpcIndirectDataContent and checks
// their algorithms.
Outcome decodeSignature(std::span<const std::uint8_t> der, DecodedSignature &signature);

// Verifies the signature over the content and judges the signer: usage,
// chain of trust at the time used, timestamp and publisher.
VerifyResult checkSigner(const DecodedSignature &signature, const VerifyOptions &options);

// The whole verification of one image.
VerifyResult verifySource(ByteSource &source, const VerifyOptions &options,
                          std::size_t chunkSize = defaultChunkSize);
VerifyResult verifyFile(const std::string &path, const VerifyOptions &options,
                        std::size_t chunkSize);

} // namespace tzl::authenticode::detail
