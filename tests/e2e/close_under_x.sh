#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The window's close box, as a window manager reports it, at three moments
# of the program's road, in one X server: while the site is asked for the
# address, during the download, and in the wait before another attempt.
# Each time the program must end by itself with exit code 0, start nothing,
# ask nothing more of the site, and keep what came of the file in its part.
# Says how long each took from the close to the end of the process.
#
# Usage: close_under_x.sh PROGRAM PEER CLOSE_BOX ARTEFACTS_DIR
set -euo pipefail
program=$1 peer=$2 close_box=$3 artefacts=$4
scenario=close
mkdir -p "$artefacts"
for tool in Xvfb xdotool import lighttpd; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($scenario): $*"
    import -window root "$artefacts/close-$scenario-failed.png" 2>/dev/null || true
    exit 1
}
source "$(dirname "${BASH_SOURCE[0]}")/x_driver.sh"
# Nothing is verified on these roads, but the program wants a trust to
# start with: a throw-away CA of its own.
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/pki.sh"
pki_init "$work/pki" "$(date -u +%Y%m%d%H%M%SZ)" "$(date -u -d '+30 days' +%Y%m%d%H%M%SZ)"
pki_root ca "/O=Zolvane E2E/CN=Zolvane E2E Root"
anchors="$work/pki/ca.pem"

# A faulty server of our own: MODE is stall (64 KB of the file, then
# silence) or reset (64 KB, then a reset); its requests go to its log.
start_peer() { # MODE NAME
    "$peer" "$1" "$work/$2.port" "$work/$2.log" &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/$2.port" ] && break; sleep 0.1; done
    [ -s "$work/$2.port" ] || fail "the $2 peer did not start"
}
start_peer stall silent
start_peer stall stall
start_peer reset reset
port_of() { cat "$work/$1.port"; }

# The site: its mirror files name the file on a faulty server; which one
# the site serves is switched between the runs.
site_port=$(free_port)
for run in download wait; do
    port=$(port_of stall)
    [ "$run" = wait ] && port=$(port_of reset)
    mkdir -p "$work/site/$run/updates" "$work/site/$run/core/counter"
    for mirror in 1 2; do
        printf 'http://127.0.0.1:%s/files/tarnwick.exe' "$port" \
            >"$work/site/$run/updates/zlv_mirror$mirror.txt"
    done
    printf 'counted' >"$work/site/$run/core/counter/zlv_counter.php"
done
mkdir -p "$work/site/root"
cp -r "$work/site/download/." "$work/site/root/"
cat >"$work/lighttpd.conf" <<CONF
server.document-root = "$work/site/root"
server.bind = "127.0.0.1"
server.port = $site_port
server.errorlog = "$work/lighttpd.err"
mimetype.assign = ( ".txt" => "text/plain", ".php" => "text/plain" )
CONF
lighttpd -D -f "$work/lighttpd.conf" &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$site_port") 2>/dev/null && break; sleep 0.1; done

start_display "$work"
session_bus "$work"
mkdir -p "$work/bin" "$work/home"
# A session of its own: the one wizard window of a session is another
# road's business.
mkdir -m 700 "$work/runtime"
printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s/started.log"\n' "$work" >"$work/bin/xdg-open"
chmod +x "$work/bin/xdg-open"

# One run of the program against the site on the port given, with a
# temporary folder of its own.
start_program() { # SITE_PORT
    mkdir -p "$work/tmp-$scenario"
    TZL_E2E_SITE="127.0.0.1:$1" TZL_E2E_ANCHORS="$anchors" TZL_E2E_TIMEOUT_MS=20000 \
        TZL_E2E_FAST_WAITS=1 PATH="$work/bin:$PATH" TMPDIR="$work/tmp-$scenario" \
        HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
        XDG_CONFIG_HOME= XDG_CACHE_HOME= XDG_DATA_HOME= XDG_STATE_HOME= \
        http_proxy= https_proxy= HTTPS_PROXY= all_proxy= ALL_PROXY= no_proxy= NO_PROXY= \
        "$program" &
    app=$!
    pids+=($app)
    win=$(find_window 'Zolvane' 30)
    [ -n "$win" ] || fail "the window did not appear"
    xdotool windowfocus --sync "$win"
    wait_caption "Welcome to Setup - Zolvane" 30
}
# The close box; the program must be gone within ten seconds, exit code 0,
# nothing started.
close_and_time() {
    local closed status=0
    import -window root "$artefacts/close-$scenario.png"
    closed=$(date +%s%N)
    "$close_box" "$win" || fail "the close box could not be sent"
    for _ in $(seq 1000); do kill -0 "$app" 2>/dev/null || break; sleep 0.01; done
    kill -0 "$app" 2>/dev/null && fail "the program did not end after the close box"
    echo "$scenario: from the close box to the end of the process:" \
        "$((($(date +%s%N) - closed) / 1000000)) ms"
    wait "$app" || status=$?
    [ "$status" -eq 0 ] || fail "exit code $status"
    [ ! -e "$work/started.log" ] || fail "a closed window started: $(cat "$work/started.log")"
}
requests() { grep -c '^GET ' "$work/$1.log" 2>/dev/null || true; }
part_kept() { # the 64 KB that came before the server failed
    local part
    part=$(find "$work/tmp-$scenario" -name 'tarnwick.exe.part')
    [ -n "$part" ] && [ "$(stat -c %s "$part")" = 65536 ] || fail "the part kept: '${part:-none}'"
    [ -z "$(find "$work/tmp-$scenario" -name tarnwick.exe)" ] || fail "the file took its name"
}

# While the site is asked for the address: the site (a faulty server here)
# never ends its answer. Nothing else is asked of it: no counter.
scenario=discovery
start_program "$(port_of silent)"
keys alt+c # Continue
for _ in $(seq 100); do [ "$(requests silent)" -ge 1 ] && break; sleep 0.05; done
sleep 0.3
close_and_time
[ "$(requests silent)" = 1 ] || fail "the site was asked $(requests silent) times"

# During the download: 64 KB came, then the server went silent.
scenario=download
start_program "$site_port"
keys alt+c # Continue
wait_caption "File Download - Zolvane" 30
keys Tab Return # from Save on to Run
wait_progress 30
close_and_time
part_kept

# In the wait before another attempt: the server resets the connection
# 0.3 s after the request; the program waits a second before the next.
scenario=wait
cp -r "$work/site/wait/." "$work/site/root/"
start_program "$site_port"
keys alt+c # Continue
wait_caption "File Download - Zolvane" 30
keys Tab Return # from Save on to Run
for _ in $(seq 200); do [ "$(requests reset)" -ge 1 ] && break; sleep 0.05; done
# Early in the wait (the reset comes 0.3 s after the request), so that a
# close box slowed by a loaded machine still lands before its second ends.
sleep 0.5
close_and_time
[ "$(requests reset)" = 1 ] || fail "the file was asked for $(requests reset) times"
part_kept
echo "PASS: close"
