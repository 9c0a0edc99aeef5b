// SPDX-License-Identifier: MIT
#include "platform/signature/signing_trust.h"

#include "platform/signature/signature_anchors.h"

namespace tzl::platform
{

SigningTrust buildSigningTrust()
{
    // The order must follow SigningTrust's fields: all three are strings, so swapped values would
    // still compile and change whom checks trust.
    return SigningTrust{std::string(build::SigningAnchorsPem),
                        std::string(build::TimestampAnchorsPem),
                        std::string(build::ExpectedPublisher)};
}

} // namespace tzl::platform
