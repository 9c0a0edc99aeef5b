// SPDX-License-Identifier: MIT
// The text of the application's default error box.
#pragma once

#include <string>
#include <string_view>

namespace tzl
{

// The failure's own message, with a full stop appended when the message is
// not empty and its last character has a code above that of the full stop
// (so "...", "failed!" and "x." keep their ending, "failed" gets one).
std::string withFullStop(std::string_view message);

} // namespace tzl
