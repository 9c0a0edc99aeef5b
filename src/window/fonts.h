// SPDX-License-Identifier: MIT
// The window's fonts, by role.
#pragma once

#include "wizard/form.h"

#include <QFont>

namespace tzl
{

// Makes "Tahoma" and "MS Sans Serif" available where the system has them
// only as files outside the font configuration (Debian's fonts-wine).
void registerWindowFonts();

// A font of the form (src/wizard/form.h) at its 96-dpi size.
QFont formFont(wizard::form::Font font);
inline QFont windowFont()
{
    return formFont(wizard::form::Font::Window);
}
inline QFont pageFont()
{
    return formFont(wizard::form::Font::Page);
}

} // namespace tzl
