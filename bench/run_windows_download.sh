#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows program's Run download under wine against curl: the real
# native window (bench/windows/native_download_bench.cpp, built as the
# program is: Release, static) on an Xvfb display downloads a file of each
# size from a loopback stand-in of the primary site (bench/windows/
# loopback_site.cpp, a Linux program: the file is sparse, in the page cache,
# sent by sendfile), and in the same round curl fetches the same body from
# the same server. There is no Windows curl here: curl runs natively on
# Linux, against the same server on 127.0.0.1, which wine's sockets reach
# directly. One prefix and one wineserver serve the whole run, as a user's
# session has one.
#
# Usage: bench/run_windows_download.sh [SIZE...]   (default: 1M 1G)
#   SIZE like 512K, 64M, 1G.
#   TZL_BENCH_WINDOWS_BUILD_DIR  build folder (default build/bench-windows),
#                                configured here with the mingw-w64 toolchain
#                                as Release with TZL_BUILD_BENCH=ON
#   TZL_BENCH_ROUNDS             rounds per size, the best counts (default 3)
#   TZL_BENCH_CSV                also append every round to this CSV file
#   TZL_BENCH_CALLS=1            the program also times the system calls of
#                                its own code during the Run; printed for the
#                                best round of each size
# Needs: wine, xvfb (xvfb-run), curl, the -posix mingw-w64 compilers, g++.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TZL_BENCH_WINDOWS_BUILD_DIR:-$root/build/bench-windows}"
rounds="${TZL_BENCH_ROUNDS:-3}"
csv="${TZL_BENCH_CSV:-}"
(($# > 0)) || set -- 1M 1G

# The build, before the display: both programs, each only when it changed.
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DTZL_WERROR=ON -DTZL_BUILD_BENCH=ON \
        -DTZL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target native_download_bench -- -j2 >/dev/null
bench="$build/bench/native_download_bench.exe"
site_program="$build/bench/loopback_site"
site_source="$root/bench/windows/loopback_site.cpp"
if [[ ! "$site_program" -nt "$site_source" || ! "$site_program" -nt "$root/bench/bench_site.h" ]]; then
    g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -pthread -I"$root/bench" \
        "$site_source" -o "$site_program"
fi

if [[ -z "${DISPLAY:-}" ]]; then
    # A fixed screen size: the window is the same on every machine.
    exec xvfb-run -a -s "-screen 0 1280x1024x24" "$0" "$@"
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/tzl-windownload.XXXXXX")"
site_pid=""
stop_site() {
    if [[ -n "$site_pid" ]]; then
        kill "$site_pid" 2>/dev/null || true
        wait "$site_pid" 2>/dev/null || true
        site_pid=""
    fi
}
cleanup() {
    stop_site
    WINEPREFIX="$work/prefix" wineserver -k 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

source "$root/tests/wine/environment.sh"
"$root/tests/wine/prefix.sh" create-display "$work/prefix"
tzl_wine_environment "$work/prefix" display
wineserver -p >/dev/null 2>&1 || true
# The wineserver of this prefix, whose CPU time the program reports (it
# serves every window, message and socket call): the one whose environment
# names the prefix.
for pid in $(pgrep -x wineserver64 || true) $(pgrep -x wineserver || true); do
    if tr '\0' '\n' 2>/dev/null <"/proc/$pid/environ" | grep -qxF "WINEPREFIX=$WINEPREFIX"; then
        export TZL_BENCH_WINESERVER_PID="$pid"
    fi
done

# Starts the site for SIZE; sets site_pid and host.
start_site() {
    mkdir -p "$work/site"
    "$site_program" "$work/site" "$1" >"$work/site.out" &
    site_pid=$!
    host=""
    for _ in $(seq 500); do
        host="$(head -n 1 "$work/site.out" 2>/dev/null || true)"
        [[ -n "$host" ]] && return 0
        kill -0 "$site_pid" 2>/dev/null || break
        sleep 0.02
    done
    echo "the loopback site did not start" >&2
    return 1
}

# The value of KEY in a line of key=value pairs.
field() { sed -n "s/.*\b$1=\([^ ]*\).*/\1/p" <<<"$2"; }
mib_s() { echo "scale=6; $1 / 1048576 / $2" | bc -l; }
now() { date +%s.%N; }

[[ -n "$csv" && ! -s "$csv" ]] &&
    echo "size_bytes,round,program_seconds,program_mib_s,caption_seconds,frames,work_events,work_seconds,program_cpu_seconds,wineserver_cpu_seconds,curl_seconds,curl_own_seconds,curl_mib_s,curl_cpu_seconds" >"$csv"

# One warm-up: wine loads its own DLLs and the program into the page cache.
start_site 64K
wine "$bench" "$host" 65536 >/dev/null 2>&1 || true
stop_site

rows=()
failures=0
for size_text in "$@"; do
    size=$(numfmt --from=iec "$size_text")
    start_site "$size"
    best="" best_curl="" best_own="" best_curl_cpu=""
    for ((round = 1; round <= rounds; ++round)); do
        if ! line="$(wine "$bench" "$host" "$size" 2>"$work/bench.err")"; then
            echo "program run failed ($size_text, round $round): $line $(cat "$work/bench.err")" >&2
            failures=$((failures + 1))
            continue
        fi
        seconds=$(field seconds "$line")
        # In a subshell of its own, whose `times` then gives curl's CPU time
        # (its children's user and system time) on its second line.
        start=$(now)
        curl_run=$(
            curl -s -o "$work/curl.bin" -w '%{time_total}\n' "http://$host/files/tarnwick.exe"
            times
        )
        end=$(now)
        own=$(head -n 1 <<<"$curl_run")
        curl_cpu=$(sed -n 3p <<<"$curl_run" |
            awk '{split($1, u, "m"); split($2, k, "m"); print u[1] * 60 + u[2] + k[1] * 60 + k[2]}')
        got=$(stat -c %s "$work/curl.bin")
        rm -f "$work/curl.bin"
        if [[ "$got" != "$size" ]]; then
            echo "curl run failed ($size_text, round $round): $got bytes" >&2
            failures=$((failures + 1))
            continue
        fi
        curl_seconds=$(echo "$end - $start" | bc -l)
        if [[ -z "$best" ]] || (($(echo "$seconds < $(field seconds "$best")" | bc -l))); then
            best="$line"
            grep '^calls ' "$work/bench.err" | sed 's/^calls //' >"$work/calls-$size_text" || true
        fi
        if [[ -z "$best_curl" ]] || (($(echo "$curl_seconds < $best_curl" | bc -l))); then
            best_curl="$curl_seconds" best_own="$own" best_curl_cpu="$curl_cpu"
        fi
        [[ -n "$csv" ]] && printf '%s,%d,%s,%s,%s,%s,%s,%s,%s,%s,%.6f,%s,%.2f,%s\n' "$size" "$round" \
            "$seconds" "$(field mib_per_s "$line")" "$(field caption_seconds "$line")" \
            "$(field frames "$line")" "$(field work_events "$line")" \
            "$(field work_seconds "$line")" "$(field cpu_seconds "$line")" \
            "$(field wineserver_cpu_seconds "$line")" "$curl_seconds" \
            "$own" "$(mib_s "$size" "$curl_seconds")" "$curl_cpu" >>"$csv"
    done
    stop_site
    [[ -n "$best" && -n "$best_curl" ]] || continue
    seconds=$(field seconds "$best")
    program_rate=$(mib_s "$size" "$seconds")
    curl_rate=$(mib_s "$size" "$best_curl")
    frames=$(field frames "$best")
    rows+=("$(printf '| %s | %.3f | %.1f | %.3f | %.3f (%.3f) | %.1f | %.2f / %.2f | %s / %s / %s | %.3f | %s | %.1f (%s) |' \
        "$size_text" "$seconds" "$program_rate" "$(field caption_seconds "$best")" \
        "$best_curl" "$best_own" "$curl_rate" \
        "$(echo "$program_rate / $curl_rate" | bc -l)" \
        "$(echo "$best_own / $seconds" | bc -l)" \
        "$(field cpu_seconds "$best")" "$(field wineserver_cpu_seconds "$best")" \
        "$best_curl_cpu" "$(field work_seconds "$best")" \
        "$(field work_events "$best")" "$(echo "$frames / $seconds" | bc -l)" "$frames")")
done

echo "The Windows program under $(wine --version) on Xvfb against curl $(curl --version | head -n 1 | cut -d ' ' -f 2) (native), best of $rounds round(s):"
echo
echo "| size | program s | program MiB/s | s to the caption | curl s (own) | curl MiB/s | ratio | CPU s program / wineserver / curl | s in the work handler | events | frames/s |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "program s: the Run handler, from the click to its return; s to the caption: from the click to"
echo "\"Download complete\"; ratio: program MiB/s / curl MiB/s (curl as a whole process) / (curl's own"
echo "transfer time); CPU s: user and system time of the program's process and of the prefix's"
echo "wineserver during the Run, and of curl"
for size_text in "$@"; do
    if [[ -s "$work/calls-$size_text" ]]; then
        echo
        echo "System calls of the program's code during the Run of $size_text (best round):"
        cat "$work/calls-$size_text"
    fi
done
if ((failures > 0)); then
    echo "$failures run(s) failed" >&2
    exit 1
fi
