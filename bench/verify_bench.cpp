// SPDX-License-Identifier: MIT
// Times the verification of one signed image and reports the process's
// peak memory, for bench/run_verify.sh.
//   verify_bench FILE ANCHORS.pem [RUNS]
// Prints "verdict=... seconds=<best of RUNS> peak_rss_kib=...".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include <sys/resource.h>

#include "routines/authenticode/authenticode.h"

// Verifies one image repeatedly against anchors loaded once, keeps the shortest time, and turns
// the last run's verdict into the exit code: 0 when ok, 1 when not, 2 for bad usage or an
// exception.
int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: verify_bench FILE ANCHORS.pem [RUNS]\n");
        return 2;
    }
    try {
        using namespace tzl::authenticode;
        VerifyOptions options;
        options.signingAnchors = TrustAnchors::fromPemFile(argv[2]);
        // atoi yields 0 for text without a number, so "abc", "0" and "-3" all become one run; the
        // loop therefore always sets best and result.
        const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
        double best = 1e100;
        VerifyResult result;
        for (int i = 0; i < runs; ++i) {
            // Started after the anchors are loaded, so reading the PEM file is not timed.
            const auto start = std::chrono::steady_clock::now();
            result = verifyFile(argv[1], options);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            best = std::min(best, took.count());
        }
        rusage usage{};
        // ru_maxrss is a high-water mark over the whole process, anchor loading and every run
        // included; Linux gives it in KiB.
        getrusage(RUSAGE_SELF, &usage);
        std::printf("verdict=%s seconds=%.3f peak_rss_kib=%ld\n",
                    std::string(verdictName(result.verdict)).c_str(), best, usage.ru_maxrss);
        return result.ok() ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "verify_bench: %s\n", e.what());
        return 2;
    }
}
