// SPDX-License-Identifier: MIT
// The real squid as a test peer, signing its users on with NTLM through the
// helper given (ntlm_acceptor.cpp: any well-formed exchange passes, enough
// to prove the client's handshake, not the password), or with Negotiate
// against a Kerberos realm (kerberos_realm.h). POSIX: the peer starts squid
// in the foreground on a free loopback port with a generated configuration,
// and stops it when it is destroyed. Windows: the squid of the CTest
// fixture squid_fixture.sh, which signs on with NTLM.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

namespace tzl::test
{

class SquidPeer
{
public:
    // Whether squid is installed; tests skip when not, naming the reason.
    static bool available();
    static std::string unavailableReason();

    // The configuration lines of each way of signing on.
    static std::string ntlmThrough(const std::string &helper);
    static std::string negotiateWith(const std::string &keytab, const std::string &principal);

    // Starts squid signing on as the lines say and waits until it accepts
    // connections; throws std::runtime_error with its log when it does not
    // start.
    explicit SquidPeer(const std::string &signOn);
    ~SquidPeer();
    SquidPeer(const SquidPeer &) = delete;
    SquidPeer &operator=(const SquidPeer &) = delete;

    std::uint16_t port() const { return port_; }
    // The access log: a line per request, with the user signed on.
    std::string accessLog() const;
    // The access log once it holds the text, or after a few seconds: squid
    // writes a request's line when the request has ended on its side, which
    // can be after the client has read the whole reply.
    std::string accessLogOnceItHolds(const std::string &text) const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string log = accessLog();
        while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            log = accessLog();
        }
        return log;
    }
    // The cache log, for a failing test's message.
    std::string log() const;

private:
    bool start(const std::string &signOn);
    void stop();

    std::string folder_;
    std::uint16_t port_ = 0;
    long pid_ = -1;
};

} // namespace tzl::test
