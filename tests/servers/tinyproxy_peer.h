// SPDX-License-Identifier: MIT
// The real tinyproxy as a test peer: started in the foreground on a free
// loopback port with a generated configuration that requires Basic
// authentication, and killed again when the peer is destroyed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace tzl::test
{

class TinyproxyPeer
{
public:
    static constexpr const char *Program = "/usr/bin/tinyproxy";

    // Whether the program is installed; tests skip when it is not.
    static bool available();

    // Starts the proxy and waits until it accepts connections. The user name
    // and password hold no blanks (the configuration syntax allows none).
    // CONNECT is allowed to the connect ports alone; none: to 443 and 563,
    // tinyproxy's own default. Throws std::runtime_error when it cannot be
    // started.
    TinyproxyPeer(const std::string &user, const std::string &password,
                  std::vector<std::uint16_t> connectPorts = {});
    ~TinyproxyPeer();
    TinyproxyPeer(const TinyproxyPeer &) = delete;
    TinyproxyPeer &operator=(const TinyproxyPeer &) = delete;

    std::uint16_t port() const { return port_; }
    // The proxy's own log, for a failing test's message.
    std::string log() const;

private:
    bool start(const std::string &user, const std::string &password,
               const std::vector<std::uint16_t> &connectPorts);
    void stop();
    void removeFolder();

    std::string folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

} // namespace tzl::test
