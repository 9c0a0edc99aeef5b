#!/usr/bin/env bash
# The built program in a real X server, driven from outside as a user
# would: it opens on the Welcome page, the Proxy page opens from the menu
# and returns, File > Close ends the program with exit code 0. A screenshot
# of each page it shows is kept in the artefacts folder.
# Usage: window_under_x.sh PROGRAM ARTEFACTS_DIR
set -euo pipefail
program="$1"
artefacts="$2"
mkdir -p "$artefacts"

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
app=""
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Xvfb picks a free display itself and writes its number when it is ready.
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
# shellcheck source=x_driver.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_driver.sh"
session_bus "$work"

# A session of its own: the one wizard window of a session is another
# road's business.
mkdir -m 700 "$work/runtime"
XDG_RUNTIME_DIR="$work/runtime" "$program" &
app=$!

window_named() {
    xdotool search --sync --onlyvisible --name "$1" 2>/dev/null | head -n 1
}
shot() {
    sleep 0.5
    import -window root "$artefacts/$1.png"
    echo "screenshot: $artefacts/$1.png"
}

# Without a window manager nobody gives the window the focus: we do.
win=$(timeout 40 bash -c "$(declare -f window_named); window_named 'Zolvane'")
[ -n "$win" ] || { echo "FAIL: the window did not appear"; exit 1; }
xdotool windowfocus --sync "$win"
timeout 10 bash -c "until xdotool getwindowname $win | grep -qx 'Welcome to Setup - Zolvane'; do sleep 0.1; done" ||
    { echo "FAIL: caption '$(xdotool getwindowname "$win")' on the Welcome page"; exit 1; }
shot welcome

xdotool key --window "$win" alt+p
sleep 0.3
xdotool key c
timeout 10 bash -c "until xdotool getwindowname $win | grep -qx 'Proxy Settings - Zolvane'; do sleep 0.1; done" ||
    { echo "FAIL: Proxy > Configuration did not open the Proxy page"; exit 1; }
xdotool key Tab
xdotool type --delay 20 "proxy.example"
shot proxy

xdotool key alt+c
timeout 10 bash -c "until xdotool getwindowname $win | grep -qx 'Welcome to Setup - Zolvane'; do sleep 0.1; done" ||
    { echo "FAIL: Continue did not return to the Welcome page"; exit 1; }

xdotool key alt+f
sleep 0.3
xdotool key c
status=0
timeout 10 bash -c "while kill -0 $app 2>/dev/null; do sleep 0.1; done" ||
    { echo "FAIL: File > Close did not end the program"; exit 1; }
wait "$app" || status=$?
app=""
[ "$status" -eq 0 ] || { echo "FAIL: exit code $status"; exit 1; }
echo "PASS: Welcome, Proxy and back, File > Close, exit code 0"
