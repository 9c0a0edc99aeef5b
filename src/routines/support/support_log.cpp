// SPDX-License-Identifier: MIT
#include "routines/support/support_log.h"

namespace tzl::support
{

std::string addressForLog(std::string_view address)
{
    const std::size_t cut = address.find_first_of("?#");
    std::string kept(address.substr(0, cut));
    // user:password@ between the scheme and the host.
    const std::size_t scheme = kept.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t hostEnd = kept.find('/', hostStart);
    const std::size_t at = kept.rfind('@', hostEnd == std::string::npos ? kept.size() : hostEnd);
    if (at != std::string::npos && at >= hostStart)
        kept.erase(hostStart, at + 1 - hostStart);
    return kept;
}

} // namespace tzl::support
