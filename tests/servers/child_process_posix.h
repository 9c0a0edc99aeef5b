// SPDX-License-Identifier: MIT
// A peer program that a test runs as a child process (tinyproxy, squid, a
// Kerberos KDC): started with its output in a file, waited for until it
// accepts connections on its loopback port, stopped. POSIX only; header-only
// so that the native peer beside wine, built with the host's compiler, takes
// it in as it is.
#pragma once

#if defined(_WIN32)
#error "child_process_posix.h is for POSIX systems"
#endif

#include "servers/sockets.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tzl::test::child
{

// The whole of a file; empty when there is none.
inline std::string contentsOf(const std::string &path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Starts program with its arguments, its standard output and error going to
// outputPath. Returns its process id; throws std::runtime_error when no
// process can be made.
inline long start(const std::string &program, const std::vector<std::string> &arguments,
                  const std::string &outputPath)
{
    std::vector<char *> argv;
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int fd = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Ends the child: SIGTERM, then SIGKILL after 5 seconds. pid becomes -1.
inline void stop(long &pid)
{
    if (pid <= 0)
        return;
    const auto process = static_cast<pid_t>(pid);
    ::kill(process, SIGTERM);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (::waitpid(process, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(process, SIGKILL);
            ::waitpid(process, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    pid = -1;
}

// Waits until the child accepts connections on 127.0.0.1:port. False when
// it exited first (most likely another program took the port; pid becomes
// -1) or the time ran out (it is then stopped).
inline bool waitUntilAccepting(long &pid, std::uint16_t port, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(static_cast<pid_t>(pid), &status, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        if (sockets::acceptsOnLoopback(port))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    stop(pid);
    return false;
}

} // namespace tzl::test::child
