#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Start-up of the Windows program under wine: the time from starting the
# .exe to its first window being mapped on the X display, against a bare
# Win32 window program (bench/windows/bare_window.cpp, built here like the
# program: static, stripped) under the same wine, in one run, alternating.
# A wineserver is kept up for the whole run, as a user's session has one.
#
# Usage: bench/run_windows_startup.sh PROGRAM.exe [RUNS]   (default 10)
#   TZL_BENCH_RESULTS  folder for the raw figures (windows_startup.csv)
# Needs: wine, xvfb (xvfb-run), xdotool, the -posix mingw-w64 compiler.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="$(realpath "$1")"
runs="${2:-10}"
results="${TZL_BENCH_RESULTS:-}"
work="$(mktemp -d "${TMPDIR:-/tmp}/tzl-winstart.XXXXXX")"
trap 'WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

x86_64-w64-mingw32-g++-posix -std=c++20 -O2 -static -s -municode -mwindows \
    "$root/bench/windows/bare_window.cpp" -o "$work/bare_window.exe"

if [[ -z "${DISPLAY:-}" ]]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
fi

source "$root/tests/wine/environment.sh"
tzl_wine_environment "$work/prefix" display
wineboot --init >/dev/null 2>&1 || true
wineserver -p >/dev/null 2>&1 || true

# seconds PROGRAM TITLE: from the start to the window named TITLE on the
# screen, then the program is ended.
seconds() {
    local start end
    start=$(date +%s.%N)
    wine "$1" >/dev/null 2>&1 &
    local pid=$!
    # xdotool's own --sync looks only every half second.
    until xdotool search --onlyvisible --name "$2" >/dev/null 2>&1; do
        sleep 0.01
    done
    end=$(date +%s.%N)
    wine taskkill /f /im "$(basename "$1")" >/dev/null 2>&1 || true
    wait "$pid" 2>/dev/null || true
    echo "$end - $start" | bc
}

# One warm-up of each: wine loads its own DLLs into the page cache.
seconds "$work/bare_window.exe" "^Bare window$" >/dev/null
seconds "$program" "Zolvane" >/dev/null

[[ -n "$results" ]] && echo "round,bare,program" >"$results/windows_startup.csv"
bare=() ours=()
for ((i = 1; i <= runs; ++i)); do
    b=$(seconds "$work/bare_window.exe" "^Bare window$")
    p=$(seconds "$program" "Zolvane")
    bare+=("$b") ours+=("$p")
    [[ -n "$results" ]] && echo "$i,$b,$p" >>"$results/windows_startup.csv"
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }
mb=$(median "${bare[@]}") mp=$(median "${ours[@]}")
printf 'program: %s (%s bytes)\n' "$(basename "$program")" "$(stat -c %s "$program")"
printf 'bare window: median %.3f s of %d runs\n' "$mb" "$runs"
printf 'program:     median %.3f s of %d runs\n' "$mp" "$runs"
printf 'program / bare: %.2f\n' "$(echo "$mp / $mb" | bc -l)"
