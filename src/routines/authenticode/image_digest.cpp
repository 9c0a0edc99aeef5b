// SPDX-License-Identifier: MIT
// The image hash, streamed in blocks of a fixed size.
#include <algorithm>
#include <array>
#include <memory>

#include <openssl/evp.h>

#include "routines/authenticode/authenticode_detail.h"

namespace tzl::authenticode::detail
{

namespace
{

struct MdCtxFree {
    void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

} // namespace

bool hashImage(ByteSource &source, const PeLayout &layout, const EVP_MD *md, std::size_t chunkSize,
               std::vector<std::uint8_t> &digest)
{
    // The two header fields that signing changes; both lie inside the
    // headers, so before the table and apart from each other.
    struct Gap {
        std::uint64_t begin, end;
    };
    std::array<Gap, 2> gaps{{{layout.checksumOffset, layout.checksumOffset + 4},
                             {layout.securityEntryOffset, layout.securityEntryOffset + 8}}};
    std::sort(gaps.begin(), gaps.end(),
              [](const Gap &a, const Gap &b) { return a.begin < b.begin; });

    std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1)
        return false;
    chunkSize = std::max<std::size_t>(chunkSize, 1);
    std::vector<std::uint8_t> buffer(chunkSize);
    const std::uint64_t end = layout.tableOffset;
    for (std::uint64_t at = 0; at < end;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, end - at));
        const std::span<std::uint8_t> block(buffer.data(), n);
        if (!source.read(at, block))
            return false;
        // Feed the block minus whatever part of a gap falls into it.
        std::uint64_t from = at;
        const std::uint64_t blockEnd = at + n;
        for (const Gap &gap : gaps) {
            if (gap.end <= from || gap.begin >= blockEnd)
                continue;
            if (gap.begin > from &&
                EVP_DigestUpdate(ctx.get(), buffer.data() + (from - at), gap.begin - from) != 1)
                return false;
            from = std::min(gap.end, blockEnd);
        }
        if (from < blockEnd &&
            EVP_DigestUpdate(ctx.get(), buffer.data() + (from - at), blockEnd - from) != 1)
            return false;
        at = blockEnd;
    }
    digest.resize(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned int length = 0;
    return EVP_DigestFinal_ex(ctx.get(), digest.data(), &length) == 1 && length == digest.size();
}

} // namespace tzl::authenticode::detail
