// SPDX-License-Identifier: MIT
// The error box: a small modal dialog of the window's own look, for the
// failures of Run Setup and Open Folder. The system's error icon at the top
// left, the message beside it in the window's MS Sans Serif 8 pt, on button
// face, and one OK button, which is the default and has the focus: Enter,
// Escape, Space and Alt+F4 close the box. It opens centred on the owner's
// outer rectangle (on the primary monitor's work area without an owner),
// moved as far as needed to lie wholly on its monitor's work area, and it
// makes no sound. Its size follows the message: long lines wrap, also a
// long path without spaces. The owner takes no input while the box is
// open; the box's loop dispatches every message of the thread, so the
// owner goes on painting and its timers tick.
#pragma once

#include <windows.h>

#include <string>

namespace tzl::winview
{

// The box's controls besides OK (IDOK).
enum ErrorBoxControl : int {
    ErrorBoxIcon = 100,
    ErrorBoxMessage = 101,
};

// Measures of the box at 96 dpi, scaled for the screen it is on.
namespace error_box
{
inline constexpr int Margin = 12;    // between the frame and the contents
inline constexpr int IconSize = 32;  // the icon, square
inline constexpr int IconGap = 12;   // between the icon and the message
inline constexpr int ButtonGap = 14; // between the contents and OK
inline constexpr int ButtonWidth = 75;
inline constexpr int ButtonHeight = 25;
inline constexpr int MinTextWidth = 180; // the caption and OK keep room
inline constexpr int MaxTextWidth = 420; // wider messages wrap
inline constexpr int FontPixels = 11;    // MS Sans Serif 8 pt
} // namespace error_box

// Shows the box and returns once it has been dismissed.
void showErrorBox(HINSTANCE instance, HWND owner, const std::wstring &message,
                  const wchar_t *caption);

} // namespace tzl::winview
