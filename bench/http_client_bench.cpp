// SPDX-License-Identifier: MIT
// Throughput and memory of the HTTP client against curl: both fetch the same
// body from a loopback server (sendfile) into a file, each in its own child
// process, whose peak resident set size the kernel reports at its end. With
// --tls both fetch it over https from lighttpd instead.
//
// Usage: http_client_bench [--tls] [size...]   sizes like 1M, 64M, 1G (default 1M 1G)
//        http_client_bench --fetch URL FILE [CA_FILE]   (the child's part)
#include "bench_site.h"
#include "bench_tls_site.h"
#include "bench_util.h"
#include "platform/net/tcp_socket.h"
#include "platform/tls/tls_transport.h"
#include "routines/http/http_client.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using Clock = std::chrono::steady_clock;

class FileSink final : public tzl::http::BodySink
{
public:
    explicit FileSink(const char *path)
        : fd_(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600))
    {
        if (fd_ < 0)
            throw std::runtime_error(std::string("cannot create ") + path);
    }
    ~FileSink() override { ::close(fd_); }
    void write(const char *data, std::size_t size) override
    {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0)
                throw std::runtime_error(std::string("write failed: ") + std::strerror(errno));
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    void restart() override
    {
        if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0)
            throw std::runtime_error(std::string("cannot empty the file: ") + std::strerror(errno));
    }

private:
    int fd_;
};

// The child: one GET into the file, with work handlers as light as the
// window's bookkeeping.
int fetch(const char *url, const char *path, const char *caFile)
{
    try {
        std::shared_ptr<tzl::http::SecureChannel> tls;
        if (caFile != nullptr) {
            std::ifstream in(caFile);
            std::stringstream pem;
            pem << in.rdbuf();
            tls = tzl::platform::makePlatformSecureChannel(pem.str());
        }
        tzl::http::HttpClient client(tzl::platform::makePlatformTransport(), tls);
        std::int64_t works = 0;
        client.events.work = [&](std::int64_t) {
            ++works;
        };
        FileSink sink(path);
        client.get(url, sink);
        return works > 0 ? 0 : 3;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "fetch failed: %s\n", e.what());
        return 2;
    }
}

struct Run {
    double seconds = 0;
    long peakRssKb = 0;
    bool ok = false;
};

Run runChild(const std::vector<std::string> &argv, const std::string &output, std::int64_t size)
{
    std::vector<char *> args;
    for (const auto &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakRssKb = usage.ru_maxrss;
    struct stat st {
    };
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && ::stat(output.c_str(), &st) == 0 &&
             st.st_size == size;
    ::unlink(output.c_str());
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    if ((argc == 4 || argc == 5) && std::string(argv[1]) == "--fetch")
        return fetch(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);

    bool tls = false;
    std::vector<std::string> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--tls")
            tls = true;
        else
            sizes.emplace_back(argv[i]);
    }
    if (sizes.empty())
        sizes = {"1M", "1G"};

    char folder[] = "/tmp/tzl-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return 1;
    const std::string dir = folder;
    const std::string self = tzl::bench::selfPath();
    const bool haveCurl = ::access("/usr/bin/curl", X_OK) == 0;
    if (tls && !tzl::bench::TlsSite::available()) {
        std::fprintf(stderr, "--tls needs lighttpd and lighttpd-mod-openssl\n");
        return 1;
    }
    // One https site for all sizes; it serves the folder's files.
    std::unique_ptr<tzl::bench::TlsSite> tlsSite;
    if (tls)
        tlsSite = std::make_unique<tzl::bench::TlsSite>(dir);
    if (tls)
        std::printf("over https: TLS from lighttpd, the CA given to both clients\n");

    std::printf("%-8s %14s %14s %8s %16s %16s\n", "size", "client MiB/s", "curl MiB/s", "ratio",
                "client peak RSS", "curl peak RSS");
    int failures = 0;
    for (const auto &sizeText : sizes) {
        const std::int64_t size = tzl::bench::parseSize(sizeText);
        // A sparse source file: the page cache serves it, so the disk does
        // not limit either client.
        // A name of its own for each size: the web server keeps what it
        // learnt of a file for a while.
        const std::string sourceName = "source-" + sizeText + ".bin";
        const std::string source = dir + "/" + sourceName;
        const int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, size) != 0)
            return 1;
        ::close(fd);

        std::optional<tzl::bench::LoopbackSite> server;
        if (!tls)
            server.emplace(source, size);
        const std::string url = tls ? tlsSite->url(sourceName) : server->fileUrl();
        const std::string output = dir + "/fetched.bin";
        std::vector<std::string> fetchArgs = {self, "--fetch", url, output};
        std::vector<std::string> curlArgs = {"/usr/bin/curl", "-s", "-o", output, url};
        if (tls) {
            fetchArgs.push_back(tlsSite->caFile());
            curlArgs.insert(curlArgs.begin() + 2, {"--cacert", tlsSite->caFile()});
        }

        // Best of three, to take the noise of a shared machine out.
        Run client, curl;
        for (int round = 0; round < 3; ++round) {
            const Run c = runChild(fetchArgs, output, size);
            if (!c.ok)
                ++failures;
            if (round == 0 || c.seconds < client.seconds)
                client = c;
            client.peakRssKb = std::max(client.peakRssKb, c.peakRssKb);
            if (haveCurl) {
                const Run k = runChild(curlArgs, output, size);
                if (!k.ok)
                    ++failures;
                if (round == 0 || k.seconds < curl.seconds)
                    curl = k;
                curl.peakRssKb = std::max(curl.peakRssKb, k.peakRssKb);
            }
        }
        const double mib = static_cast<double>(size) / (1 << 20);
        const double clientRate = mib / client.seconds;
        const double curlRate = haveCurl ? mib / curl.seconds : 0;
        std::printf("%-8s %14.1f %14.1f %8.2f %13ld KiB %13ld KiB\n", sizeText.c_str(), clientRate,
                    curlRate, haveCurl ? clientRate / curlRate : 0.0, client.peakRssKb,
                    haveCurl ? curl.peakRssKb : 0L);
        ::unlink(source.c_str());
    }
    tlsSite.reset();
    ::rmdir(dir.c_str());
    if (failures > 0)
        std::fprintf(stderr, "%d fetch(es) failed or came out short\n", failures);
    return failures > 0 ? 1 : 0;
}
