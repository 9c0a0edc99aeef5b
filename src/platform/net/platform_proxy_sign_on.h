// SPDX-License-Identifier: MIT
// The system's sign-on at a proxy: GSSAPI (Kerberos through SPNEGO, NTLM
// through gss-ntlmssp where installed) on POSIX systems, SSPI on Windows.
#pragma once

#include "routines/http/proxy_sign_on.h"

#include <memory>

namespace tzl::platform
{

std::shared_ptr<http::ProxySignOn> makePlatformProxySignOn();

} // namespace tzl::platform
