// SPDX-License-Identifier: MIT
// The system's security functions (SSPI), shared by TLS and the sign-on at a
// proxy.
#pragma once

#if !defined(_WIN32)
#error "security_functions_win.h is for Windows"
#endif

#define SECURITY_WIN32
#include <windows.h>

#include <security.h>

namespace tzl::platform
{

// From secur32.dll, loaded at the first use rather than at the program's
// start: loading the library starts every security package of the system,
// and a run with http addresses alone needs none of them. nullptr when the
// library or its table cannot be had. Loaded from the system folder only.
const SecurityFunctionTableW *securityFunctions();

} // namespace tzl::platform
