// SPDX-License-Identifier: MIT
// The bytes the verifier reads: a file, read in place, or memory.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "routines/authenticode/pe_layout.h"

namespace tzl::authenticode::detail
{

namespace
{

int seekTo(std::FILE *file, std::uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(file, static_cast<__int64>(offset), SEEK_SET);
#else
    return fseeko(file, static_cast<off_t>(offset), SEEK_SET);
#endif
}

} // namespace

bool MemorySource::read(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset > bytes_.size() || out.size() > bytes_.size() - offset)
        return false;
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(offset), out.size(), out.begin());
    return true;
}

FileSource::~FileSource()
{
    std::fclose(file_);
}

bool FileSource::read(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset > size_ || out.size() > size_ - offset)
        return false;
    if (offset != position_) {
        if (seekTo(file_, offset) != 0) {
            lastError_ = std::strerror(errno);
            return false;
        }
        position_ = offset;
    }
    const std::size_t got = std::fread(out.data(), 1, out.size(), file_);
    position_ += got;
    if (got != out.size()) {
        // A file that shrinks while it is read ends here too.
        lastError_ = std::ferror(file_) ? std::strerror(errno) : "the file ended early";
        std::clearerr(file_);
        return false;
    }
    return true;
}

} // namespace tzl::authenticode::detail
