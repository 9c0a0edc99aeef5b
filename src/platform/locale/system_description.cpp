// SPDX-License-Identifier: MIT
#include "platform/locale/system_description.h"

#include "routines/build_settings.h"

namespace tzl::platform
{

// Joins the build's name and version with systemDescription(), which each OS defines in its own
// file.
std::string programDescription()
{
    return std::string(build::ProgramName) + " " + std::string(build::ProgramVersion) + " on " +
           systemDescription();
}

} // namespace tzl::platform
