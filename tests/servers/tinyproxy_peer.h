// SPDX-License-Identifier: MIT
// The real tinyproxy as a test peer, requiring Basic authentication.
//
// POSIX: the peer starts its own tinyproxy in the foreground on a free
// loopback port with a generated configuration, and kills it again when the
// peer is destroyed.
//
// Windows: tinyproxy is a Linux program and cannot run under wine, nor be
// started from a Windows program. A CTest fixture (tinyproxy_fixture.sh)
// starts it natively before the tests and stops it after them; the peer
// finds it through the folder named by TZL_TINYPROXY_DIR, where the fixture
// leaves its port, its credentials and its log. A proxy with connect ports
// of its own (ports known only once a test runs) is started for the test by
// the native peer beside wine (native_peer.cpp) instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tzl::test
{

class TinyproxyPeer
{
public:
    // Whether a proxy can be had; tests skip when not, naming the reason.
    static bool available();
    static std::string unavailableReason();

    // Starts the proxy (POSIX) or finds the fixture's (Windows), and waits
    // until it accepts connections. The user name and password hold no
    // blanks (the configuration syntax allows none); on Windows they must be
    // those the fixture was given. CONNECT is allowed to the connect ports
    // alone; none: to 443 and 563, tinyproxy's own default (the fixture's
    // proxy takes none). Throws std::runtime_error when there is no such
    // proxy.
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
    long pid_ = -1; // POSIX: the proxy's process
    // Windows: the connection to the native peer that runs the proxy.
    std::uintptr_t nativePeer_ = ~std::uintptr_t{0};
};

} // namespace tzl::test
