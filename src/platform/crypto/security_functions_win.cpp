// SPDX-License-Identifier: MIT
#include "platform/crypto/security_functions_win.h"

namespace tzl::platform
{

// Loads the library and fetches its table in the initializer of a static, so this happens once
// even when threads race, and a failure is kept as nullptr without another try.
const SecurityFunctionTableW *securityFunctions()
{
    static const SecurityFunctionTableW *const table = [] {
        // Not freed after a success, since the table's functions live in it.
        const HMODULE library =
            LoadLibraryExW(L"secur32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (library == nullptr)
            return static_cast<const SecurityFunctionTableW *>(nullptr);
        const auto init = reinterpret_cast<INIT_SECURITY_INTERFACE_W>(
            reinterpret_cast<void (*)()>(GetProcAddress(library, "InitSecurityInterfaceW")));
        return init != nullptr ? static_cast<const SecurityFunctionTableW *>(init()) : nullptr;
    }();
    return table;
}

} // namespace tzl::platform
