// SPDX-License-Identifier: MIT
// The rules of this system's paths, for the addressing routines.
#pragma once

#include "routines/addressing/addressing.h"

namespace tzl::platform
{

// Windows: "\" separators and drive colons. Elsewhere: "/" only.
addressing::PathRules nativePathRules();

} // namespace tzl::platform
