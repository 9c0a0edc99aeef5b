// SPDX-License-Identifier: MIT
// Small helpers shared by the benchmark programs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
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

// A socket listening on 127.0.0.1 at a port the system chooses, given back
// in port.
inline int listenOnLoopback(int backlog, std::uint16_t &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd, backlog) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(addr.sin_port);
    return fd;
}

} // namespace tzl::bench
