// SPDX-License-Identifier: MIT
// A loopback https site for the benchmarks: lighttpd with its TLS module,
// started in the foreground on a free port, serving one folder with a
// certificate for 127.0.0.1 from a CA made for the run (the tests' PKI).
// Both clients pay the same server on the same cores.
#pragma once

#include "servers/test_pki.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tzl::bench
{

// Runs a web server as a child process for as long as the object lives. The constructor writes
// fresh credentials, then tries to start the server until one attempt yields a child that takes
// connections, and throws if none does. From then on url() and caFile() give a client what it
// needs to connect and to check the certificate. The destructor ends the child before it removes
// the files written for it. The child's process id is the shared state: negative means that no
// server is running.
class TlsSite
{
public:
    static constexpr const char *Server = "/usr/sbin/lighttpd";
    static constexpr const char *Module = "/usr/lib/lighttpd/mod_openssl.so";

    // The constructor does not ask this itself. Without the server program each attempt's child
    // exits with 127, and the constructor throws after the fifth.
    static bool available() { return ::access(Server, X_OK) == 0 && ::access(Module, R_OK) == 0; }

    // Serves the files of folder; writes its own files (certificates, the
    // configuration, the log) beside them, into folder/tls.
    explicit TlsSite(const std::string &folder) : folder_(folder), tls_(folder + "/tls")
    {
        ::mkdir(tls_.c_str(), 0700);
        const test::TestCa ca("Benchmark Root CA");
        const test::ServerCredentials server = ca.issue();
        write(caFile(), ca.certificatePem());
        write(tls_ + "/server.pem", server.certificatePem);
        write(tls_ + "/server.key", server.keyPem);
        // start() reports failure by leaving pid_ at -1, and each attempt picks its port anew.
        for (int attempt = 0; attempt < 5 && pid_ < 0; ++attempt)
            start();
        // The destructor does not run after this throw, so the folder with the log named here
        // stays.
        if (pid_ < 0)
            throw std::runtime_error("lighttpd did not start; see " + tls_ + "/error.log");
    }

    ~TlsSite()
    {
        // The server goes first: it has its log in this folder, and rmdir only removes an empty
        // one.
        stop();
        for (const char *name :
             {"/ca.pem", "/server.pem", "/server.key", "/lighttpd.conf", "/error.log"})
            ::unlink((tls_ + name).c_str());
        ::rmdir(tls_.c_str());
    }

    // A copy would stop the same process and remove the same files a second time.
    TlsSite(const TlsSite &) = delete;
    TlsSite &operator=(const TlsSite &) = delete;

    std::string url(const std::string &file) const
    {
        return "https://127.0.0.1:" + std::to_string(port_) + "/" + file;
    }
    // The CA that issued the site's certificate, PEM.
    std::string caFile() const { return tls_ + "/ca.pem"; }

private:
    static void write(const std::string &path, const std::string &text)
    {
        std::ofstream out(path, std::ios::trunc);
        out << text;
        if (!out)
            throw std::runtime_error("cannot write " + path);
    }

    // Binding to port 0 lets the system choose, and getsockname tells which port it was. The
    // socket is closed before the server starts, so another program can take the port in between.
    // Returns 0 on failure.
    static std::uint16_t freePort()
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        std::uint16_t port = 0;
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
            port = ntohs(addr.sin_port);
        if (fd >= 0)
            ::close(fd);
        return port;
    }

    // Only a TCP connect, without a TLS handshake.
    static bool accepts(std::uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        const bool ok = ::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        ::close(fd);
        return ok;
    }

    void start()
    {
        port_ = freePort();
        const std::string conf = tls_ + "/lighttpd.conf";
        write(conf, "server.modules = ( \"mod_openssl\" )\n"
                    "server.document-root = \"" +
                        folder_ +
                        "\"\n"
                        "server.bind = \"127.0.0.1\"\n"
                        "server.port = " +
                        std::to_string(port_) +
                        "\n"
                        "server.errorlog = \"" +
                        tls_ +
                        "/error.log\"\n"
                        "ssl.engine = \"enable\"\n"
                        "ssl.pemfile = \"" +
                        tls_ +
                        "/server.pem\"\n"
                        "ssl.privkey = \"" +
                        tls_ +
                        "/server.key\"\n"
                        "mimetype.assign = ( \"\" => \"application/octet-stream\" )\n");
        // With -D the server stays in the foreground, so this pid is the server itself and can be
        // signalled and waited for.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execl(Server, Server, "-D", "-f", conf.c_str(), static_cast<char *>(nullptr));
            ::_exit(127);
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            // Asked before the connect: if another program holds the port, it could answer in
            // place of a child that has already exited.
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return; // gone: most likely the port was taken meanwhile
            if (accepts(port_)) {
                // Set only once a connect has succeeded, so stop() never signals a child that was
                // already reaped.
                pid_ = pid;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    void stop()
    {
        if (pid_ < 0)
            return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // Makes a second call do nothing; the system may give the old id to another process.
        pid_ = -1;
    }

    std::string folder_;
    std::string tls_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

} // namespace tzl::bench
