// SPDX-License-Identifier: MIT
// Whom the code-signature check trusts: plain data that the verifiers take
// when they are made, so that a test can hand in trust of its own.
#pragma once

#include <string>

namespace tzl::platform
{

struct SigningTrust {
    // PEM bundle of the CAs that may sign the file; empty: the system's CA
    // store.
    std::string signingAnchorsPem;
    // PEM bundle of the timestamp authorities' CAs; empty: the system's CA
    // store. The system's verifier on Windows judges timestamps by its own
    // store and leaves this out.
    std::string timestampAnchorsPem;
    // The name (the signer's certificate subject CN, else O) that must have
    // signed the file; empty: any trusted signer.
    std::string expectedPublisher;
};

// The trust compiled into this build (TZL_SIGNING_ANCHORS,
// TZL_TIMESTAMP_ANCHORS, TZL_EXPECTED_PUBLISHER).
SigningTrust buildSigningTrust();

} // namespace tzl::platform
