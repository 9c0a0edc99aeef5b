// SPDX-License-Identifier: MIT
#include "servers/wine.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace tzl::test
{

// Wine's ntdll exports wine_get_version; Windows' has no such function.
bool underWine()
{
#ifdef _WIN32
    static const bool wine = [] {
        const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
        return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
    }();
    return wine;
#else
    return false;
#endif
}

} // namespace tzl::test
