// SPDX-License-Identifier: MIT
// The Windows program, where it is put together: the native window over the
// wizard, with this system's services.
#include "composition/platform_services.h"
#include "winview/native_window.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    return tzl::winview::runNativeProgram(
        instance, tzl::composition::withPlatformServices<tzl::winview::NativeServices>());
}
