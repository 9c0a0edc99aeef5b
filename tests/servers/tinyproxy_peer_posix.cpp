// SPDX-License-Identifier: MIT
// The tinyproxy peer on POSIX: a child process of the test.
#if defined(_WIN32)
#error "tinyproxy_peer_posix.cpp is for POSIX systems; Windows builds tinyproxy_peer_win.cpp"
#endif

#include "servers/tinyproxy_peer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "servers/sockets.h"

namespace tzl::test
{

namespace
{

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
    char folder[] = "/tmp/tzl-tinyproxy-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        throw std::runtime_error("cannot create a temporary folder for tinyproxy");
    folder_ = folder;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (start(user, password, connectPorts))
            return;
    }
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

    pid_ = ::fork();
    if (pid_ < 0)
        throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // The child: its output goes to a file beside the log.
        const int fd = ::open((folder_ + "/output.txt").c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(Program, Program, "-d", "-c", conf.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(static_cast<pid_t>(pid_), &status, WNOHANG) == pid_) {
            pid_ = -1; // exited: most likely the port was taken meanwhile
            return false;
        }
        if (sockets::acceptsOnLoopback(port_))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop();
    return false;
}

void TinyproxyPeer::stop()
{
    if (pid_ > 0) {
        const auto pid = static_cast<pid_t>(pid_);
        ::kill(pid, SIGTERM);
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
    }
}

void TinyproxyPeer::removeFolder()
{
    for (const char *name : {"/tinyproxy.conf", "/tinyproxy.log", "/output.txt"})
        ::unlink((folder_ + name).c_str());
    ::rmdir(folder_.c_str());
}

TinyproxyPeer::~TinyproxyPeer()
{
    stop();
    removeFolder();
}

std::string TinyproxyPeer::log() const
{
    std::ostringstream text;
    for (const char *name : {"/output.txt", "/tinyproxy.log"}) {
        std::ifstream in(folder_ + name);
        text << in.rdbuf();
    }
    return text.str();
}

} // namespace tzl::test
