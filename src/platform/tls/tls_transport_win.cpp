// SPDX-License-Identifier: MIT
// Windows has no TLS in this build yet: the system's own TLS is to come, and
// until then https addresses fail with a clear text in the client.
#if !defined(_WIN32)
#error "tls_transport_win.cpp is for Windows; other systems build tls_transport_openssl.cpp"
#endif

#include "platform/tls/tls_transport.h"

namespace tzl::platform
{

std::shared_ptr<http::SecureChannel> makePlatformSecureChannel()
{
    return nullptr;
}

std::shared_ptr<http::SecureChannel> makePlatformSecureChannel(std::string_view)
{
    return nullptr;
}

} // namespace tzl::platform
