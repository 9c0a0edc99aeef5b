// SPDX-License-Identifier: MIT
// A loopback stand-in for the primary site, for the benchmarks of the whole
// program: it answers the two discovery requests (the mirror file and the
// counter) and serves one large file, so that the server costs next to
// nothing and the client side is measured: with a Content-Length by
// sendfile, or, when given a chunk size, in chunks of that size
// (Transfer-Encoding: chunked, RFC 9112 section 7.1), many chunks framed
// around the file's bytes and handed to the socket in one sendmsg.
// Every connection is kept alive until the client closes it (HTTP/1.1
// persistent connections, RFC 9112 section 9.3) and has its own thread.
// Paced, it sends the file with a length a batch at a time, one batch per
// interval, until told to send the rest at once: a slow site whose download
// lasts as long as a measurement needs.
#pragma once

#include "bench_util.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <list>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tzl::bench
{

// How a file with a length is sent: batches of `bytes`, one every
// `interval`; 0 bytes: all at once.
struct Pace {
    std::int64_t bytes = 0;
    std::chrono::milliseconds interval{0};
};

class LoopbackSite
{
public:
    // Serves `file` (of `size` bytes) under FilePath: with a Content-Length
    // when chunkSize is 0, else in chunks of chunkSize bytes (the last one
    // shorter when the size is no multiple of it). The mirror file names
    // downloadUrl, or that file here when it is empty.
    static constexpr const char *FilePath = "/files/tarnwick.exe";

    LoopbackSite(std::string file, std::int64_t size, std::string downloadUrl = {},
                 std::int64_t chunkSize = 0, Pace pace = {})
        : file_(std::move(file)), size_(size), downloadUrl_(std::move(downloadUrl)),
          chunkSize_(chunkSize), pace_(pace)
    {
        if (chunkSize_ < 0)
            throw std::runtime_error("a chunk size is positive");
        if (pace_.bytes < 0 || pace_.interval.count() < 0)
            throw std::runtime_error("a pace is positive");
        if (pace_.bytes > 0 && chunkSize_ > 0)
            throw std::runtime_error("only a file with a length is paced");
        listenFd_ = listenOnLoopback(16, port_);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackSite()
    {
        stop_ = true;
        ::shutdown(listenFd_, SHUT_RDWR);
        acceptor_.join();
        {
            const std::lock_guard lock(mutex_);
            for (const int fd : open_)
                ::shutdown(fd, SHUT_RDWR);
        }
        for (auto &t : workers_)
            t.join();
        ::close(listenFd_);
    }

    LoopbackSite(const LoopbackSite &) = delete;
    LoopbackSite &operator=(const LoopbackSite &) = delete;

    // "127.0.0.1:<port>", the form a site host takes with a port.
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string fileUrl() const { return "http://" + host() + FilePath; }

    // From now on a paced file sends what is left at once (from its next
    // batch on). Any thread may call it.
    void unpace() { unpaced_ = true; }

private:
    void acceptLoop()
    {
        while (!stop_) {
            const int c = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) {
                if (stop_)
                    return;
                continue;
            }
            const std::lock_guard lock(mutex_);
            open_.push_back(c);
            workers_.emplace_back([this, c] {
                serveConnection(c);
                {
                    const std::lock_guard inner(mutex_);
                    open_.remove(c);
                }
                ::close(c);
            });
        }
    }

    void serveConnection(int c)
    {
        std::string pending;
        char buffer[4096];
        for (;;) {
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                const ssize_t n = ::recv(c, buffer, sizeof buffer, 0);
                if (n <= 0)
                    return; // the client closed (or the site stops)
                pending.append(buffer, static_cast<std::size_t>(n));
            }
            const std::string head = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            if (!answer(c, head))
                return;
        }
    }

    bool sendAll(int c, const std::string &bytes)
    {
        std::size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(c, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            at += static_cast<std::size_t>(n);
        }
        return true;
    }

    static std::string head(int status, const char *reason, std::int64_t length)
    {
        return "HTTP/1.1 " + std::to_string(status) + " " + reason +
               "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
               std::to_string(length) + "\r\n\r\n";
    }

    bool answer(int c, const std::string &request)
    {
        const std::size_t sp1 = request.find(' ');
        const std::size_t sp2 = request.find(' ', sp1 + 1);
        const std::string path = request.substr(sp1 + 1, sp2 - sp1 - 1);
        if (path.starts_with("/updates/zlv_mirror")) {
            const std::string body = downloadUrl_.empty() ? fileUrl() : downloadUrl_;
            return sendAll(c, head(200, "OK", static_cast<std::int64_t>(body.size())) + body);
        }
        if (path == "/core/counter/zlv_counter.php")
            return sendAll(c, head(200, "OK", 0));
        if (path != FilePath)
            return sendAll(c, head(404, "Not Found", 0));
        if (chunkSize_ > 0)
            return sendChunked(c);
        if (!sendAll(c, head(200, "OK", size_)))
            return false;
        const int file = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return false;
        off_t offset = 0;
        auto due = std::chrono::steady_clock::now();
        bool sent = true;
        while (sent && offset < size_) {
            const bool paced = pace_.bytes > 0 && !unpaced_;
            const std::int64_t batchEnd = paced ? std::min(size_, offset + pace_.bytes) : size_;
            while (offset < batchEnd) {
                const auto chunk =
                    static_cast<std::size_t>(std::min<std::int64_t>(batchEnd - offset, 1 << 30));
                if (::sendfile(c, file, &offset, chunk) <= 0) {
                    sent = false;
                    break;
                }
            }
            if (sent && paced && offset < size_) {
                // On a fixed beat: a late batch does not delay the next ones.
                due += pace_.interval;
                std::this_thread::sleep_until(due);
            }
        }
        ::close(file);
        return offset == size_;
    }

    // Sends every iovec of `parts` (which it advances), or fails.
    static bool sendParts(int c, std::vector<iovec> &parts)
    {
        std::size_t first = 0;
        while (first < parts.size()) {
            msghdr message{};
            message.msg_iov = parts.data() + first;
            message.msg_iovlen = std::min<std::size_t>(parts.size() - first, IOV_MAX);
            ssize_t n = ::sendmsg(c, &message, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            while (n > 0) {
                iovec &part = parts[first];
                const auto taken = std::min(static_cast<std::size_t>(n), part.iov_len);
                part.iov_base = static_cast<char *>(part.iov_base) + taken;
                part.iov_len -= taken;
                n -= static_cast<ssize_t>(taken);
                if (part.iov_len == 0)
                    ++first;
            }
            while (first < parts.size() && parts[first].iov_len == 0)
                ++first;
        }
        return true;
    }

    // The file in chunks of chunkSize_, then the last chunk (size 0) and an
    // empty trailer section. The bytes of about BatchBytes of chunks are read
    // with one pread and sent with one sendmsg: their size lines and line
    // ends point into a small table beside them, so nothing is copied twice.
    bool sendChunked(int c)
    {
        static constexpr std::int64_t BatchBytes = 256 << 10;
        if (!sendAll(c, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                        "Transfer-Encoding: chunked\r\n\r\n"))
            return false;
        const int file = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            return false;
        const std::int64_t perBatch = std::max<std::int64_t>(1, BatchBytes / chunkSize_);
        std::vector<char> data(static_cast<std::size_t>(perBatch * chunkSize_));
        std::vector<std::string> sizeLines(static_cast<std::size_t>(perBatch));
        std::vector<iovec> parts;
        static char lineEnd[] = "\r\n";
        std::int64_t offset = 0;
        bool ok = true;
        while (ok && offset < size_) {
            const auto batch =
                std::min<std::int64_t>(size_ - offset, static_cast<std::int64_t>(data.size()));
            std::int64_t have = 0;
            while (have < batch) {
                const ssize_t n = ::pread(file, data.data() + have,
                                          static_cast<std::size_t>(batch - have), offset + have);
                if (n <= 0)
                    break;
                have += n;
            }
            if (have < batch) {
                ok = false;
                break;
            }
            parts.clear();
            std::size_t line = 0;
            for (std::int64_t at = 0; at < batch; at += chunkSize_, ++line) {
                const auto length = std::min(chunkSize_, batch - at);
                char hex[24];
                const int written =
                    std::snprintf(hex, sizeof hex, "%llx\r\n", static_cast<long long>(length));
                sizeLines[line].assign(hex, static_cast<std::size_t>(written));
                parts.push_back({sizeLines[line].data(), sizeLines[line].size()});
                parts.push_back({data.data() + at, static_cast<std::size_t>(length)});
                parts.push_back({lineEnd, 2});
            }
            ok = sendParts(c, parts);
            offset += batch;
        }
        ::close(file);
        return ok && sendAll(c, "0\r\n\r\n");
    }

    std::string file_;
    std::int64_t size_;
    std::string downloadUrl_;
    std::int64_t chunkSize_ = 0;
    Pace pace_;
    std::atomic<bool> unpaced_{false};
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::list<int> open_;
    std::list<std::thread> workers_;
};

} // namespace tzl::bench
