// SPDX-License-Identifier: MIT
#include "platform/crypto/pem_certificates_win.h"

// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

namespace tzl::platform
{

// Walks the bundle from one begin marker to the next and decodes each block in turn, keeping the
// bundle's order; text between blocks is skipped, and an empty bundle gives an empty vector.
std::vector<std::vector<unsigned char>> certificatesOf(std::string_view pem)
{
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    std::vector<std::vector<unsigned char>> certificates;
    std::size_t at = 0;
    while ((at = pem.find(begin, at)) != std::string_view::npos) {
        const std::size_t stop = pem.find(end, at);
        // Without an end marker the walk stops, keeping the certificates found so far.
        if (stop == std::string_view::npos)
            break;
        const std::string_view block = pem.substr(at, stop + end.size() - at);
        // The first call asks for the size, the second decodes. The block is not null-terminated,
        // so its length goes along.
        DWORD size = 0;
        if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                 CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr) &&
            size > 0) {
            std::vector<unsigned char> der(size);
            if (CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()),
                                     CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr,
                                     nullptr)) {
                der.resize(size);
                certificates.push_back(std::move(der));
            }
        }
        // Moves on even when the block did not decode, so the loop always ends.
        at = stop + end.size();
    }
    return certificates;
}

} // namespace tzl::platform
