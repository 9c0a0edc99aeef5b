// SPDX-License-Identifier: MIT
// TLS of this platform for the HTTP client's https addresses.
#pragma once

#include <memory>
#include <string_view>

#include "routines/http/secure_channel.h"

namespace tzl::platform
{

// TLS 1.2 or newer, the server's certificate checked against its host name
// or IP address and the system's CA store together with the bundle compiled
// in from TZL_TLS_ANCHORS. Null where this build has no TLS: the client then
// fails https addresses with "HTTPS is not supported in this build".
std::shared_ptr<http::SecureChannel> makePlatformSecureChannel();

// The same, trusting also the CA certificates of a PEM bundle: a test's or
// a local site's own CA.
std::shared_ptr<http::SecureChannel> makePlatformSecureChannel(std::string_view extraAnchorsPem);

} // namespace tzl::platform
