// SPDX-License-Identifier: MIT
// The code-signature check of this platform, with the trust it is handed.
#pragma once

#include <memory>

#include "platform/signature/signing_trust.h"
#include "routines/launch/signature_check.h"

namespace tzl::platform
{

// The system's own verifier on Windows, the OpenSSL-based verifier
// elsewhere; both trust what trust names. The program hands in
// buildSigningTrust().
std::unique_ptr<launch::SignatureCheck> makePlatformSignatureCheck(SigningTrust trust);

} // namespace tzl::platform
