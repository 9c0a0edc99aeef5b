// SPDX-License-Identifier: MIT
// A file opened by its name for the verifier. Apart from the rest of the
// byte sources: the Windows program opens its files through the system and
// links none of std::filesystem.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "routines/authenticode/pe_layout.h"

namespace tzl::authenticode::detail
{

std::unique_ptr<FileSource> FileSource::open(const std::string &path, std::string &error)
{
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (ec) {
        error = ec.message();
        return nullptr;
    }
    if (!std::filesystem::is_regular_file(status)) {
        error = "it is not a regular file";
        return nullptr;
    }
    const std::uint64_t size = std::filesystem::file_size(path, ec);
    if (ec) {
        error = ec.message();
        return nullptr;
    }
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<FileSource>(new FileSource(file, size));
}

} // namespace tzl::authenticode::detail
