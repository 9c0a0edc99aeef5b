// SPDX-License-Identifier: MIT
// Small helpers shared by the benchmark programs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <unistd.h>

namespace tzl::bench
{

// "64M", "1G", "512K" or a plain byte count.
inline std::int64_t parseSize(const std::string &text)
{
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const std::string unit(end);
    std::int64_t factor = 1;
    if (unit == "K" || unit == "k")
        factor = 1 << 10;
    else if (unit == "M" || unit == "m")
        factor = 1 << 20;
    else if (unit == "G" || unit == "g")
        factor = std::int64_t{1} << 30;
    else if (!unit.empty())
        throw std::runtime_error("bad size: " + text);
    return static_cast<std::int64_t>(value * static_cast<double>(factor));
}

// The path of the running program, to start it again as a measured child.
inline std::string selfPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        throw std::runtime_error("cannot find the program's own path");
    return std::string(path, static_cast<std::size_t>(n));
}

} // namespace tzl::bench
