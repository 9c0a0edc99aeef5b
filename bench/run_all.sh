#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs every benchmark in one go and keeps the figures:
#   the HTTP client alone against curl, the program's Run download against
#   curl (under Xvfb and offscreen, and over https under Xvfb), the same
#   download in chunks of 8 KiB against the same bytes with a length, the
#   signature verification, and the start-up to the first painted window;
# then draws bench/results/throughput_memory.png.
#
# Usage: bench/run_all.sh
#   TZL_BENCH_BUILD_DIR  build folder (default build/bench); configured here
#                        as Release with TZL_BUILD_BENCH=ON when it is new
#   TZL_BENCH_SIZES      sizes of the download runs (default "1M 4M 16M 64M 256M 1G")
#   TZL_BENCH_CHUNKED_SIZES  sizes of the runs in chunks (default "4M 64M 1G")
#   TZL_BENCH_ROUNDS     rounds per size, the best counts (default 3)
# Writes bench/results/*.csv, results/run_all.log (everything printed) and
# results/machine.txt. Needs: cmake, ninja, a C++20 compiler, Qt 6, curl,
# xvfb, hyperfine, openssl, osslsigncode, python3-matplotlib.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TZL_BENCH_BUILD_DIR:-$root/build/bench}"
sizes="${TZL_BENCH_SIZES:-1M 4M 16M 64M 256M 1G}"
chunked_sizes="${TZL_BENCH_CHUNKED_SIZES:-4M 64M 1G}"
export TZL_BENCH_BUILD_DIR="$build"
export TZL_BENCH_ROUNDS="${TZL_BENCH_ROUNDS:-3}"
results="$root/bench/results"
mkdir -p "$results"
rm -f "$results"/*.csv

exec > >(tee "$results/run_all.log") 2>&1

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTZL_BUILD_BENCH=ON -DTZL_BUILD_TESTS=OFF >/dev/null
fi
echo "== build ($(grep -E '^CMAKE_BUILD_TYPE' "$build/CMakeCache.txt"))"
cmake --build "$build" --target http_client_bench program_download_bench verify_bench \
    startup_bench startup_program startup_minimal -- -j2 >/dev/null

{
    echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
    echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
    echo "cores: $(nproc)"
    echo "memory: $(awk '/MemTotal/ {printf "%.1f GiB", $2 / 1048576}' /proc/meminfo)"
    echo "kernel: $(uname -r)"
    echo "os: $(. /etc/os-release && echo "$PRETTY_NAME")"
    echo "qt: $(dpkg-query -W -f '${Version}' libqt6core6 2>/dev/null || echo unknown)"
    echo "compiler: $(c++ --version | head -n 1)"
    echo "curl: $(curl --version | head -n 1 | cut -d' ' -f1-2)"
} >"$results/machine.txt"
cat "$results/machine.txt"

# The client benchmark's table as CSV: its rows after HEAD lines of heading,
# the size in bytes.
client_csv() {
    awk -v head="$1" 'NR > head {
            n = $1; u = substr(n, length(n)); v = substr(n, 1, length(n) - 1)
            f = (u == "G") ? 1073741824 : (u == "M") ? 1048576 : (u == "K") ? 1024 : 1
            if (f == 1) v = n
            printf "%d,%s,%s,%s,%s,%s\n", v * f, $2, $3, $4, $5, $7
         }
         BEGIN { print "size_bytes,client_mib_s,curl_mib_s,ratio,client_peak_rss_kib,curl_peak_rss_kib" }'
}

echo
echo "== HTTP client alone against curl"
# shellcheck disable=SC2086 # the sizes are words
"$build/bench/http_client_bench" $sizes | tee "$results/http_client.txt"
client_csv 1 <"$results/http_client.txt" >"$results/http_client.csv"
rm "$results/http_client.txt"

echo
echo "== HTTP client alone against curl, over https (lighttpd with TLS)"
# shellcheck disable=SC2086
"$build/bench/http_client_bench" --tls $sizes | tee "$results/https_client.txt"
client_csv 2 <"$results/https_client.txt" >"$results/https_client.csv"
rm "$results/https_client.txt"

echo
echo "== The program's Run download against curl"
# shellcheck disable=SC2086
TZL_BENCH_CSV="$results/program_download.csv" "$root/bench/run_program_download.sh" $sizes

echo
echo "== The program's Run download against curl, over https (lighttpd with TLS)"
# shellcheck disable=SC2086
TZL_BENCH_CSV="$results/program_download_https.csv" TZL_BENCH_PLATFORMS=xcb \
    "$root/bench/run_program_download.sh" --tls $sizes

echo
echo "== The program's Run download in chunks of 8 KiB against the same bytes with a length"
# shellcheck disable=SC2086
TZL_BENCH_CSV="$results/program_download_chunked.csv" \
    "$root/bench/run_program_download.sh" --chunked 8K --versus-length $chunked_sizes

echo
echo "== Signature verification against sha256sum"
"$root/bench/run_verify.sh" "$build" 256 3 | tee "$results/verify.txt"
awk -F'[ =()]+' '
    /^file:/ { size = $2 }
    /^sha256sum/ { sha = $2 }
    /^openssl dgst/ { dgst = $3 }
    /^verify_bench/ { ver = $2 }
    /^peak memory, large/ { big = $(NF - 1) }
    /^peak memory, small/ { small = $(NF - 1) }
    END {
        print "size_bytes,sha256sum_seconds,openssl_dgst_seconds,verify_seconds,ratio,peak_rss_large_kib,peak_rss_small_kib"
        printf "%s,%s,%s,%s,%.3f,%s,%s\n", size, sha, dgst, ver, ver / sha, big, small
    }' "$results/verify.txt" >"$results/verify.csv"
rm "$results/verify.txt"

echo
echo "== Start-up to the first painted window"
TZL_BENCH_RESULTS="$results" "$root/bench/run_startup.sh" 20

echo
echo "== Plot"
# Debian's matplotlib belongs to the system's Python, which a Python of the
# user's own (pyenv, a venv) may hide from PATH.
python=python3
[[ -x /usr/bin/python3 ]] && python=/usr/bin/python3
"$python" "$root/bench/plot.py" "$results"
