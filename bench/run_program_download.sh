#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Throughput and peak memory of the whole program's Run download (the real
# window, shown, updating its display after every 32 KiB block) against curl
# fetching the same body from the same loopback server, in the same run.
#
# Usage: bench/run_program_download.sh [OPTION...] [SIZE...]   (default: 1M 1G)
#   options as program_download_bench takes them, for example
#     --tls                          over https (needs lighttpd-mod-openssl)
#     --chunked 8K                   the file in chunks of 8 KiB, no length
#     --chunked 8K --versus-length   in chunks and with a length, side by side:
#                                    both times and their ratio per size
#   TZL_BENCH_BUILD_DIR  build folder (default build/bench), configured here
#                        as Release with TZL_BUILD_BENCH=ON
#   TZL_BENCH_PLATFORMS  Qt platforms to run, in order (default: "xcb offscreen");
#                        xcb runs under xvfb-run
#   TZL_BENCH_ROUNDS     rounds per size, the best counts (default 3)
#   TZL_BENCH_CSV        also append the figures to this CSV file
# Needs: xvfb (xvfb-run), curl.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TZL_BENCH_BUILD_DIR:-$root/build/bench}"
platforms="${TZL_BENCH_PLATFORMS:-xcb offscreen}"
rounds="${TZL_BENCH_ROUNDS:-3}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTZL_BUILD_BENCH=ON -DTZL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target program_download_bench -- -j2 >/dev/null
bench="$build/bench/program_download_bench"
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    XDG_RUNTIME_DIR="$(mktemp -d "${TMPDIR:-/tmp}/tzl-xdg.XXXXXX")"
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
args=(--rounds "$rounds")
[[ -n "${TZL_BENCH_CSV:-}" ]] && args+=(--csv "$TZL_BENCH_CSV")
(($# > 0)) || set -- 1M 1G

for platform in $platforms; do
    case "$platform" in
    xcb)
        # A fixed screen size: the window is the same on every machine.
        xvfb-run -a -s "-screen 0 1280x1024x24" \
            "$bench" --platform xcb "${args[@]}" "$@"
        ;;
    *)
        QT_SCALE_FACTOR=1 "$bench" --platform "$platform" "${args[@]}" "$@"
        ;;
    esac
done
