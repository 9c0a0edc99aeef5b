// SPDX-License-Identifier: MIT
// The signature check on Windows: this program's own format rules first
// (nothing after the certificate table, one entry, zero padding: the system
// verifier tolerates each of them), then the system's Authenticode verifier
// (WinVerifyTrust), then the rules of the trust it is handed: when it names
// anchors, the signer's chain must contain one of them, and when it names a
// publisher, the signer must be it.
#ifndef _WIN32
#error "signature_check_win.cpp is for Windows; use signature_check_openssl.cpp elsewhere"
#endif

// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>
// clang-format on

// Refuses MD2 and MD4 anywhere in the chain; older SDK headers lack the name.
#ifndef WTD_DISABLE_MD2_MD4
#define WTD_DISABLE_MD2_MD4 0x00002000
#endif

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/crypto/pem_certificates_win.h"
#include "platform/locale/system_text.h"
#include "platform/signature/platform_signature_check.h"
#include "routines/authenticode/pe_layout.h"
#include "routines/text/utf16.h"

namespace tzl::platform
{

namespace
{

using launch::SignatureCheck;
using launch::SignatureResult;

using authenticode::Verdict;

// The common name of the certificate's subject, else its organisation.
std::string signerName(PCCERT_CONTEXT cert)
{
    for (const char *oid : {szOID_COMMON_NAME, szOID_ORGANIZATION_NAME}) {
        void *type = const_cast<char *>(oid);
        const DWORD n = CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, type, nullptr, 0);
        if (n <= 1)
            continue;
        std::wstring name(n, L'\0');
        CertGetNameStringW(cert, CERT_NAME_ATTR_TYPE, 0, type, name.data(), n);
        name.resize(n - 1); // the terminating zero
        return text::utf8FromWide(name);
    }
    return {};
}

bool chainContainsAnchor(PCCERT_CHAIN_CONTEXT chain,
                         const std::vector<std::vector<unsigned char>> &anchors)
{
    if (chain == nullptr || chain->cChain == 0)
        return false;
    const CERT_SIMPLE_CHAIN *simple = chain->rgpChain[0];
    for (DWORD i = 0; i < simple->cElement; ++i) {
        const CERT_CONTEXT *cert = simple->rgpElement[i]->pCertContext;
        for (const std::vector<unsigned char> &anchor : anchors) {
            if (anchor.size() == cert->cbCertEncoded &&
                std::equal(anchor.begin(), anchor.end(), cert->pbCertEncoded))
                return true;
        }
    }
    return false;
}

std::string hex(LONG status)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(status));
    return text;
}

// The verdict for a failure of WinVerifyTrust.
SignatureResult refusal(LONG status)
{
    SignatureResult r;
    const std::string code = " (" + hex(status) + ").";
    switch (static_cast<HRESULT>(status)) {
    case TRUST_E_NOSIGNATURE:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case TRUST_E_PROVIDER_UNKNOWN: {
        // The same codes also stand for a signature that is there but broken;
        // the last error tells them apart.
        const DWORD last = GetLastError();
        if (last == static_cast<DWORD>(TRUST_E_NOSIGNATURE) ||
            last == static_cast<DWORD>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
            last == static_cast<DWORD>(TRUST_E_PROVIDER_UNKNOWN)) {
            r.verdict = Verdict::NotSigned;
            r.message = "The file has no digital signature.";
        } else {
            r.verdict = Verdict::Malformed;
            r.message = "The file's signature is malformed" + code;
        }
        break;
    }
    case TRUST_E_BAD_DIGEST:
        r.verdict = Verdict::DigestMismatch;
        r.message = "The file has been changed after it was signed" + code;
        break;
    case TRUST_E_NO_SIGNER_CERT:
    case TRUST_E_COUNTER_SIGNER:
    case TRUST_E_CERT_SIGNATURE:
    case CRYPT_E_HASH_VALUE:
    case NTE_BAD_SIGNATURE:
        r.verdict = Verdict::BadSignature;
        r.message = "The digital signature does not verify" + code;
        break;
    case CERT_E_WRONG_USAGE:
    case CERT_E_PURPOSE:
        r.verdict = Verdict::WrongUsage;
        r.message = "The signer's certificate is not meant for code signing" + code;
        break;
    case CERT_E_EXPIRED:
        r.verdict = Verdict::Untrusted;
        r.message = "The signer's certificate is not trusted: it has expired" + code;
        break;
    case CERT_E_REVOKED:
        r.verdict = Verdict::Untrusted;
        r.message = "The signer's certificate is not trusted: it has been revoked" + code;
        break;
    case CERT_E_UNTRUSTEDROOT:
    case CERT_E_CHAINING:
    case CERT_E_UNTRUSTEDTESTROOT:
        r.verdict = Verdict::Untrusted;
        r.message =
            "The signer's certificate is not trusted: it is not issued by a trusted authority" +
            code;
        break;
    case TRUST_E_EXPLICIT_DISTRUST:
    case TRUST_E_SUBJECT_NOT_TRUSTED:
    case CRYPT_E_SECURITY_SETTINGS:
        r.verdict = Verdict::Untrusted;
        r.message = "The signer is not trusted on this computer" + code;
        break;
    default:
        r.verdict = Verdict::Untrusted;
        r.message = "The digital signature is not accepted" + code;
        break;
    }
    return r;
}

// The checked file, held open from the check until the start: shared for
// reading alone, so no other program can write, replace or remove it
// meanwhile (a program starting it reads it, which the hold shares).
class HeldFile final : public launch::CheckedFile
{
public:
    HeldFile(HANDLE handle, std::wstring path, const BY_HANDLE_FILE_INFORMATION &checked)
        : handle_(handle), path_(std::move(path)), checked_(checked)
    {
    }
    ~HeldFile() override { CloseHandle(handle_); }
    HeldFile(const HeldFile &) = delete;
    HeldFile &operator=(const HeldFile &) = delete;

    HANDLE handle() const { return handle_; }

    bool unchanged() const override
    {
        // The path opened again for its attributes alone (which no sharing
        // rule refuses), not followed if it has become a link.
        const HANDLE again =
            CreateFileW(path_.c_str(), FILE_READ_ATTRIBUTES,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        if (again == INVALID_HANDLE_VALUE)
            return false;
        BY_HANDLE_FILE_INFORMATION atPath{};
        const bool readAtPath = GetFileInformationByHandle(again, &atPath) != FALSE;
        CloseHandle(again);
        BY_HANDLE_FILE_INFORMATION held{};
        if (!readAtPath || !GetFileInformationByHandle(handle_, &held))
            return false;
        const auto same = [](const BY_HANDLE_FILE_INFORMATION &a,
                             const BY_HANDLE_FILE_INFORMATION &b) {
            return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                   a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow &&
                   a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
                   a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
                   a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime;
        };
        return same(atPath, held) && same(held, checked_);
    }

private:
    HANDLE handle_;
    std::wstring path_;
    BY_HANDLE_FILE_INFORMATION checked_;
};

// The file at path held for the check (see HeldFile), when it is a regular
// file on a disk; null, with the reason, otherwise.
std::unique_ptr<HeldFile> holdRegularFile(const std::string &path, std::string &error)
{
    std::wstring widePath = text::wideFromUtf8(path);
    const HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        error = code == ERROR_SHARING_VIOLATION ? "it is in use by another program"
                                                : systemReason(code);
        return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        error = "it is not a regular file";
        CloseHandle(handle);
        return nullptr;
    }
    return std::make_unique<HeldFile>(handle, std::move(widePath), info);
}

// The held file as a stream from its start, for the format rules, on a
// handle of its own to the same open file. (Read through the C library
// rather than std::filesystem, whose library would bring half a megabyte
// of streams and locales into a program that has no other use for them.)
std::unique_ptr<authenticode::detail::FileSource> streamOf(const HeldFile &file, std::string &error)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), file.handle(), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        error = systemReason(GetLastError());
        return nullptr;
    }
    LARGE_INTEGER size{};
    LARGE_INTEGER start{};
    if (!GetFileSizeEx(copy, &size) || !SetFilePointerEx(copy, start, nullptr, FILE_BEGIN)) {
        error = systemReason(GetLastError());
        CloseHandle(copy);
        return nullptr;
    }
    const int descriptor =
        _open_osfhandle(reinterpret_cast<std::intptr_t>(copy), _O_RDONLY | _O_BINARY);
    if (descriptor == -1) {
        CloseHandle(copy);
        error = "the file cannot be opened as a stream";
        return nullptr;
    }
    if (std::FILE *stream = _fdopen(descriptor, "rb"))
        return authenticode::detail::FileSource::adopt(stream,
                                                       static_cast<std::uint64_t>(size.QuadPart));
    _close(descriptor); // closes the handle too
    error = "the file cannot be opened as a stream";
    return nullptr;
}

class WindowsSignatureCheck final : public SignatureCheck
{
public:
    explicit WindowsSignatureCheck(SigningTrust trust) : trust_(std::move(trust)) {}

    SignatureResult check(const std::string &path) override
    {
        // Held from here until the start, and read through the hold alone.
        std::string error;
        std::unique_ptr<HeldFile> held = holdRegularFile(path, error);
        if (!held) {
            SignatureResult r;
            r.verdict = Verdict::CannotRead;
            r.message = "The file cannot be read: " + error + ".";
            return r;
        }
        // The format rules that the system verifier leaves out.
        {
            const auto file = streamOf(*held, error);
            if (!file) {
                SignatureResult r;
                r.verdict = Verdict::CannotRead;
                r.message = "The file cannot be read: " + error + ".";
                return r;
            }
            authenticode::detail::PeLayout layout;
            const authenticode::detail::Outcome outcome =
                authenticode::detail::readPeLayout(*file, layout);
            if (!outcome.ok()) {
                SignatureResult r;
                r.verdict = outcome.verdict;
                r.message = outcome.message;
                return r;
            }
        }

        // The system verifier reads through the hold too, from its start.
        const std::wstring widePath = text::wideFromUtf8(path);
        LARGE_INTEGER start{};
        SetFilePointerEx(held->handle(), start, nullptr, FILE_BEGIN);
        WINTRUST_FILE_INFO fileInfo{};
        fileInfo.cbStruct = sizeof fileInfo;
        fileInfo.pcwszFilePath = widePath.c_str();
        fileInfo.hFile = held->handle();

        WINTRUST_DATA data{};
        data.cbStruct = sizeof data;
        data.dwUIChoice = WTD_UI_NONE;
        // Like the OpenSSL check: no revocation lookups, which would need the
        // network outside this program's proxy settings.
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &fileInfo;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        data.dwProvFlags = WTD_DISABLE_MD2_MD4 | WTD_CACHE_ONLY_URL_RETRIEVAL;

        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

        SignatureResult result;
        if (status != ERROR_SUCCESS) {
            result = refusal(status);
        } else {
            result = judgeSigner(data.hWVTStateData);
        }

        // Always release the state that the verify step allocated.
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        if (result.ok)
            result.held = std::move(held);
        return result;
    }

private:
    SigningTrust trust_;

    // After the system accepted the file: the trust's anchors and publisher.
    SignatureResult judgeSigner(HANDLE state) const
    {
        SignatureResult r;
        CRYPT_PROVIDER_DATA *provider = WTHelperProvDataFromStateData(state);
        CRYPT_PROVIDER_SGNR *signer =
            provider != nullptr ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT *leaf =
            signer != nullptr ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        if (leaf == nullptr || leaf->pCert == nullptr) {
            r.verdict = Verdict::BadSignature;
            r.message = "The signer's certificate cannot be found.";
            return r;
        }
        r.signer = signerName(leaf->pCert);

        if (!trust_.signingAnchorsPem.empty() &&
            !chainContainsAnchor(signer->pChainContext, certificatesOf(trust_.signingAnchorsPem))) {
            r.verdict = Verdict::Untrusted;
            r.message = "The signer's certificate is not issued under this program's trusted "
                        "certificates.";
            return r;
        }
        if (!trust_.expectedPublisher.empty() && r.signer != trust_.expectedPublisher) {
            r.verdict = Verdict::PublisherMismatch;
            r.message = "The file is signed by \"" + r.signer +
                        "\", not by the expected publisher \"" + trust_.expectedPublisher + "\".";
            return r;
        }
        r.ok = true;
        r.verdict = Verdict::Ok;
        r.message = "The file is signed by \"" + r.signer + "\" and the signature is valid.";
        return r;
    }
};

} // namespace

std::unique_ptr<launch::SignatureCheck> makePlatformSignatureCheck(SigningTrust trust)
{
    return std::make_unique<WindowsSignatureCheck>(std::move(trust));
}

} // namespace tzl::platform
