// SPDX-License-Identifier: MIT
// A TLS server for tests: it terminates TLS on a loopback port and relays
// the bytes inside to a plain back end, the scripted server, so that every
// scripted reply can be sent over TLS as well. When the back end closes, the
// front ends TLS with close_notify, or, if told so, drops the connection
// without it; when the back end resets, the front resets too.
//
// POSIX: the front runs in the test's process, on OpenSSL. Windows (under
// wine): the same front runs in the native peer beside wine
// (native_peer.cpp), which this class asks over a loopback connection.
#pragma once

#include "servers/test_pki.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tzl::test
{

// TLS versions as the protocol numbers them; OpenSSL's constants
// (TLS1_VERSION ...) are the same numbers.
inline constexpr int Tls1_0 = 0x0301;
inline constexpr int Tls1_1 = 0x0302;
inline constexpr int Tls1_2 = 0x0303;
inline constexpr int Tls1_3 = 0x0304;

struct TlsFrontOptions {
    ServerCredentials credentials;
    // The newest TLS version spoken (Tls1_1 ...); 0: whatever OpenSSL
    // offers. Older versions than 1.2 also need the security level brought
    // down, which this does.
    int maxVersion = 0;
    // End TLS with close_notify when the back end closes.
    bool closeNotify = true;
};

class TlsFront
{
public:
    TlsFront(std::uint16_t backendPort, TlsFrontOptions options);
    ~TlsFront(); // stops every relay and closes every connection
    TlsFront(const TlsFront &) = delete;
    TlsFront &operator=(const TlsFront &) = delete;

    std::uint16_t port() const { return port_; }
    // "https://127.0.0.1:<port>" followed by the path.
    std::string url(const std::string &path = "/") const;
    // Handshakes that went through.
    int handshakes() const;
    // The server name (SNI) of each handshake that went through, "" where
    // the client sent none.
    std::vector<std::string> serverNames() const;

private:
#ifdef _WIN32
    std::uintptr_t control_; // the connection to the native peer
    std::uint16_t port_ = 0;
#else
    void acceptLoop();
    void relay(int fd);

    std::uint16_t backendPort_;
    TlsFrontOptions options_;
    void *ctx_ = nullptr; // SSL_CTX
    int listenFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<int> handshakes_{0};
    std::atomic<bool> stopping_{false};

    mutable std::mutex mutex_;
    std::vector<std::string> serverNames_;
    std::vector<int> openFds_; // shut down at the end, so that relays wake
    std::vector<std::thread> relays_;
    std::thread acceptor_;
#endif
};

} // namespace tzl::test
