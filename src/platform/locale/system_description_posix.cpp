// SPDX-License-Identifier: MIT
// The system's description on POSIX systems: uname().
#if defined(_WIN32)
#error                                                                                             \
    "system_description_posix.cpp is for POSIX systems; Windows builds system_description_win.cpp"
#endif

#include "platform/locale/system_description.h"

#include <sys/utsname.h>

namespace tzl::platform
{

std::string systemDescription()
{
    struct utsname names {
    };
    if (::uname(&names) != 0)
        return "an unknown system";
    // The kernel's name and release, and the machine's processor.
    return std::string(names.sysname) + " " + names.release + " " + names.machine;
}

} // namespace tzl::platform
