#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A screen reader's full read of the window over AT-SPI, with the window
# idle on the Progress page and on the same page during a paced download:
# the wall time of a read that asks for every object's role, name,
# description, states, interfaces, text, value and children, one request
# after the other (bench/atspi_read.py), against the real window
# (bench/atspi_read_bench.cpp).
#
# Everything runs on this machine alone, headless: an X server (Xvfb), a
# session bus of its own (a dbus-daemon as dbus-run-session would start,
# with its process in this script's hands), the accessibility bus
# (at-spi2-core's at-spi-bus-launcher, which also brings the registry), the
# window with Qt's accessibility bridge switched on, and a loopback site on
# 127.0.0.1. Whatever it started is ended when it exits, however it exits.
#
# The cases, one window, in this order:
#   transfer  the Progress page while the site sends the file paced (64 KiB
#             every 50 ms by default): one warm-up read, then N reads; only
#             reads that ended before the download did count
#   idle      then the site sends the rest at once; the download completes
#             and the window waits in its event loop on the same page
#             ("Download complete"): one warm-up read, then N reads
#
# Usage: bench/run_atspi_read.sh [BUILD-FOLDER]
#   BUILD-FOLDER         default: TZL_BENCH_BUILD_DIR, else build/bench;
#                        atspi_read_bench is built in it. A folder configured
#                        already measures the checkout it was configured from
#                        (another checkout's Release build with
#                        TZL_BUILD_BENCH=ON measures that checkout's window);
#                        one without a CMakeCache.txt is configured so from
#                        this checkout.
#   TZL_ATSPI_READS      reads per case after the warm-up (default 5)
#   TZL_ATSPI_SECONDS    how long the paced download may last (default 90): it
#                        must outlast the reads of the transfer case, after
#                        which the rest is sent at once
#   TZL_ATSPI_PACE       bytes per batch (default 64K)
#   TZL_ATSPI_EVERY_MS   milliseconds between batches (default 50)
#   TZL_ATSPI_LOG        also keep the raw lines (the window's and every
#                        read's) in this file
#   TZL_BENCH_CSV        also append the table to this CSV file
# Needs (installed here when missing): xvfb, dbus-daemon, dbus-bin,
# at-spi2-core, python3-dbus; the reader runs on the system's Python.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-${TZL_BENCH_BUILD_DIR:-$root/build/bench}}"
build="$(mkdir -p "$build" && cd "$build" && pwd)"
reads="${TZL_ATSPI_READS:-5}"
seconds="${TZL_ATSPI_SECONDS:-90}"
pace="${TZL_ATSPI_PACE:-64K}"
every="${TZL_ATSPI_EVERY_MS:-50}"
python=/usr/bin/python3
reader="$root/bench/atspi_read.py"
launcher=/usr/libexec/at-spi-bus-launcher

# shellcheck source=../tools/packages.sh
source "$root/tools/packages.sh"
tzl_install_missing xvfb dbus-daemon dbus-bin at-spi2-core python3-dbus

if [[ ! -f "$build/CMakeCache.txt" ]]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DTZL_BUILD_BENCH=ON -DTZL_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" --target atspi_read_bench -- -j2 >/dev/null
bench="$build/bench/atspi_read_bench"
# The checkout measured: the build folder's own sources.
sources="$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt")"
commit="$(git -C "$sources" describe --always --dirty 2>/dev/null || echo unknown)"

work="$(mktemp -d "${TMPDIR:-/tmp}/tzl-atspi.XXXXXX")"
pids=()
load_before="$(cut -d ' ' -f 1-3 /proc/loadavg)"

# Whether PID still runs (a process that has ended but that nobody has
# reaped yet does not).
alive() { # PID
    [[ -r "/proc/$1/stat" ]] && [[ "$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null)" != Z* ]]
}
# Ends PID and everything below it, the deepest first (the launcher's bus,
# what a bus started), and waits until PID has gone: 10 s, then it is
# killed.
end_tree() { # PID
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null || true); do
        end_tree "$child"
    done
    kill "$1" 2>/dev/null || true
    for _ in $(seq 200); do alive "$1" || break; sleep 0.05; done
    kill -KILL "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
# The last started first: the window ends while its X server and its buses
# are still there.
cleanup() {
    local status=$? i
    trap - EXIT INT TERM HUP
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        end_tree "${pids[i]}"
    done
    if [[ -n "${TZL_ATSPI_LOG:-}" && -f "$work/harness.out" ]]; then
        {
            echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), the window of $commit, load average at" \
                "the start: $load_before, at the end: $(cut -d ' ' -f 1-3 /proc/loadavg)"
            cat "$work/harness.out" "$work/harness.err" "$work/transfer.reads" "$work/idle.reads"
        } >>"$TZL_ATSPI_LOG" 2>/dev/null || true
    fi
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

fail() {
    echo "run_atspi_read.sh: $*" >&2
    if [[ -s "$work/harness.err" ]]; then
        echo "--- the window's standard error:" >&2
        tail -n 20 "$work/harness.err" >&2
    fi
    exit 1
}

# Waits until FILE has a line starting with PREFIX and prints it; fails
# after SECONDS or once process PID has gone without it.
wait_line() { # FILE PREFIX SECONDS PID
    local until=$((SECONDS + $3)) line
    while :; do
        line=$(grep -m 1 "^$2" "$1" 2>/dev/null || true)
        if [[ -n "$line" ]]; then
            echo "$line"
            return 0
        fi
        alive "$4" || fail "the window ended before '$2'"
        ((SECONDS < until)) || fail "no '$2' within $3 s"
        sleep 0.05
    done
}
field() { # LINE KEY
    sed -n "s/.* $2=\([^ ]*\).*/\1/p" <<<"$1"
}

# Nothing of the caller's desktop: its own runtime folder (where the
# accessibility bus puts its socket), no settings daemon, no bus address
# from outside.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export GSETTINGS_BACKEND=memory
unset AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY

# The session bus: one that starts nothing on demand (no service folders),
# so that every program on it is one this script started and ends.
cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/session-bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
export DBUS_SESSION_BUS_ADDRESS="unix:path=$work/session-bus"
dbus-daemon --config-file="$work/session.conf" --nofork --nopidfile --print-address=3 \
    3>"$work/session-bus.address" 2>"$work/session-bus.log" &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/session-bus.address" ]] && break; sleep 0.05; done
[[ -s "$work/session-bus.address" ]] || fail "the session bus did not start"

# The X server, on a display number it finds free itself; a fixed screen
# size, so the window is the same on every machine.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" \
    >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
[[ -s "$work/display" ]] || fail "Xvfb did not start"
DISPLAY=":$(head -n 1 "$work/display")"
export DISPLAY

# The accessibility bus, on the session bus as org.a11y.Bus. The registry
# is started by that bus when the window registers, and ends with it.
"$launcher" --launch-immediately >"$work/launcher.log" 2>&1 &
pids+=($!)
a11y=""
for _ in $(seq 200); do
    a11y=$(dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress 2>/dev/null || true)
    [[ -n "$a11y" ]] && break
    alive "${pids[-1]}" || break
    sleep 0.05
done
[[ -n "$a11y" ]] || fail "the accessibility bus did not start: $(cat "$work/launcher.log")"

# The window, with Qt's bridge on whether or not a screen reader says it runs.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 \
    "$bench" --platform xcb --pace "$pace" --every "$every" --seconds "$seconds" \
    >"$work/harness.out" 2>"$work/harness.err" &
harness=$!
pids+=("$harness")

# In the background and waited for, so that a signal ends the run at once.
read_window() { # CASE
    "$python" "$reader" --pid "$harness" --reads "$reads" --warmup 1 --case "$1" \
        >"$work/$1.reads" &
    pids+=($!)
    wait "${pids[-1]}" || fail "the read of case $1 failed"
    unset 'pids[-1]'
}

site=$(wait_line "$work/harness.out" "site " 30 "$harness")
wait_line "$work/harness.out" "ready transfer" 60 "$harness" >/dev/null
read_window transfer
# Done during the transfer: the rest of the file at once.
kill -USR1 "$harness"
idle=$(wait_line "$work/harness.out" "ready idle" $((seconds + 60)) "$harness")
ended=$(wait_line "$work/harness.out" "transfer_end" 5 "$harness")
read_window idle

unpaced=$(field "$ended" unpaced_at)
if [[ "$unpaced" == "-" ]]; then
    echo "note: the paced download ended by itself (TZL_ATSPI_SECONDS=$seconds);" \
        "the transfer reads that ended after it are left out" >&2
fi
rows=$(
    "$python" "$reader" --summarize "$work/idle.reads" --after "$(field "$idle" at)"
    "$python" "$reader" --summarize "$work/transfer.reads" --before "$(field "$ended" at)"
) || fail "no read to count: $rows"

echo "A screen reader's full read of the window of $commit over AT-SPI, $reads reads per case" \
    "after one warm-up read; the download paced at $pace every $every ms"
echo "(${site#site }); idle = the Progress page after the download completed, in the event loop"
printf '%-9s %8s %9s %6s %9s %8s %8s %11s %13s %9s\n' case objects requests reads \
    "median s" "min s" "max s" "ms/request" "reader CPU s" "left out"
while read -r case objects requests count median min max cpu left rest; do
    per="-"
    [[ "$requests" =~ ^[0-9]+$ ]] &&
        per=$(awk -v s="$median" -v n="$requests" 'BEGIN { printf "%.2f", s * 1000 / n }')
    printf '%-9s %8s %9s %6s %9s %8s %8s %11s %13s %9s %s\n' "$case" "$objects" "$requests" \
        "$count" "$median" "$min" "$max" "$per" "$cpu" "$left" "$rest"
    if [[ -n "${TZL_BENCH_CSV:-}" ]]; then
        header="case,objects,requests,reads,median_s,min_s,max_s,ms_per_request"
        header+=",reader_cpu_median_s,left_out,pace_bytes,pace_ms"
        [[ -s "$TZL_BENCH_CSV" ]] || echo "$header" >"$TZL_BENCH_CSV"
        echo "$case,$objects,$requests,$count,$median,$min,$max,$per,$cpu,$left,$pace,$every" \
            >>"$TZL_BENCH_CSV"
    fi
done <<<"$rows"
echo "ms/request = median s / requests (the wait for the window's answer and the reader's own" \
    "work); reader CPU s = the reader's own CPU time per read (median); left out = transfer" \
    "reads that ended after the download did"
