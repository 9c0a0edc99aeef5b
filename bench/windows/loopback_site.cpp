// SPDX-License-Identifier: MIT
// The Linux side of the Windows download benchmark: the loopback stand-in
// of the primary site (bench_site.h) as a program of its own, for the
// Windows program under wine and for curl alike. Wine's sockets are the
// host's, so both reach it on 127.0.0.1.
//
// Usage: loopback_site FOLDER SIZE
//   Makes FOLDER/tarnwick.exe, a sparse file of SIZE bytes (read through
//   once, so that the page cache serves it to every round), serves it with
//   a Content-Length, prints "127.0.0.1:PORT" and serves until SIGTERM or
//   SIGINT, then removes the file.
// Built and started by bench/run_windows_download.sh.
#include "bench_site.h"
#include "bench_util.h"

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: loopback_site FOLDER SIZE\n");
        return 2;
    }
    const std::string file = std::string(argv[1]) + "/tarnwick.exe";
    try {
        const std::int64_t size = tzl::bench::parseSize(argv[2]);
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, size) != 0)
            throw std::runtime_error("cannot make " + file);
        std::vector<char> buffer(1 << 20);
        while (::read(fd, buffer.data(), buffer.size()) > 0) {
        }
        ::close(fd);

        // The signals are taken here, by sigwait, in every thread.
        sigset_t stop;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTERM);
        sigaddset(&stop, SIGINT);
        pthread_sigmask(SIG_BLOCK, &stop, nullptr);
        {
            tzl::bench::LoopbackSite site(file, size);
            std::printf("%s\n", site.host().c_str());
            std::fflush(stdout);
            int signal = 0;
            sigwait(&stop, &signal);
        }
        ::unlink(file.c_str());
        return 0;
    } catch (const std::exception &e) {
        ::unlink(file.c_str());
        std::fprintf(stderr, "loopback_site: %s\n", e.what());
        return 2;
    }
}
