// SPDX-License-Identifier: MIT
// Arguments joined into one Windows command line. A Windows program gets
// its command line as one text and splits it itself, almost always by the
// rules of CommandLineToArgvW (and of the C runtime's argv, which agree for
// every line this makes).
#pragma once

#include <string>
#include <vector>

namespace tzl::platform
{

// The arguments joined with one space between them, each of them split out
// again whole by CommandLineToArgvW. An argument is quoted only when it has
// to be: when it is empty or holds a space, a tab or a quote. Inside
// quotes a quote is written \", and backslashes are doubled where they
// stand before a quote (an escaped one, or the closing one); elsewhere a
// backslash stands for itself. So  say "hi"  becomes  "say \"hi\""  and
// C:\Program Files\  becomes  "C:\Program Files\\" . The texts are UTF-8;
// only ASCII characters matter to the rules.
std::string joinWindowsArguments(const std::vector<std::string> &arguments);

} // namespace tzl::platform
