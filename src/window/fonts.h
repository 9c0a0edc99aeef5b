// SPDX-License-Identifier: MIT
// The window's fonts, by role.
#pragma once

#include <QFont>

namespace tzl
{

// Makes "Tahoma" and "MS Sans Serif" available where the system has them
// only as files outside the font configuration (Debian's fonts-wine).
void registerWindowFonts();

QFont windowFont();   // "MS Sans Serif", 11 px
QFont pageFont();     // "Tahoma", 11 px
QFont questionFont(); // "MS Sans Serif", 11 px, bold
QFont titleFont();    // "Tahoma", 17 px, bold
QFont subtitleFont(); // "Tahoma", 13 px, bold

} // namespace tzl
