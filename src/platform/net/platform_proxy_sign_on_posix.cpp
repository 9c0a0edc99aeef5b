// SPDX-License-Identifier: MIT
// Negotiate and NTLM at a proxy through GSSAPI: SPNEGO with the user's
// Kerberos tickets, NTLM through the gss-ntlmssp mechanism where it is
// installed, with the user's NTLM credentials or the page's user name and
// password. The tokens and the password live only in memory, for the
// handshake.
#if defined(_WIN32)
#error "platform_proxy_sign_on_posix.cpp is for POSIX systems; Windows builds its _win.cpp"
#endif

#include "platform/net/platform_proxy_sign_on.h"

#include "platform/net/threaded_handshake.h"
#include "routines/http/ascii.h"

#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>

#include <cstring>
#include <memory>
#include <string>
#include <system_error>

namespace tzl::platform
{

namespace
{

// SPNEGO (RFC 4178) and NTLMSSP, the mechanisms of Negotiate and NTLM.
gss_OID_desc SpnegoMechanism{6, const_cast<char *>("\x2b\x06\x01\x05\x05\x02")};
gss_OID_desc NtlmMechanism{10, const_cast<char *>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

// What a handshake holds of the library, and its step (threaded_handshake.h).
struct GssState {
    GssState(gss_OID m, gss_name_t t, gss_cred_id_t c) : mechanism(m), target(t), credentials(c) {}
    ~GssState()
    {
        OM_uint32 minor = 0;
        if (context != GSS_C_NO_CONTEXT)
            gss_delete_sec_context(&minor, &context, GSS_C_NO_BUFFER);
        if (credentials != GSS_C_NO_CREDENTIAL)
            gss_release_cred(&minor, &credentials);
        gss_release_name(&minor, &target);
    }
    GssState(const GssState &) = delete;
    GssState &operator=(const GssState &) = delete;

    // One step: the next token, raw, or nothing.
    std::optional<std::string> step(const std::string &input, bool first)
    {
        gss_buffer_desc inputBuffer{input.size(), const_cast<char *>(input.data())};
        gss_buffer_desc output{0, nullptr};
        OM_uint32 minor = 0;
        const OM_uint32 major = gss_init_sec_context(
            &minor, credentials, &context, target, mechanism, 0, GSS_C_INDEFINITE,
            GSS_C_NO_CHANNEL_BINDINGS, first ? GSS_C_NO_BUFFER : &inputBuffer, nullptr, &output,
            nullptr, nullptr);
        std::string token(static_cast<const char *>(output.value), output.length);
        gss_release_buffer(&minor, &output);
        if (GSS_ERROR(major) || token.empty())
            return std::nullopt;
        return token;
    }

    gss_OID mechanism;
    gss_name_t target;
    gss_cred_id_t credentials;
    gss_ctx_id_t context = GSS_C_NO_CONTEXT;
};

class GssProxySignOn : public http::ProxySignOn
{
public:
    std::unique_ptr<http::ProxyHandshake> start(std::string_view scheme,
                                                const std::string &proxyHost,
                                                const http::SignOnIdentity &identity) override
    {
        gss_OID mechanism = nullptr;
        if (http::iequals(scheme, "Negotiate"))
            mechanism = &SpnegoMechanism;
        else if (http::iequals(scheme, "NTLM"))
            mechanism = &NtlmMechanism;
        else
            return nullptr;

        OM_uint32 minor = 0;
        std::string service = "HTTP@" + proxyHost;
        gss_buffer_desc serviceName{service.size(), service.data()};
        gss_name_t target = GSS_C_NO_NAME;
        if (GSS_ERROR(gss_import_name(&minor, &serviceName, GSS_C_NT_HOSTBASED_SERVICE, &target)))
            return nullptr;

        gss_cred_id_t credentials = GSS_C_NO_CREDENTIAL;
        if (!identity.user.empty()) {
            std::string user = identity.user;
            gss_buffer_desc userName{user.size(), user.data()};
            gss_name_t name = GSS_C_NO_NAME;
            std::string password = identity.password;
            gss_buffer_desc passwordBuffer{password.size(), password.data()};
            gss_OID_set_desc mechanisms{1, mechanism};
            const bool acquired =
                !GSS_ERROR(gss_import_name(&minor, &userName, GSS_C_NT_USER_NAME, &name)) &&
                !GSS_ERROR(gss_acquire_cred_with_password(
                    &minor, name, &passwordBuffer, GSS_C_INDEFINITE, &mechanisms, GSS_C_INITIATE,
                    &credentials, nullptr, nullptr));
            // The password's copy goes as soon as the library holds it.
            std::memset(password.data(), 0, password.size());
            if (name != GSS_C_NO_NAME)
                gss_release_name(&minor, &name);
            if (!acquired) {
                gss_release_name(&minor, &target);
                return nullptr;
            }
        }
        return std::make_unique<ThreadedHandshake<GssState>>(
            std::make_shared<GssState>(mechanism, target, credentials));
    }
};

} // namespace

std::shared_ptr<http::ProxySignOn> makePlatformProxySignOn()
{
    return std::make_shared<GssProxySignOn>();
}

} // namespace tzl::platform
