// SPDX-License-Identifier: MIT
// A reply head that never ends, against the HTTP client. A loopback server
// answers the GET with a head that goes on as fast as the client takes it
// in, and the bench reports how much the server managed to send before the
// client gave up and how much the client's memory grew meanwhile. Two heads:
// header lines "Connection: aaa..." of 16,000 bytes each, one after another,
// and interim replies "HTTP/1.1 100 Continue" one after another. The server
// stops by itself after a cap (256 MiB unless --cap says otherwise), so that
// a client that never gives up still ends: that row says "not stopped".
//
// Each GET runs in a child process of its own (HttpClient::get(url), one
// attempt), which reads its peak resident set size (VmHWM) right before the
// GET and right after it.
//
// Usage: head_flood_bench [--cap SIZE]   SIZE like 64M, 1G
//        head_flood_bench --fetch URL    (the child's part)
#include "bench_util.h"
#include "platform/net/tcp_socket.h"
#include "routines/http/http_client.h"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

// A value of /proc/self/status in KiB, such as "VmHWM:"; -1 when missing.
long statusKb(const std::string &key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

// The child: one GET, then "peak-before peak-after seconds" in KiB and the
// way the GET ended, on one line each.
int fetch(const char *url)
{
    tzl::http::HttpClient client(tzl::platform::makePlatformTransport());
    client.readTimeout = std::chrono::seconds(30);
    const long before = statusKb("VmHWM:");
    const auto start = Clock::now();
    std::string outcome;
    try {
        const std::string body = client.get(url);
        outcome = "completed with " + std::to_string(body.size()) + " body bytes";
    } catch (const tzl::http::HttpError &e) {
        outcome = e.what();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client.disconnect();
    const long after = statusKb("VmHWM:");
    std::printf("%ld %ld %.3f\n%s\n", before, after, seconds, outcome.c_str());
    return 0;
}

// Serves one connection: reads the request head, then sends the start and
// the unit after it again and again until the client closes or the cap is
// reached.
class FloodServer
{
public:
    FloodServer(std::string start, const std::string &unit, std::int64_t cap)
        : start_(std::move(start)), cap_(cap)
    {
        // Many units in one send, so that the server's calls cost little.
        while (block_.size() < 256 * 1024)
            block_ += unit;
        listenFd_ = tzl::bench::listenOnLoopback(4, port_);
        thread_ = std::thread([this] { serve(); });
    }
    ~FloodServer()
    {
        if (thread_.joinable())
            thread_.join();
        ::close(listenFd_);
    }
    FloodServer(const FloodServer &) = delete;
    FloodServer &operator=(const FloodServer &) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/file"; }

    // After the client has ended.
    void join() { thread_.join(); }
    std::int64_t sent() const { return sent_; }
    // How the server's side ended.
    const std::string &ending() const { return ending_; }

private:
    void serve()
    {
        pollfd waitAccept{listenFd_, POLLIN, 0};
        if (::poll(&waitAccept, 1, 30000) != 1) {
            ending_ = "no connection";
            return;
        }
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            ending_ = "accept failed";
            return;
        }
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                ending_ = "no request";
                ::close(fd);
                return;
            }
            request.append(buffer, static_cast<std::size_t>(n));
        }
        ending_ = sendAll(fd);
        ::close(fd);
    }

    std::string sendAll(int fd)
    {
        std::string_view pending = start_;
        for (;;) {
            if (pending.empty())
                pending = block_;
            if (sent_ >= cap_)
                return "not stopped";
            pollfd waitWrite{fd, POLLOUT, 0};
            if (::poll(&waitWrite, 1, 30000) != 1)
                return "client stalled for 30 s";
            const ssize_t n = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN)
                    continue;
                return "stopped (" + std::string(std::strerror(errno)) + ")";
            }
            sent_ += n;
            pending.remove_prefix(static_cast<std::size_t>(n));
        }
    }

    std::string start_;
    std::string block_;
    std::int64_t cap_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::int64_t sent_ = 0;
    std::string ending_;
};

struct ChildRun {
    long hwmBeforeKb = -1;
    long hwmAfterKb = -1;
    double seconds = 0;
    std::string outcome;
    long maxRssKb = 0; // as the kernel reports it at the child's end
    bool ok = false;
};

ChildRun runChild(const std::string &self, const std::string &url)
{
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::execl(self.c_str(), self.c_str(), "--fetch", url.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);

    ChildRun run;
    run.maxRssKb = usage.ru_maxrss;
    std::istringstream lines(text);
    lines >> run.hwmBeforeKb >> run.hwmAfterKb >> run.seconds;
    lines >> std::ws;
    std::getline(lines, run.outcome);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.hwmBeforeKb >= 0;
    if (!run.ok)
        run.outcome = "the child failed: " + text;
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--fetch")
        return fetch(argv[2]);

    std::int64_t cap = std::int64_t{256} << 20;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--cap" && i + 1 < argc) {
            cap = tzl::bench::parseSize(argv[++i]);
        } else {
            std::fprintf(stderr, "usage: head_flood_bench [--cap SIZE]\n");
            return 2;
        }
    }

    struct Case {
        const char *name;
        std::string start;
        std::string unit;
    };
    const Case cases[] = {
        {"Connection lines of 16,000 bytes", "HTTP/1.1 200 OK\r\n",
         "Connection: " + std::string(16000 - 14, 'a') + "\r\n"},
        {"HTTP/1.1 100 Continue without end", "", "HTTP/1.1 100 Continue\r\n\r\n"},
    };

    const std::string self = tzl::bench::selfPath();
    std::printf("cap: %lld bytes\n", static_cast<long long>(cap));
    std::printf("%-36s %16s %-26s %14s %14s %10s  %s\n", "head", "server sent", "server side",
                "peak RSS growth", "child peak RSS", "client s", "the client's error");
    int failures = 0;
    for (const Case &c : cases) {
        FloodServer server(c.start, c.unit, cap);
        const ChildRun run = runChild(self, server.url());
        server.join();
        if (!run.ok)
            ++failures;
        std::printf("%-36s %16lld %-26s %11ld KiB %11ld KiB %10.3f  %s\n", c.name,
                    static_cast<long long>(server.sent()), server.ending().c_str(),
                    run.hwmAfterKb - run.hwmBeforeKb, run.maxRssKb, run.seconds,
                    run.outcome.c_str());
        std::fflush(stdout);
    }
    return failures > 0 ? 1 : 0;
}
