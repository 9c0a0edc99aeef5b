// SPDX-License-Identifier: MIT
// The date on the user's calendar.
#pragma once

#include <chrono>

namespace tzl::platform
{

// Today's date in the local time zone.
std::chrono::year_month_day localDate();

} // namespace tzl::platform
