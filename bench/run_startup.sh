#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up to the first painted window: the program's own start (application
# object and main window, shown) against an empty Qt window, each measured
# from fork to the first paint event of its window, and the whole "start,
# paint, exit" timed by hyperfine.
#
# Usage: bench/run_startup.sh [RUNS]        (default 20)
#   TZL_BENCH_BUILD_DIR  build folder (default build/bench), configured here
#                        as Release with TZL_BUILD_BENCH=ON
#   TZL_BENCH_PLATFORMS  Qt platforms to run (default "xcb offscreen"); xcb
#                        runs under xvfb-run
#   TZL_BENCH_RESULTS    folder for the raw figures (startup_<platform>.csv,
#                        startup_hyperfine_<platform>.csv); none by default
# Needs: xvfb (xvfb-run); hyperfine for the whole-process timing (skipped
# with a note when it is missing).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TZL_BENCH_BUILD_DIR:-$root/build/bench}"
platforms="${TZL_BENCH_PLATFORMS:-xcb offscreen}"
runs="${1:-20}"
results="${TZL_BENCH_RESULTS:-}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTZL_BUILD_BENCH=ON -DTZL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target startup_bench startup_program startup_minimal -- -j2 >/dev/null
bin="$build/bench"
if [[ -z "${XDG_RUNTIME_DIR:-}" ]]; then
    XDG_RUNTIME_DIR="$(mktemp -d "${TMPDIR:-/tmp}/tzl-xdg.XXXXXX")"
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
fi

# measure PLATFORM: runs the runner and hyperfine with that platform.
measure() {
    local platform=$1 csv=() hcsv=()
    if [[ -n "$results" ]]; then
        csv=(--csv "$results/startup_$platform.csv")
        hcsv=(--export-csv "$results/startup_hyperfine_$platform.csv")
    fi
    export QT_QPA_PLATFORM=$platform QT_SCALE_FACTOR=1
    "$bin/startup_bench" --runs "$runs" "${csv[@]}" "$bin/startup_program" "$bin/startup_minimal"
    if command -v hyperfine >/dev/null; then
        TZL_QUIT_AFTER_PAINT=1 hyperfine --style basic -N --warmup 2 --runs "$runs" \
            "${hcsv[@]}" -n startup_program "$bin/startup_program" \
            -n startup_minimal "$bin/startup_minimal"
    else
        echo "hyperfine not installed: whole-process timing skipped"
    fi
}

for platform in $platforms; do
    echo "== $platform"
    if [[ $platform == xcb ]]; then
        # xvfb-run runs one command: this script again, for xcb alone.
        TZL_BENCH_PLATFORMS=inner-xcb xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$runs"
    elif [[ $platform == inner-xcb ]]; then
        measure xcb
    else
        measure "$platform"
    fi
done
