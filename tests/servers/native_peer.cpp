// SPDX-License-Identifier: MIT
// The native peer of the Windows tests under wine: a Linux program that
// serves what a Windows test program cannot run itself, the OpenSSL TLS
// server with a CA made for the run and tinyproxy. A CTest fixture
// (native_peer_fixture.sh) starts it before the tests and ends it after
// them.
//
//   native_peer DIR
//       Listens on a free port of 127.0.0.1, writes it to DIR/port, and
//       serves each connection on a thread of its own. The first request of
//       a connection makes an object that lives as long as the connection:
//
//       ca NAME                        -> ok CERTIFICATE
//           then: issue SELF_SIGNED NOT_BEFORE_H NOT_AFTER_H N_DNS DNS... IP...
//                                      -> ok CERTIFICATE KEY
//       front BACKEND_PORT MAX_VERSION CLOSE_NOTIFY CERTIFICATE KEY
//                                      -> ok PORT
//           then: handshakes -> ok N;  names -> ok NAME...
//       tinyproxy USER PASSWORD CONNECT_PORT...
//                                      -> ok PORT
//           then: log -> ok TEXT
//       and, for each: stop -> ok, after which the object is gone.
//
// It ends itself after an hour, should a run be interrupted before its
// fixture's cleanup.
#if defined(_WIN32)
#error "native_peer.cpp is a Linux program beside wine"
#endif

#include "servers/peer_wire.h"
#include "servers/test_pki.h"
#include "servers/tinyproxy_peer.h"
#include "servers/tls_front.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

using namespace tzl::test;

namespace
{

using wire::Message;

std::string field(const Message &m, std::size_t i)
{
    if (i >= m.size())
        throw std::runtime_error("\"" + m.front() + "\" lacks a value");
    return m[i];
}

int number(const Message &m, std::size_t i)
{
    return std::stoi(field(m, i));
}

void reply(sockets::Socket s, Message values)
{
    values.insert(values.begin(), "ok");
    wire::send(s, values);
}

// Serves the requests on one object until "stop" or the end of the
// connection.
template <typename Handle> void serveObject(sockets::Socket s, Handle handle)
{
    for (;;) {
        const Message request = wire::receive(s);
        if (request.empty())
            return;
        if (request.front() == "stop") {
            reply(s, {});
            return;
        }
        try {
            reply(s, handle(request));
        } catch (const std::exception &e) {
            wire::send(s, {"error", e.what()});
        }
    }
}

void serveConnection(sockets::Socket s)
{
    try {
        const Message first = wire::receive(s);
        if (first.empty())
            return;
        const std::string &what = first.front();
        if (what == "ca") {
            const TestCa ca(field(first, 1));
            reply(s, {ca.certificatePem()});
            serveObject(s, [&](const Message &m) -> Message {
                if (m.front() != "issue")
                    throw std::runtime_error("a CA knows no \"" + m.front() + "\"");
                ServerCertificate wanted;
                wanted.selfSigned = number(m, 1) != 0;
                wanted.notBefore = std::chrono::hours(number(m, 2));
                wanted.notAfter = std::chrono::hours(number(m, 3));
                wanted.commonName = field(m, 4);
                const std::size_t dns = static_cast<std::size_t>(number(m, 5));
                wanted.dnsNames.assign(m.begin() + 6, m.begin() + 6 + dns);
                wanted.ipAddresses.assign(m.begin() + 6 + dns, m.end());
                const ServerCredentials issued = ca.issue(wanted);
                return {issued.certificatePem, issued.keyPem};
            });
        } else if (what == "front") {
            TlsFrontOptions options{
                {field(first, 4), field(first, 5)}, number(first, 2), number(first, 3) != 0};
            TlsFront front(static_cast<std::uint16_t>(number(first, 1)), options);
            reply(s, {std::to_string(front.port())});
            serveObject(s, [&](const Message &m) -> Message {
                if (m.front() == "handshakes")
                    return {std::to_string(front.handshakes())};
                if (m.front() == "names")
                    return front.serverNames();
                throw std::runtime_error("a TLS front knows no \"" + m.front() + "\"");
            });
        } else if (what == "tinyproxy") {
            std::vector<std::uint16_t> ports;
            for (std::size_t i = 3; i < first.size(); ++i)
                ports.push_back(static_cast<std::uint16_t>(number(first, i)));
            TinyproxyPeer proxy(field(first, 1), field(first, 2), ports);
            reply(s, {std::to_string(proxy.port())});
            serveObject(s, [&](const Message &m) -> Message {
                if (m.front() == "log")
                    return {proxy.log()};
                throw std::runtime_error("a proxy knows no \"" + m.front() + "\"");
            });
        } else {
            wire::send(s, {"error", "unknown request \"" + what + "\""});
        }
    } catch (const std::exception &e) {
        try {
            wire::send(s, {"error", e.what()});
        } catch (const std::exception &) {
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    alarm(3600);
    std::uint16_t port = 0;
    const sockets::Socket listener = sockets::listenOnLoopback(port, 64);
    const std::string dir = argv[1];
    {
        std::ofstream out(dir + "/port.new");
        out << port << "\n";
    }
    std::rename((dir + "/port.new").c_str(), (dir + "/port").c_str());
    for (;;) {
        sockets::PollEntry entry{listener, false, false};
        if (sockets::pollSockets(&entry, 1, -1) < 0)
            return 1;
        const sockets::Socket s = sockets::acceptConnection(listener);
        if (s == sockets::NoSocket)
            continue;
        std::thread([s] {
            serveConnection(s);
            sockets::closeSocket(s);
        }).detach();
    }
}
