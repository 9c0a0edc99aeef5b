// SPDX-License-Identifier: MIT
// Whether the tests run under wine rather than on Windows (or POSIX).
//
// The Windows tests run under wine on the build machines. Where wine 8
// behaves unlike Windows, a test states both: what Windows does, which is
// what the program is written for, and what wine does, which is what the
// test meets there.
#pragma once

namespace tzl::test
{

bool underWine();

} // namespace tzl::test
