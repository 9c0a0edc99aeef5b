// SPDX-License-Identifier: MIT
// The squid peer on Windows: the squid that the CTest fixture
// squid_fixture.sh runs natively beside wine, found through TZL_SQUID_DIR,
// where the fixture leaves its "port" and squid's logs.
#if !defined(_WIN32)
#error "squid_peer_win.cpp is for Windows; POSIX systems build squid_peer_posix.cpp"
#endif

#include "servers/squid_peer.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tzl::test
{

namespace
{

constexpr const char *FolderVariable = "TZL_SQUID_DIR";

std::string fixtureFolder()
{
    const char *folder = std::getenv(FolderVariable);
    return folder != nullptr ? folder : "";
}

std::string contentsOf(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

bool SquidPeer::available()
{
    const std::string folder = fixtureFolder();
    return !folder.empty() && std::ifstream(folder + "/port").good();
}

std::string SquidPeer::unavailableReason()
{
    return std::string("no squid: ") + FolderVariable +
           " names no folder where the test fixture started one";
}

std::string SquidPeer::ntlmThrough(const std::string &helper)
{
    return helper;
}

std::string SquidPeer::negotiateWith(const std::string &keytab, const std::string &)
{
    return keytab;
}

// The fixture's squid signs on with NTLM through the helper it was given.
SquidPeer::SquidPeer(const std::string &) : folder_(fixtureFolder())
{
    if (!available())
        throw std::runtime_error(unavailableReason());
    int port = 0;
    std::istringstream(contentsOf(folder_ + "/port")) >> port;
    if (port <= 0 || port > 65535)
        throw std::runtime_error("the squid fixture left no port");
    port_ = static_cast<std::uint16_t>(port);
}

SquidPeer::~SquidPeer() = default;

bool SquidPeer::start(const std::string &)
{
    return true;
}

void SquidPeer::stop() {}

std::string SquidPeer::accessLog() const
{
    return contentsOf(folder_ + "/access.log");
}

std::string SquidPeer::log() const
{
    return contentsOf(folder_ + "/cache.log") + contentsOf(folder_ + "/output.txt");
}

} // namespace tzl::test
