#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A guided tour of the demo for a machine without a screen: drives the
# program in the X server it is given, as a user would with the keyboard, and
# writes a screenshot of every page: Welcome, Proxy, Choice, Progress while
# the download runs, and the finished download. run.sh --walk calls it inside
# xvfb-run, with the demo site already running.
#
# Usage: walk.sh SHOTS_DIR STARTED_LOG COMMAND...
# COMMAND starts the program (with the demo opener first in its PATH);
# STARTED_LOG is where that opener writes.
set -euo pipefail
shots=$1
started_log=$2
shift 2
mkdir -p "$shots"

app=""
trap '[ -n "$app" ] && kill "$app" 2>/dev/null; true' EXIT

fail() {
    echo "walk: $*" >&2
    exit 1
}
caption() { xdotool getwindowname "$win" 2>/dev/null || true; }
# wait_caption SECONDS PATTERN: waits until the window caption matches the
# extended regular expression.
wait_caption() {
    local deadline=$((SECONDS + $1))
    until caption | grep -Eq "$2"; do
        [ $SECONDS -lt $deadline ] || fail "the caption stayed '$(caption)', expected /$2/"
        sleep 0.1
    done
}
shot() {
    sleep 0.4 # one more paint
    import -window root "$shots/$1.png"
    echo "  screenshot: $shots/$1.png ($(caption))"
}

for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

lines_before=$(wc -l <"$started_log" 2>/dev/null || echo 0)
"$@" &
app=$!

win=""
for _ in $(seq 200); do
    win=$(xdotool search --onlyvisible --name 'Zolvane' 2>/dev/null | head -n 1 || true)
    [ -n "$win" ] && break
    kill -0 "$app" 2>/dev/null || fail "the program ended before its window appeared"
    sleep 0.1
done
[ -n "$win" ] || fail "the window did not appear"
# Without a window manager nobody gives the window the focus: we do.
xdotool windowfocus --sync "$win"
wait_caption 10 '^Welcome to Setup - Zolvane$'
shot 1-welcome

# Proxy > Configuration, and back with Continue.
xdotool key --window "$win" alt+p
sleep 0.3
xdotool key c
wait_caption 10 '^Proxy Settings - Zolvane$'
shot 2-proxy
xdotool key alt+c
wait_caption 10 '^Welcome to Setup - Zolvane$'

# Continue: the mirror file and the counter from the demo site.
xdotool key alt+c
wait_caption 30 '^File Download - Zolvane$'
shot 3-choice

# Run: the focus is on Save, the first button; Run is the next one.
xdotool key Tab
sleep 0.2
xdotool key space
wait_caption 30 '% of .* Completed$'
sleep 1.5
shot 4-progress

wait_caption 300 '^Download complete$'
shot 5-complete

# The Run mode verifies the signature and hands the file to the opener.
for _ in $(seq 100); do
    [ "$(wc -l <"$started_log")" -gt "$lines_before" ] && break
    sleep 0.1
done
if [ "$(wc -l <"$started_log")" -gt "$lines_before" ]; then
    echo "  the program handed the verified file on: $(tail -n 1 "$started_log")"
else
    echo "  the program started nothing (see the window: $shots/5-complete.png)"
fi

# File > Close ends the program.
xdotool key --window "$win" alt+f
sleep 0.3
xdotool key c
for _ in $(seq 100); do
    kill -0 "$app" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app" 2>/dev/null && fail "File > Close did not end the program"
status=0
wait "$app" || status=$?
app=""
echo "  the program ended with exit code $status"
