#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A Run download of the program cut off and resumed, against an uncut one:
# a loopback lighttpd serves the file through a relay that resets the
# connection in the middle of it (bench/resume_bench.cpp).
#
# Usage: bench/run_resume.sh [OPTION...] [SIZE]   (default: 64M, 3 cuts, 3 rounds)
#   options as resume_bench takes them: --cuts N, --rounds N, --csv FILE
#   TZL_BENCH_BUILD_DIR  build folder (default build/bench), configured here
#                        as Release with TZL_BUILD_BENCH=ON
#   TZL_BENCH_PLATFORMS  Qt platforms to run, in order (default: "offscreen");
#                        xcb runs under xvfb-run
# Needs: lighttpd; xvfb (xvfb-run) for xcb.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TZL_BENCH_BUILD_DIR:-$root/build/bench}"
platforms="${TZL_BENCH_PLATFORMS:-offscreen}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTZL_BUILD_BENCH=ON -DTZL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target resume_bench -- -j2 >/dev/null
bench="$build/bench/resume_bench"
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    XDG_RUNTIME_DIR="$(mktemp -d "${TMPDIR:-/tmp}/tzl-xdg.XXXXXX")"
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi
for platform in $platforms; do
    case "$platform" in
    xcb) xvfb-run -a -s "-screen 0 1280x1024x24" env QT_QPA_PLATFORM=xcb "$bench" "$@" ;;
    *) QT_QPA_PLATFORM="$platform" QT_SCALE_FACTOR=1 "$bench" "$@" ;;
    esac
done
