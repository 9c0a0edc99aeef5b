// SPDX-License-Identifier: MIT
// Signing on at a proxy that asks for Negotiate or NTLM: the handshake's
// tokens come from the system's security library (GSSAPI, SSPI); the client
// carries them in Proxy-Authorization and the proxy's answers back.
#pragma once

#include "routines/http/transport.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tzl::http
{

// One handshake of one scheme with one proxy.
class ProxyHandshake
{
public:
    virtual ~ProxyHandshake() = default;
    // The token to send next, base64, given the proxy's last one (base64;
    // empty before the first). Nothing when the library cannot go on: no
    // credentials, a token of the proxy it does not take, or no answer by
    // the deadline (a Kerberos ticket asked of a domain controller that
    // does not answer); the hook runs about every WaitHookInterval while it
    // waits, and what it throws passes on.
    virtual std::optional<std::string> next(std::string_view proxyToken,
                                            std::chrono::steady_clock::time_point deadline,
                                            const WaitHook &hook) = 0;
};

// Who signs on.
struct SignOnIdentity {
    // Empty: the user the program runs as, with the credentials the system
    // holds for them (single sign-on). Else this user ("DOMAIN\user" or
    // "user") with this password.
    std::string user;
    std::string password;
};

class ProxySignOn
{
public:
    virtual ~ProxySignOn() = default;
    // A handshake of `scheme` ("Negotiate" or "NTLM") with the proxy at
    // proxyHost, as `identity`; null when the system cannot speak the
    // scheme for that identity.
    virtual std::unique_ptr<ProxyHandshake> start(std::string_view scheme,
                                                  const std::string &proxyHost,
                                                  const SignOnIdentity &identity) = 0;
};

// A proxy's challenges as its Proxy-Authenticate headers give them.
struct ProxyChallenge {
    std::string scheme; // as sent
    std::string token;  // the token68 after the scheme, if any ("NTLM TlRM...")
};

// The challenges of Proxy-Authenticate values: a value may hold several,
// apart by commas, each a scheme with a token or with parameters
// (`Basic realm="a, b"`, `NTLM`, `Negotiate YII...`).
std::vector<ProxyChallenge> parseProxyChallenges(const std::vector<std::string> &values);

} // namespace tzl::http
