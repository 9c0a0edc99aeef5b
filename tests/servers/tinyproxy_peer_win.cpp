// SPDX-License-Identifier: MIT
// The tinyproxy peer on Windows: the proxy that the CTest fixture
// tinyproxy_fixture.sh runs natively beside wine, found through
// TZL_TINYPROXY_DIR. The fixture writes three files there: "port",
// "credentials" ("<user> <password>") and the proxy's "tinyproxy.log".
#if !defined(_WIN32)
#error "tinyproxy_peer_win.cpp is for Windows; POSIX systems build tinyproxy_peer_posix.cpp"
#endif

#include "servers/tinyproxy_peer.h"

#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "servers/fixture_folder.h"
#include "servers/peer_wire.h"
#include "servers/sockets.h"

namespace tzl::test
{

namespace
{

constexpr const char *FolderVariable = "TZL_TINYPROXY_DIR";

using fixture::contentsOf;

} // namespace

bool TinyproxyPeer::available()
{
    return fixture::holdsAPort(fixture::folderIn(FolderVariable)) ||
           std::getenv("TZL_NATIVE_PEER_DIR") != nullptr;
}

std::string TinyproxyPeer::unavailableReason()
{
    return std::string("no tinyproxy: ") + FolderVariable +
           " names no folder where the test fixture started one";
}

TinyproxyPeer::TinyproxyPeer(const std::string &user, const std::string &password,
                             std::vector<std::uint16_t> connectPorts)
    : folder_(fixture::folderIn(FolderVariable))
{
    if (!connectPorts.empty()) {
        nativePeer_ = wire::connectToNativePeer();
        wire::Message request = {"tinyproxy", user, password};
        for (std::uint16_t port : connectPorts)
            request.push_back(std::to_string(port));
        try {
            port_ = static_cast<std::uint16_t>(std::stoi(wire::ask(nativePeer_, request).at(0)));
        } catch (...) {
            sockets::closeSocket(nativePeer_);
            throw;
        }
        return;
    }
    if (!available())
        throw std::runtime_error(unavailableReason());
    // A proxy configured for other credentials would fail every test with
    // a 407 that says nothing about the cause.
    std::istringstream credentials(contentsOf(folder_ + "/credentials"));
    std::string fixtureUser;
    std::string fixturePassword;
    credentials >> fixtureUser >> fixturePassword;
    if (fixtureUser != user || fixturePassword != password)
        throw std::runtime_error("the tinyproxy of the test fixture takes the user \"" +
                                 fixtureUser + "\", not \"" + user +
                                 "\", or another password; give the fixture the test's");
    port_ = fixture::portIn(folder_, "the test fixture's tinyproxy port file holds no port");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!sockets::acceptsOnLoopback(port_)) {
        if (std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("the test fixture's tinyproxy does not accept on port " +
                                     std::to_string(port_) + "; its log:\n" + log());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The fixture stops its proxy after the last test that needs it; the
// native peer stops its own when asked, or when the connection ends.
TinyproxyPeer::~TinyproxyPeer()
{
    if (nativePeer_ == sockets::NoSocket)
        return;
    try {
        wire::ask(nativePeer_, {"stop"});
    } catch (const std::exception &) {
    }
    sockets::closeSocket(nativePeer_);
}

std::string TinyproxyPeer::log() const
{
    if (nativePeer_ != sockets::NoSocket)
        return wire::ask(nativePeer_, {"log"}).at(0);
    return contentsOf(folder_ + "/output.txt") + contentsOf(folder_ + "/tinyproxy.log");
}

} // namespace tzl::test
