#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Where the time of one display update of the Run download goes: runs the
# program's download once under callgrind (xcb, under Xvfb) and prints the
# instructions of the work handler and of what it calls, per work event,
# and the paint events per widget.
#
# Usage: bench/profile_update.sh [SIZE]      (default 16M: 512 work events)
#   TZL_BENCH_BUILD_DIR  build folder (default build/bench), Release with
#                        TZL_BUILD_BENCH=ON
# Needs: valgrind, xvfb, curl.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TZL_BENCH_BUILD_DIR:-$root/build/bench}"
size="${1:-16M}"
if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTZL_BUILD_BENCH=ON -DTZL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target program_download_bench -- -j2 >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/tzl-profile.XXXXXX")
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work"

TZL_BENCH_COUNT_PAINTS=1 \
    TZL_BENCH_CHILD_WRAPPER="valgrind --tool=callgrind --callgrind-out-file=$work/callgrind.out" \
    xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$build/bench/program_download_bench" --platform xcb --rounds 1 "$size" \
    2>"$work/stderr" | tee "$work/stdout"
events=$(awk -v s="$size" '$1 == s {print $(NF - 3)}' "$work/stdout" | tail -n 1)
echo
echo "paint events during the Run handler (work events: $events):"
sed -n 's/^paints /  /p' "$work/stderr"
echo
echo "instructions per work event (inclusive), the work handler and its callees:"
callgrind_annotate --inclusive=yes --tree=calling --threshold=100 "$work/callgrind.out" 2>/dev/null |
    awk -v n="$events" '
        /\* .*tzl::wizard::Wizard::transferProgressed\(/ && !done { on = 1 }
        on && /^ *$/ { on = 0; done = 1 }
        on {
            ir = $1; gsub(",", "", ir)
            name = $0; sub(/^[^?]*\?\?\?:/, "", name); sub(/ \[.*$/, "", name)
            if (ir / n >= 100) printf "  %10.0f  %s\n", ir / n, name
        }'
echo
echo "paint handlers, per work event (inclusive, the whole run):"
callgrind_annotate --inclusive=yes --threshold=100 "$work/callgrind.out" 2>/dev/null |
    grep -E 'paintEvent|fitToText\(\)|QFontMetrics::size|QPainter::drawText\(QRect' |
    awk -v n="$events" '{
        ir = $1; gsub(",", "", ir)
        name = $0; sub(/^[^?]*\?\?\?:/, "", name); sub(/ \[.*$/, "", name)
        if (ir / n >= 100) printf "  %10.0f  %s\n", ir / n, name
    }'
