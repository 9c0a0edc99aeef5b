// SPDX-License-Identifier: MIT
// The tinyproxy peer on POSIX: a child process of the test.
#if defined(_WIN32)
#error "tinyproxy_peer_posix.cpp is for POSIX systems; Windows builds tinyproxy_peer_win.cpp"
#endif

#include "servers/tinyproxy_peer.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include <unistd.h>

#include "servers/child_process_posix.h"
#include "servers/sockets.h"

namespace tzl::test
{

namespace
{

// Runs a private tinyproxy as a child process for each object. The constructor makes a temporary
// folder and calls start() up to five times; each call picks a port, rewrites the configuration
// and waits for the proxy to accept connections. The configuration, the proxy's log and its
// console output share that folder, so log() works only until removeFolder() has run.
constexpr const char *Program = "/usr/bin/tinyproxy";

} // namespace

bool TinyproxyPeer::available()
{
    return ::access(Program, X_OK) == 0;
}

std::string TinyproxyPeer::unavailableReason()
{
    return std::string(Program) + " is not installed";
}

TinyproxyPeer::TinyproxyPeer(const std::string &user, const std::string &password,
                             std::vector<std::uint16_t> connectPorts)
{
    // mkdtemp() writes the chosen name over the X's, so this has to be a writable array.
    char folder[] = "/tmp/tzl-tinyproxy-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        throw std::runtime_error("cannot create a temporary folder for tinyproxy");
    folder_ = folder;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(user, password, connectPorts))
            return;
    }
    // A constructor that throws gets no destructor call, so the folder is removed here, once the
    // log has been copied out of it.
    const std::string lastLog = log();
    removeFolder();
    throw std::runtime_error("tinyproxy did not start; its log:\n" + lastLog);
}

bool TinyproxyPeer::start(const std::string &user, const std::string &password,
                          const std::vector<std::uint16_t> &connectPorts)
{
    // A port the kernel just handed out on 127.0.0.1. Another program may
    // take it before the proxy binds it; the constructor then tries again.
    port_ = sockets::closedLoopbackPort();
    const std::string conf = folder_ + "/tinyproxy.conf";
    {
        // The inner block closes the file, so the whole configuration is on disk before the proxy
        // reads it; a later try overwrites it with the new port.
        std::ofstream out(conf, std::ios::trunc);
        out << "Port " << port_ << "\n"
            << "Listen 127.0.0.1\n"
            << "Timeout 60\n"
            << "MaxClients 20\n"
            << "Allow 127.0.0.1\n"
            << "BasicAuth " << user << " " << password << "\n"
            << "LogLevel Info\n"
            << "LogFile \"" << folder_ << "/tinyproxy.log\"\n"
            << "DisableViaHeader Yes\n";
        for (const std::uint16_t connectPort : connectPorts)
            out << "ConnectPort " << connectPort << "\n";
    }

    // Its output goes to a file beside the log.
    pid_ = child::start(Program, {"-d", "-c", conf}, folder_ + "/output.txt");
    // The -d above keeps tinyproxy in the foreground, so pid_ is the proxy itself and not a parent
    // that has already exited.
    return child::waitUntilAccepting(pid_, port_, std::chrono::seconds(10));
}

void TinyproxyPeer::stop()
{
    child::stop(pid_);
}

void TinyproxyPeer::removeFolder()
{
    // rmdir() removes only an empty folder, so another file written there must be added to this
    // list or the folder stays behind.
    for (const char *name : {"/tinyproxy.conf", "/tinyproxy.log", "/output.txt"})
        ::unlink((folder_ + name).c_str());
    ::rmdir(folder_.c_str());
}

TinyproxyPeer::~TinyproxyPeer()
{
    // The proxy goes first, as it could still write to its log while the files are being removed.
    stop();
    removeFolder();
}

std::string TinyproxyPeer::log() const
{
    return child::contentsOf(folder_ + "/output.txt") +
           child::contentsOf(folder_ + "/tinyproxy.log");
}

} // namespace tzl::test
