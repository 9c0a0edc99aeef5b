#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One run for an administrator of the real Windows program under wine, from
# its command line to its exit code:
#
#   admin_runs_under_wine.sh ROAD PROGRAM.exe FIXTURE.exe PEER.exe SIGNING_DIR TRUST_ROOTS.exe PREFIX ARTEFACTS
#
# Without a window, and without a display (DISPLAY unset: a window could
# not be made):
#   quiet     /quiet -- /S "/D=C:\Apps Folder": the setup file is downloaded,
#             verified, run with those two arguments and waited for; its
#             exit code (23, from TZL_SETUP_EXIT_CODE) is the program's
#   layout    /layout FOLDER: the verified file in the folder, which is
#             made, nothing started, exit code 0
#   quiettampered  /quiet, a byte of the served file changed: exit code 3,
#             nothing started
#   quietmissing   /quiet, the site answers 404 for the file: exit code 2,
#             nothing started
#   quietlog  /quiet /log FILE with the proxy's user and password in
#             TZL_PROXY_USER and TZL_PROXY_PASSWORD: every request carries
#             the Basic credentials; the log holds the program's
#             description, the run, the route, the requests and the
#             replies' status lines, the verdict
#             with the publisher, the start and the exit code, and nothing
#             secret (the password, its Base64, the address's token, any
#             Authorization header)
# With a window, in Xvfb:
#   badarguments  /quiet /frobnicate: exit code 87 at once, what is wrong on
#             standard error, no box; /frobnicate alone: the same in a box,
#             and 87 once it is closed
#   passive   /passive: the window shows the download by itself, the setup
#             starts once, the window closes by itself, exit code 0
#   passivecancel  /passive and Cancel during the download: the window
#             closes, exit code 1602, nothing started
#   secondstart  a plain start while the wizard window of the session is
#             open: the second start ends at once with exit code 0, making
#             no window, and the first window stays, the only one
#
# Every run reaches the product's site through the proxy on its command line
# (/proxy 127.0.0.1:PORT), PEER.exe, which answers as the site; the setup file
# is FIXTURE.exe signed with the build's test CA (SIGNING_DIR), whose root the
# road's prefix (a copy of PREFIX) trusts. Exit 77: a tool is missing.
#
# Exit codes: wine's launcher ends with the Windows exit code, but a Unix
# parent reads only its low 8 bits (1602 arrives as 66); the Windows code is
# whole for a Windows parent, which the roads cannot be.
set -euo pipefail
road=$1 program=$2 fixture=$3 peer=$4 signing=$5 trust_roots=$6 prefix=$7 artefacts=$8
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../e2e/x_driver.sh
source "$here/../e2e/x_driver.sh"
mkdir -p "$artefacts"

windowed=false
case "$road" in
badarguments | passive | passivecancel | secondstart) windowed=true ;;
esac
tools=(osslsigncode openssl wine)
$windowed && tools+=(Xvfb xdotool import)
for tool in "${tools[@]}"; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

road_started=$(date +%s%N)
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
    fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL ($road): $*"
    $windowed && import -window root "$artefacts/$road-failed.png" 2>/dev/null || true
    [ -f "$work/requests.log" ] && sed 's/^/proxy: /' "$work/requests.log"
    [ -s "$work/program.log" ] && tail -n 20 "$work/program.log" | sed 's/^/program: /'
    [ -s "$work/support.log" ] && sed 's/^/log: /' "$work/support.log"
    exit 1
}

# --- the site, behind the proxy ---------------------------------------------------
osslsigncode sign -certs "$signing/publisher-chain.pem" -key "$signing/publisher.key" \
    -n "Zolvane Setup" -h sha256 -in "$fixture" -out "$work/signed.exe" >/dev/null
cp "$work/signed.exe" "$work/served.exe"
if [ "$road" = quiettampered ]; then
    # A byte inside the signed part of the image.
    printf '\xcc' | dd of="$work/served.exe" bs=1 seek=1200 conv=notrunc status=none
fi
publisher=$(openssl x509 -in "$signing/publisher-chain.pem" -noout -subject -nameopt multiline |
    sed -n 's/^ *commonName *= //p')
[ -n "$publisher" ] || fail "the publisher's name could not be read"

# --- the display and the prefix ----------------------------------------------------
if $windowed; then
    Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
    [ -s "$work/display" ] || fail "Xvfb did not start"
    export DISPLAY=":$(head -n 1 "$work/display")"
else
    unset DISPLAY WAYLAND_DISPLAY
fi
"$here/../wine/prefix.sh" copy-display "$prefix" "$work/prefix" \
    "$trust_roots" "$signing/anchors.pem" || fail "the wine prefix could not be made"
prefix=$work/prefix
# shellcheck source=../wine/environment.sh
. "$here/../wine/environment.sh"
tzl_wine_environment "$prefix" display
$windowed || unset DISPLAY WAYLAND_DISPLAY
temp_unix="$prefix/drive_c/users/$(id -un)/Temp"
temp_windows="C:\\users\\$(id -un)\\Temp"
mkdir -p "$temp_unix"
rm -rf "$temp_unix/started.txt" "$temp_unix/arguments.txt" "$temp_unix"/tarnwick-run-*

serving=whole
case "$road" in
quietmissing) serving=missing ;;
passive | passivecancel) serving=slow ;;
esac
# The address carries a token, as a signed download address may; the log
# must not.
token=road-token-5521
wine "$peer" "$work/served.exe" "http://www.zolvane.com/files/tarnwick.exe?token=$token" \
    "$work/port" "$work/requests.log" "$serving" >"$work/peer.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the site peer did not start: $(cat "$work/peer.log")"
port=$(tr -d '\r\n' <"$work/port")
proxy=(/proxy "127.0.0.1:$port")

# --- what the roads check ------------------------------------------------------------
# Runs the program to its end with the arguments; sets status and
# took_ms, its output in program.log.
run_program() {
    local started
    started=$(date +%s%N)
    status=0
    timeout 120 wine "$program" "$@" >"$work/program.log" 2>&1 || status=$?
    took_ms=$((($(date +%s%N) - started) / 1000000))
    echo "$road: $* -> exit code $status after $took_ms ms"
}
expect_status() { # CODE (the low 8 bits of the Windows code)
    [ "$status" = "$1" ] || fail "exit code $status, expected $1"
}
nothing_started() {
    sleep 1
    [ ! -e "$temp_unix/started.txt" ] || fail "something was started: $(cat "$temp_unix/started.txt")"
}
# The setup file of a run's folder in the temporary folder was started once
# from there.
started_once_from_run_folder() {
    local folders marker run_windows
    folders=("$temp_unix"/tarnwick-run-*)
    [ "${#folders[@]}" = 1 ] && [ -d "${folders[0]}" ] ||
        fail "not one run folder in the temporary folder: $(ls -A "$temp_unix" | tr '\n' ' ')"
    cmp -s "${folders[0]}/tarnwick.exe" "$work/signed.exe" || fail "the file did not arrive intact"
    run_windows="$temp_windows\\$(basename "${folders[0]}")"
    [ -s "$temp_unix/started.txt" ] || fail "the setup file was not started"
    marker=$(tr -d '\r' <"$temp_unix/started.txt")
    [ "$marker" = "$run_windows\\tarnwick.exe|$run_windows" ] ||
        fail "started as '$marker', expected once from $run_windows"
}
# Every request went through the proxy, in proxy form, for the product's
# own site.
requests_through_proxy() {
    sleep 0.5 # the peer writes its log five times a second
    [ -s "$work/requests.log" ] || fail "the proxy saw no request"
    if tr -d '\r' <"$work/requests.log" | grep -v '^GET http://www\.zolvane\.com:80/'; then
        fail "requests other than in proxy form for the site (above)"
    fi
}

case "$road" in
quiet)
    export TZL_SETUP_EXIT_CODE=23
    run_program /quiet "${proxy[@]}" -- /S '/D=C:\Apps Folder'
    expect_status 23
    started_once_from_run_folder
    printf '%s\n' /S '/D=C:\Apps Folder' >"$work/arguments.expected"
    tr -d '\r' <"$temp_unix/arguments.txt" | cmp -s - "$work/arguments.expected" ||
        fail "the setup file had the arguments: $(tr '\n' '|' <"$temp_unix/arguments.txt")"
    ;;
layout)
    folder="$work/Layout Folder/x86"
    run_program /layout "Z:${folder//\//\\}" "${proxy[@]}"
    expect_status 0
    cmp -s "$folder/tarnwick.exe" "$work/signed.exe" || fail "the file is not in the layout folder"
    [ "$(ls -A "$folder")" = tarnwick.exe ] || fail "the folder holds more: $(ls -A "$folder")"
    [ -z "$(find "$temp_unix" -maxdepth 1 -name 'tarnwick-run-*')" ] ||
        fail "a layout downloaded into the temporary folder"
    nothing_started
    ;;
quiettampered)
    run_program /quiet "${proxy[@]}"
    expect_status 3
    nothing_started
    ;;
quietmissing)
    run_program /quiet "${proxy[@]}"
    expect_status 2
    grep -q ' 404 ' "$work/program.log" || fail "standard error does not say 404"
    nothing_started
    ;;
quietlog)
    user=road-user password='s3cret:Pa55 w0rd'
    basic=$(printf '%s:%s' "$user" "$password" | base64 -w0)
    export TZL_PROXY_USER=$user TZL_PROXY_PASSWORD=$password TZL_SETUP_EXIT_CODE=23
    run_program /quiet /log "$temp_windows\\support.log" "${proxy[@]}"
    expect_status 23
    started_once_from_run_folder
    tr -d '\r' <"$temp_unix/support.log" >"$work/support.log"
    # Every request carried the credentials, and only those.
    requests_through_proxy
    if tr -d '\r' <"$work/requests.log" | grep -v " \[Proxy-Authorization: Basic $basic\]\$"; then
        fail "requests without the proxy's credentials (above)"
    fi
    has() { grep -qE "$1" "$work/support.log" || fail "the log holds no line like '$1'"; }
    has '^[0-9T:.-]+Z tarnwick_setup [0-9.]+ on Windows '
    has " run: quiet, proxy 127\.0\.0\.1:$port with the credentials of TZL_PROXY_USER$"
    has " route: the Proxy page's proxy 127\.0\.0\.1:$port\$"
    has ' request: GET http://www\.zolvane\.com/updates/zlv_mirror[12]\.txt to the proxy$'
    has ' sign-on: Basic credentials sent up front to '
    has ' request: GET http://www\.zolvane\.com/files/tarnwick\.exe to the proxy$'
    has " reply: HTTP/1\.1 200 OK; Content-Length $(stat -c %s "$work/signed.exe")"
    has ' download address: http://www\.zolvane\.com/files/tarnwick\.exe$'
    has "signature verified: publisher $publisher\$"
    has 'starting the setup file with 0 arguments'
    has 'the setup file ended with exit code 23$'
    has '^[^ ]+ exit code 23$'
    for secret in "$password" "$basic" "$token" Authorization; do
        if grep -F -- "$secret" "$work/support.log"; then
            fail "the log holds '$secret' (above)"
        fi
    done
    ;;
badarguments)
    run_program /quiet /frobnicate
    expect_status 87
    # The message goes to whoever started the program (wine hands the
    # program its standard error), with the options there are.
    grep -qi 'frobnicate' "$work/program.log" || fail "standard error does not name the option"
    grep -qi '/passive' "$work/program.log" || fail "standard error does not list the options"
    [ "$took_ms" -lt 15000 ] || fail "it took $took_ms ms: a box waited?"
    # Without /quiet the same in a box, over nothing: the program waits for it.
    wine "$program" /frobnicate >"$work/program.log" 2>&1 &
    app=$!
    pids+=("$app")
    win=$(wait_box 30)
    shot() { sleep 0.5; import -window root "$artefacts/$road-$1.png"; }
    shot 1-box
    kill -0 "$app" 2>/dev/null || fail "the program ended before its box was closed"
    xdotool windowfocus "$win" 2>/dev/null || true
    keys Return
    status=0
    wait "$app" || status=$?
    expect_status 87
    ;;
passive)
    started=$(date +%s%N)
    wine "$program" /passive "${proxy[@]}" >"$work/program.log" 2>&1 &
    app=$!
    pids+=("$app")
    win=$(find_window 'Zolvane' 60)
    [ -n "$win" ] || fail "the window did not appear"
    echo "window shown $((($(date +%s%N) - started) / 1000000)) ms after the start"
    # By itself, past the Welcome and Choice pages, to the download.
    wait_progress 40
    import -window root "$artefacts/$road-1-progress.png"
    status=0
    for _ in $(seq 600); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "the window did not close by itself"
    wait "$app" || status=$?
    expect_status 0
    started_once_from_run_folder
    requests_through_proxy
    ;;
passivecancel)
    wine "$program" /passive "${proxy[@]}" >"$work/program.log" 2>&1 &
    app=$!
    pids+=("$app")
    win=$(find_window 'Zolvane' 60)
    [ -n "$win" ] || fail "the window did not appear"
    wait_progress 40
    xdotool windowfocus "$win" 2>/dev/null || true
    keys Return # Cancel has the focus
    status=0
    for _ in $(seq 150); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "the program did not end after Cancel"
    wait "$app" || status=$?
    expect_status $((1602 % 256))
    nothing_started
    ;;
secondstart)
    wine "$program" "${proxy[@]}" >"$work/program.log" 2>&1 &
    app=$!
    pids+=("$app")
    win=$(find_window 'Zolvane' 60)
    [ -n "$win" ] || fail "the window did not appear"
    wait_caption "Welcome to Setup - Zolvane" 30
    run_program
    expect_status 0
    sleep 1 # a window the second made would be there by now
    windows=$(xdotool search --onlyvisible --name 'Zolvane' 2>/dev/null | wc -l)
    [ "$windows" = 1 ] || fail "$windows windows named Zolvane, expected the first alone"
    kill -0 "$app" 2>/dev/null || fail "the first start ended"
    [ "$(caption)" = "Welcome to Setup - Zolvane" ] || fail "caption '$(caption)'"
    import -window root "$artefacts/$road-1-one-window.png"
    # Still the session's wizard: closed, it lets the next plain start in.
    xdotool windowfocus "$win" 2>/dev/null || true
    close_by_menu "$app"
    ;;
*)
    echo "unknown road $road" >&2
    exit 2
    ;;
esac
echo "PASS ($road) in $((($(date +%s%N) - road_started) / 1000000)) ms"
