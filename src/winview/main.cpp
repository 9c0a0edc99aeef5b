// SPDX-License-Identifier: MIT
// The Windows program with the native window.
#include "winview/native_window.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return tzl::winview::runNativeProgram(instance);
}
