// SPDX-License-Identifier: MIT
// The program and the system it runs on, in one line, for the support log.
#pragma once

#include <string>

namespace tzl::platform
{

// The system's name, version and processor: "Linux 6.1.0-18-amd64 x86_64",
// "Windows 10.0.19045 x64"; what the system does not tell is left out.
std::string systemDescription();

// "tarnwick_setup 1.0.0 on " and the system's description: the build's
// name and version.
std::string programDescription();

} // namespace tzl::platform
