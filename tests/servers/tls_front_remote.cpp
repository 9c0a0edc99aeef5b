// SPDX-License-Identifier: MIT
// The TLS front on Windows: the native peer runs it (see tls_front.h).
#if !defined(_WIN32)
#error "tls_front_remote.cpp is for Windows; POSIX systems build tls_front.cpp"
#endif

#include "servers/peer_wire.h"
#include "servers/tls_front.h"

namespace tzl::test
{

// Drives a TLS front that runs in another process: the constructor sends the whole configuration
// over the control connection and learns the port, later calls ask over the same connection, and
// the destructor sends stop before closing it.
TlsFront::TlsFront(std::uint16_t backendPort, TlsFrontOptions options)
    : control_(wire::connectToNativePeer())
{
    try {
        const wire::Message answer = wire::ask(
            control_, {"front", std::to_string(backendPort), std::to_string(options.maxVersion),
                       options.closeNotify ? "1" : "0", options.credentials.certificatePem,
                       options.credentials.keyPem});
        port_ = static_cast<std::uint16_t>(std::stoi(answer.at(0)));
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the connection is
        // closed here.
        sockets::closeSocket(control_);
        throw;
    }
}

TlsFront::~TlsFront()
{
    try {
        // An exception must not leave a destructor.
        wire::ask(control_, {"stop"});
    } catch (const std::exception &) {
    }
    sockets::closeSocket(control_);
}

std::string TlsFront::url(const std::string &path) const
{
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int TlsFront::handshakes() const
{
    return std::stoi(wire::ask(control_, {"handshakes"}).at(0));
}

std::vector<std::string> TlsFront::serverNames() const
{
    return wire::ask(control_, {"names"});
}

} // namespace tzl::test
