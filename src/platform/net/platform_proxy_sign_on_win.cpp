// SPDX-License-Identifier: MIT
// Negotiate and NTLM at a proxy through SSPI: the logged-on user's own
// credentials (single sign-on), or the page's user name and password. The
// tokens and the password live only in memory, for the handshake.
#if !defined(_WIN32)
#error "platform_proxy_sign_on_win.cpp is for Windows; POSIX systems build its _posix.cpp"
#endif

#include "platform/net/platform_proxy_sign_on.h"

#include "platform/crypto/security_functions_win.h"
#include "platform/net/threaded_handshake.h"
#include "routines/http/ascii.h"
#include "routines/text/utf16.h"

#include <cstring>
#include <memory>
#include <string>
#include <system_error>

namespace tzl::platform
{

namespace
{

// What a handshake holds of the package, and its step (threaded_handshake.h).
struct SspiState {
    // Takes over the credentials handle, which the destructor frees, so one handle belongs to one
    // SspiState.
    SspiState(CredHandle c, std::wstring t) : credentials(c), target(std::move(t)) {}
    // The context goes before the credentials it was made with, and only if a step made one.
    ~SspiState()
    {
        const SecurityFunctionTableW *calls = securityFunctions();
        if (haveContext)
            calls->DeleteSecurityContext(&context);
        calls->FreeCredentialsHandle(&credentials);
    }
    // A copy would free the same credentials and context a second time.
    SspiState(const SspiState &) = delete;
    SspiState &operator=(const SspiState &) = delete;

    // One step: the next token, raw, or nothing.
    std::optional<std::string> step(std::string input, bool first)
    {
        const SecurityFunctionTableW *calls = securityFunctions();
        // The buffer points into input, which is taken by value because SecBuffer wants writable
        // memory.
        SecBuffer inBuffer{static_cast<unsigned long>(input.size()), SECBUFFER_TOKEN, input.data()};
        SecBufferDesc inDesc{SECBUFFER_VERSION, 1, &inBuffer};
        // Starts out null: with ISC_REQ_ALLOCATE_MEMORY the package allocates the token itself and
        // sets pvBuffer.
        SecBuffer outBuffer{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &outBuffer};
        unsigned long attributes = 0;
        // The first call passes neither a context nor an input token and has the package fill in
        // context; later calls pass that context back with the proxy's token.
        const SECURITY_STATUS status = calls->InitializeSecurityContextW(
            &credentials, haveContext ? &context : nullptr, target.data(),
            ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_CONNECTION, 0, SECURITY_NATIVE_DREP,
            first ? nullptr : &inDesc, 0, &context, &outDesc, &attributes, nullptr);
        // Once set it stays set, so a later step that fails still leaves the context for the
        // destructor to delete. A failed first step leaves it false.
        haveContext = haveContext || status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED;
        std::string token;
        // Copied, then given back to the package before the status is judged, so that a failed
        // step does not leak the buffer.
        if (outBuffer.pvBuffer) {
            token.assign(static_cast<const char *>(outBuffer.pvBuffer), outBuffer.cbBuffer);
            calls->FreeContextBuffer(outBuffer.pvBuffer);
        }
        // SEC_E_OK with a token still returns it, as the proxy has yet to see the last one.
        // Without a token there is nothing to send, and the handshake ends here.
        if ((status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED) || token.empty())
            return std::nullopt;
        return token;
    }

    CredHandle credentials;
    CtxtHandle context{};
    bool haveContext = false;
    std::wstring target;
};

// Keeps no state between handshakes: each start() acquires credentials of its own and hands them
// to a new SspiState.
class SspiProxySignOn : public http::ProxySignOn
{
public:
    std::unique_ptr<http::ProxyHandshake> start(std::string_view scheme,
                                                const std::string &proxyHost,
                                                const http::SignOnIdentity &identity) override
    {
        const SecurityFunctionTableW *calls = securityFunctions();
        // SspiState uses the table without a check of its own; it is made only after this one has
        // passed.
        if (!calls)
            return nullptr;
        const wchar_t *package = nullptr;
        if (http::iequals(scheme, "Negotiate"))
            package = L"Negotiate";
        else if (http::iequals(scheme, "NTLM"))
            package = L"NTLM";
        else
            return nullptr;

        // "DOMAIN\user" names the domain; a bare name has none.
        std::wstring user = text::wideFromUtf8(identity.user);
        std::wstring domain;
        if (const auto slash = user.find(L'\\'); slash != std::wstring::npos) {
            domain = user.substr(0, slash);
            user.erase(0, slash + 1);
        }
        std::wstring password = text::wideFromUtf8(identity.password);
        SEC_WINNT_AUTH_IDENTITY_W explicitIdentity{};
        // These fields point into the local strings, which must stay unchanged until the
        // credentials are acquired. The lengths count UTF-16 units, without the terminating NUL.
        explicitIdentity.User = reinterpret_cast<unsigned short *>(user.data());
        explicitIdentity.UserLength = static_cast<unsigned long>(user.size());
        explicitIdentity.Domain = reinterpret_cast<unsigned short *>(domain.data());
        explicitIdentity.DomainLength = static_cast<unsigned long>(domain.size());
        explicitIdentity.Password = reinterpret_cast<unsigned short *>(password.data());
        explicitIdentity.PasswordLength = static_cast<unsigned long>(password.size());
        explicitIdentity.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;

        CredHandle credentials{};
        TimeStamp expiry{};
        // Without a user name the identity is null, which selects the logged-on user; a password
        // given alone is then ignored.
        const SECURITY_STATUS status = calls->AcquireCredentialsHandleW(
            nullptr, const_cast<wchar_t *>(package), SECPKG_CRED_OUTBOUND, nullptr,
            identity.user.empty() ? nullptr : &explicitIdentity, nullptr, nullptr, &credentials,
            &expiry);
        // The password's copy goes as soon as the package holds it.
        std::fill(password.begin(), password.end(), L'\0');
        if (status != SEC_E_OK)
            return nullptr;
        // From here the SspiState owns the credentials. Its target is the proxy's service name:
        // for the host "proxy.example" it is "HTTP/proxy.example".
        return std::make_unique<ThreadedHandshake<SspiState>>(
            std::make_shared<SspiState>(credentials, L"HTTP/" + text::wideFromUtf8(proxyHost)));
    }
};

} // namespace

std::shared_ptr<http::ProxySignOn> makePlatformProxySignOn()
{
    return std::make_shared<SspiProxySignOn>();
}

} // namespace tzl::platform
