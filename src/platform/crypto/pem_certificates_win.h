// SPDX-License-Identifier: MIT
// PEM bundles of certificates compiled into the Windows build, as the
// system's certificate functions take them: DER.
#pragma once

#ifndef _WIN32
#error "pem_certificates_win.h is for Windows"
#endif

#include <string_view>
#include <vector>

namespace tzl::platform
{

// The DER of every certificate of a PEM bundle. A block that does not
// decode is left out.
std::vector<std::vector<unsigned char>> certificatesOf(std::string_view pem);

} // namespace tzl::platform
