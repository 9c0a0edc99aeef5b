// SPDX-License-Identifier: MIT
// The squid peer on Windows: the squid that the CTest fixture
// squid_fixture.sh runs natively beside wine, found through TZL_SQUID_DIR,
// where the fixture leaves its "port" and squid's logs.
#if !defined(_WIN32)
#error "squid_peer_win.cpp is for Windows; POSIX systems build squid_peer_posix.cpp"
#endif

#include "servers/squid_peer.h"

#include <stdexcept>
#include <string>

#include "servers/fixture_folder.h"

namespace tzl::test
{

namespace
{

constexpr const char *FolderVariable = "TZL_SQUID_DIR";

using fixture::contentsOf;

} // namespace

bool SquidPeer::available()
{
    return fixture::holdsAPort(fixture::folderIn(FolderVariable));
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
SquidPeer::SquidPeer(const std::string &) : folder_(fixture::folderIn(FolderVariable))
{
    if (!available())
        throw std::runtime_error(unavailableReason());
    port_ = fixture::portIn(folder_, "the squid fixture left no port");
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
