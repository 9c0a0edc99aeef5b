// SPDX-License-Identifier: MIT
// Fuzzes the verifier on whole images: the PE layout and certificate table,
// the PKCS#7 and SpcIndirectDataContent decoding, the signer and timestamp
// checks. Also checks that the image hash does not depend on the block size.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <openssl/evp.h>

#include "routines/authenticode/authenticode_detail.h"

namespace
{

using namespace tzl::authenticode;

const VerifyOptions &options()
{
    static const VerifyOptions o = [] {
        VerifyOptions v;
        const std::string dir = TZL_FUZZ_CERTS_DIR;
        v.signingAnchors = TrustAnchors::fromPemFile(dir + "/root-ca.pem");
        v.timestampAnchors = TrustAnchors::fromPemFile(dir + "/timestamp-ca.pem");
        v.now = 1780272000; // 2026-06-01, while the test PKI is valid
        return v;
    }();
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    detail::MemorySource source({data, size});
    const VerifyResult whole = detail::verifySource(source, options(), 1 + size % 61);
    if (whole.message.empty())
        std::abort(); // every verdict names its reason

    detail::PeLayout layout;
    if (!detail::readPeLayout(source, layout).ok())
        return 0;
    std::vector<std::uint8_t> inOne, inBlocks;
    if (!detail::hashImage(source, layout, EVP_sha256(), size, inOne) ||
        !detail::hashImage(source, layout, EVP_sha256(), 1 + size % 13, inBlocks) ||
        inOne != inBlocks)
        std::abort();

    // Past the image hash, which a mutated input hardly ever matches.
    detail::DecodedSignature signature;
    if (detail::decodeSignature(layout.signature, signature).ok())
        (void)detail::checkSigner(signature, options());
    return 0;
}
