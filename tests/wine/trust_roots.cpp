// SPDX-License-Identifier: MIT
// Adds the certificates of PEM files to the local machine's trusted root
// store, as an administrator does with a company's own root. The wine test
// fixture runs it in the tests' own wine prefix, so that the system's
// signature verifier trusts the test fixtures' roots there.
//
// Usage: trust_roots.exe FILE.pem...
// Exit status 0 when every certificate of every file was added (or was
// there already), 1 otherwise.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace
{

std::vector<std::vector<BYTE>> certificatesOf(const std::string &pem)
{
    constexpr std::string_view begin = "-----BEGIN CERTIFICATE-----";
    constexpr std::string_view end = "-----END CERTIFICATE-----";
    std::vector<std::vector<BYTE>> certificates;
    for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
        const std::size_t stop = pem.find(end, at);
        if (stop == std::string::npos)
            break;
        const DWORD length = static_cast<DWORD>(stop + end.size() - at);
        DWORD size = 0;
        CryptStringToBinaryA(pem.data() + at, length, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                             nullptr, nullptr);
        std::vector<BYTE> der(size);
        if (size == 0 || !CryptStringToBinaryA(pem.data() + at, length, CRYPT_STRING_BASE64HEADER,
                                               der.data(), &size, nullptr, nullptr))
            der.clear();
        certificates.push_back(std::move(der));
        at = stop + end.size();
    }
    return certificates;
}

} // namespace

int main(int argc, char **argv)
{
    HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_A, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, "Root");
    if (store == nullptr) {
        std::fprintf(stderr, "cannot open the Root store (error %lu)\n", GetLastError());
        return 1;
    }
    int failures = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        const std::string pem{std::istreambuf_iterator<char>(in), {}};
        const auto certificates = certificatesOf(pem);
        if (certificates.empty()) {
            std::fprintf(stderr, "%s: no certificate\n", argv[i]);
            ++failures;
        }
        for (const std::vector<BYTE> &der : certificates) {
            if (der.empty() ||
                !CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                  static_cast<DWORD>(der.size()),
                                                  CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
                std::fprintf(stderr, "%s: a certificate was not added (error %lu)\n", argv[i],
                             GetLastError());
                ++failures;
            }
        }
    }
    CertCloseStore(store, 0);
    return failures == 0 ? 0 : 1;
}
