// SPDX-License-Identifier: MIT
#if defined(_WIN32)
#error "squid_peer_posix.cpp is for POSIX systems"
#endif

#include "servers/squid_peer.h"

#include "servers/child_process_posix.h"
#include "servers/sockets.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

namespace tzl::test
{

namespace
{

// Runs a private squid for each object: the constructor makes a temporary folder, and each try
// picks a port, writes a configuration into the folder and starts the program, until one try
// accepts connections. The sign-on lines built by the two static helpers go into that
// configuration unchanged. The logs are read back from the same folder, which the destructor
// deletes once the process is stopped.
constexpr const char *Program = "/usr/sbin/squid";

} // namespace

bool SquidPeer::available()
{
    return ::access(Program, X_OK) == 0;
}

std::string SquidPeer::unavailableReason()
{
    return std::string(Program) + " is not installed";
}

std::string SquidPeer::ntlmThrough(const std::string &helper)
{
    return "auth_param ntlm program " + helper + "\nauth_param ntlm children 2\n";
}

std::string SquidPeer::negotiateWith(const std::string &keytab, const std::string &principal)
{
    return "auth_param negotiate program /usr/lib/squid/negotiate_kerberos_auth -k " + keytab +
           " -s " + principal + "\nauth_param negotiate children 2\n";
}

SquidPeer::SquidPeer(const std::string &signOn)
{
    char folder[] = "/tmp/tzl-squid-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        throw std::runtime_error("cannot create a temporary folder for squid");
    folder_ = folder;
    // Run as root, squid writes its logs as its own user.
    ::chmod(folder_.c_str(), 0777);
    // Another program can take the port before squid binds it, so each new try asks for a port
    // again.
    for (int attempt = 0; attempt < 3; ++attempt)
        if (start(signOn))
            return;
    // The destructor does not run when the constructor throws, so the folder goes here, after its
    // log has been read.
    const std::string lastLog = log();
    std::filesystem::remove_all(folder_);
    throw std::runtime_error("squid did not start; its log:\n" + lastLog);
}

bool SquidPeer::start(const std::string &signOn)
{
    port_ = sockets::closedLoopbackPort();
    const std::string conf = folder_ + "/squid.conf";
    {
        std::ofstream out(conf, std::ios::trunc);
        // signOn has to end with a newline, because the acl line follows it directly. Squid obeys
        // the first http_access line that matches, so "deny all" must stay last.
        out << "http_port 127.0.0.1:" << port_ << "\n"
            << "pid_filename " << folder_ << "/squid.pid\n"
            << "cache_log " << folder_ << "/cache.log\n"
            << "access_log stdio:" << folder_ << "/access.log\n"
            << "cache deny all\n"
            << "cache_mem 8 MB\n"
            << "coredump_dir " << folder_ << "\n"
            << "netdb_filename none\n"
            << "shutdown_lifetime 0 seconds\n"
            << signOn << "acl signedOn proxy_auth REQUIRED\n"
            << "http_access allow localhost signedOn\n"
            << "http_access deny all\n";
    }
    // With -N squid stays in the foreground, so pid_ is the process that stop() has to end.
    pid_ = child::start(Program, {"-N", "-f", conf}, folder_ + "/output.txt");
    return child::waitUntilAccepting(pid_, port_, std::chrono::seconds(20));
}

void SquidPeer::stop()
{
    child::stop(pid_);
}

SquidPeer::~SquidPeer()
{
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string SquidPeer::accessLog() const
{
    return child::contentsOf(folder_ + "/access.log");
}

std::string SquidPeer::log() const
{
    return child::contentsOf(folder_ + "/cache.log") + child::contentsOf(folder_ + "/output.txt");
}

} // namespace tzl::test
