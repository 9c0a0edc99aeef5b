// SPDX-License-Identifier: MIT
// The code-signature check of this platform, with the trust settings of
// this build.
#pragma once

#include <memory>

#include "routines/launch/signature_check.h"

namespace tzl::platform
{

// The system's own verifier on Windows, the OpenSSL-based verifier
// elsewhere.
std::unique_ptr<launch::SignatureCheck> makePlatformSignatureCheck();

} // namespace tzl::platform
