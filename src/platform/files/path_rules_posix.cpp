// SPDX-License-Identifier: MIT
// POSIX paths: "/" separates, and texts are UTF-8, where no byte of a
// multi-byte character can be mistaken for "/".
#if defined(_WIN32)
#error "path_rules_posix.cpp is for POSIX systems; Windows builds path_rules_win.cpp"
#endif

#include "platform/files/path_rules.h"

namespace tzl::platform
{

addressing::PathRules nativePathRules()
{
    return addressing::PathRules(addressing::PathStyle::Posix);
}

} // namespace tzl::platform
