#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One run of the program as an administrator or a support desk starts it,
# against real peers: lighttpd as the site serving a signed setup file,
# tinyproxy with Basic authentication, and a stand-in for the desktop's
# opener that records what it is asked to start and ends with exit code 23.
# The runs without a window have no display at all; the window's runs go in
# a real X server of their own, and keep a screenshot in the artefacts
# folder.
#
# Usage: admin_runs.sh SCENARIO PROGRAM PE_TOOL ARTEFACTS_DIR
#   without a window:
#     quiet       --quiet: the file is verified and started; the opener's
#                 exit code is the program's
#     quietargs   --quiet -- /S: refused with 87 before anything is fetched
#     layout      --layout FOLDER: a nested folder made, the verified file
#                 there, nothing started
#     tampered    --quiet with a file changed after signing: 3, nothing
#                 started
#     notfound    --quiet, the file is not on the site: 2
#     badoption   --frobnicate: 87 and the options, nothing fetched
#     logproxy    --quiet --log FILE --proxy through tinyproxy with the
#                 credentials of the environment: what the log holds and
#                 never holds; a link at the log's name is refused
#     nospace     --layout onto a 4 MB file system: 5, nothing written
#     interrupt   --quiet, then Ctrl+C during the download: 6, nothing
#                 started
#   with a window (in Xvfb):
#     passive     --passive: the download shows by itself, the file is
#                 started once, the window closes, 0
#     passivecancel  --passive, then Cancel: 6, nothing started
#     second      a plain start while a window is open ends at once with 0,
#                 and the window comes to the top; a passive run is not
#                 held back
set -euo pipefail
scenario=$1 program=$2 pe_tool=$3 artefacts=$4
mkdir -p "$artefacts"

windowed=false
case $scenario in passive | passivecancel | second) windowed=true ;; esac
needs=(lighttpd openssl osslsigncode)
$windowed && needs+=(Xvfb xdotool import)
[ "$scenario" = logproxy ] && needs+=(tinyproxy)
for tool in "${needs[@]}"; do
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
    $windowed && import -window root "$artefacts/$scenario-failed.png" 2>/dev/null || true
    [ -s "$work/stderr" ] && sed 's/^/program: /' "$work/stderr" | tail -15
    exit 1
}

# shellcheck source-path=SCRIPTDIR source=../../tools/pki.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/pki.sh"
# shellcheck source=x_driver.sh
source "$(dirname "${BASH_SOURCE[0]}")/x_driver.sh"

wait_listening() { # PID PORT
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$2") 2>/dev/null && return 0
        kill -0 "$1" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# --- The signed setup file ---------------------------------------------------
pki="$work/pki"
pki_init "$pki" "$(date -u +%Y%m%d%H%M%SZ)" "$(date -u -d '+3650 days' +%Y%m%d%H%M%SZ)"
pki_root ca "/O=Zolvane E2E/CN=Zolvane E2E Root"
pki_code_signing --critical-eku leaf "/O=Zolvane E2E/CN=Zolvane E2E Publisher" ca
"$pe_tool" make pe32 "$work/unsigned.exe" $((6 * 1024 * 1024)) >/dev/null
osslsigncode sign -certs "$pki/leaf.pem" -key "$pki/leaf.key" -n "Zolvane Setup" -h sha256 \
    -in "$work/unsigned.exe" -out "$work/signed.exe" >/dev/null
rm -f "$pki/ca.key" "$pki/leaf.key"

# --- The site ----------------------------------------------------------------
site_port=$(free_port)
site="$work/site"
mkdir -p "$site/updates" "$site/core/counter" "$site/files"
[ "$scenario" = notfound ] || cp "$work/signed.exe" "$site/files/tarnwick.exe"
if [ "$scenario" = tampered ]; then
    # One byte of the code changed after signing.
    printf '\xcc' | dd of="$site/files/tarnwick.exe" bs=1 seek=5000 conv=notrunc status=none
fi
token=q7-t0ken-5ecret
address="http://127.0.0.1:$site_port/files/tarnwick.exe"
# The support log keeps no query: it may carry a token.
[ "$scenario" = logproxy ] && address="$address?token=$token"
printf '%s' "$address" >"$site/updates/zlv_mirror1.txt"
printf '%s' "$address" >"$site/updates/zlv_mirror2.txt"
printf 'counted' >"$site/core/counter/zlv_counter.php"
rate=""
# Slow enough that the progress shows for a few seconds, and that Cancel
# comes in the middle.
[ "$scenario" = passive ] && rate="connection.kbytes-per-second = 2000"
case $scenario in passivecancel | interrupt) rate="connection.kbytes-per-second = 400" ;; esac
# Long enough for a plain start while the passive window is there.
[ "$scenario" = second ] && rate="connection.kbytes-per-second = 1000"
cat >"$work/lighttpd.conf" <<EOF
server.document-root = "$site"
server.bind = "127.0.0.1"
server.port = $site_port
server.errorlog = "$work/lighttpd.err"
server.modules += ( "mod_accesslog" )
accesslog.filename = "$work/access.log"
accesslog.format = "%r %s %b"
mimetype.assign = ( ".txt" => "text/plain", ".php" => "text/plain", ".exe" => "application/octet-stream" )
$rate
EOF
lighttpd -D -f "$work/lighttpd.conf" &
site_pid=$!
pids+=("$site_pid")
wait_listening $site_pid "$site_port" || fail "the site did not start on port $site_port"
# The site writes its log out when it stops.
site_requests() {
    if kill -0 "$site_pid" 2>/dev/null; then
        kill "$site_pid"
        wait "$site_pid" 2>/dev/null || true
    fi
    cat "$work/access.log" 2>/dev/null || true
}

if [ "$scenario" = logproxy ]; then
    proxy_port=$(free_port)
    cat >"$work/tinyproxy.conf" <<EOF
Port $proxy_port
Listen 127.0.0.1
Timeout 60
MaxClients 10
Allow 127.0.0.1
BasicAuth zolvane pr0xy-pass
LogLevel Info
LogFile "$work/tinyproxy.log"
EOF
    tinyproxy -d -c "$work/tinyproxy.conf" &
    pids+=($!)
    wait_listening $! "$proxy_port" || fail "the proxy did not start on port $proxy_port"
fi

# The desktop's opener: records its folder and what it is asked to start,
# and ends with a code of its own, which a quiet run hands on (for a window,
# whose start does not wait for the file, any but 0 is a failure).
opener_code=23
$windowed && opener_code=0
mkdir -p "$work/bin" "$work/tmp" "$work/home"
mkdir -m 700 "$work/runtime"
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s|%s\n' "\$PWD" "\$*" >>"$work/started.log"
exit $opener_code
EOF
chmod +x "$work/bin/xdg-open"

# The program with the road's site, anchors, folders and opener, no proxy
# from the machine, and a session of its own; what it says goes to
# $work/stderr.
program_env=(TZL_E2E_SITE="127.0.0.1:$site_port" TZL_E2E_ANCHORS="$pki/ca.pem"
    TZL_E2E_TIMEOUT_MS=5000 PATH="$work/bin:$PATH" TMPDIR="$work/tmp" HOME="$work/home"
    XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME= XDG_CACHE_HOME= XDG_DATA_HOME=
    XDG_STATE_HOME= http_proxy= https_proxy= HTTPS_PROXY= all_proxy= ALL_PROXY= no_proxy=
    NO_PROXY= TZL_PROXY_USER= TZL_PROXY_PASSWORD=)
# A run without a window: no display of any kind, ended within a minute.
run_headless() { # ARGUMENTS...
    local status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${program_env[@]}" \
        timeout 60 "$program" "$@" >"$work/stdout" 2>"$work/stderr" || status=$?
    echo "$status"
}
started_count() { grep -c . "$work/started.log" 2>/dev/null || true; }
expect_code() { # GOT WANTED
    [ "$1" = "$2" ] || fail "exit code $1, expected $2"
}

case $scenario in
quiet)
    code=$(run_headless --quiet)
    expect_code "$code" 23
    [ "$(started_count)" = 1 ] || fail "started $(started_count) times"
    IFS='|' read -r folder file <"$work/started.log"
    [ "$(basename "$file")" = tarnwick.exe ] && [ "$folder" = "$(dirname "$file")" ] ||
        fail "the opener was asked '$file' in '$folder'"
    case $file in "$work/tmp/"*) ;; *) fail "started outside the temporary folder: $file" ;; esac
    [ ! -s "$work/stdout" ] || fail "a quiet run wrote to its output: $(cat "$work/stdout")"
    ;;
quietargs)
    code=$(run_headless --quiet -- /S)
    expect_code "$code" 87
    grep -q 'cannot be passed on this system' "$work/stderr" ||
        fail "the message does not say why: $(cat "$work/stderr")"
    [ -z "$(site_requests)" ] || fail "the site was asked: $(site_requests)"
    [ ! -e "$work/started.log" ] || fail "something was started"
    ;;
badoption)
    code=$(run_headless --frobnicate)
    expect_code "$code" 87
    grep -q -- '--frobnicate' "$work/stderr" || fail "the message does not name the option"
    for option in --quiet --passive --layout --proxy --log --help; do
        grep -q -- "^  $option" "$work/stderr" || fail "the options listed miss $option"
    done
    [ -z "$(site_requests)" ] || fail "the site was asked: $(site_requests)"
    ;;
layout)
    folder="$work/share/zolvane/1.0 layout"
    code=$(run_headless --layout "$folder")
    expect_code "$code" 0
    cmp -s "$folder/tarnwick.exe" "$work/signed.exe" || fail "the file in the layout is not the site's"
    [ "$(ls -A "$folder")" = tarnwick.exe ] || fail "the layout holds: $(ls -A "$folder")"
    [ ! -e "$work/started.log" ] || fail "a layout started $(cat "$work/started.log")"
    ;;
tampered | notfound)
    code=$(run_headless --quiet)
    expect_code "$code" "$([ "$scenario" = tampered ] && echo 3 || echo 2)"
    [ ! -e "$work/started.log" ] || fail "started $(cat "$work/started.log")"
    [ -s "$work/stderr" ] || fail "nothing said why"
    sed 's/^/program: /' "$work/stderr"
    ;;
logproxy)
    mkdir -m 700 "$work/logs"
    log="$work/logs/support.log"
    program_env+=(TZL_PROXY_USER=zolvane TZL_PROXY_PASSWORD=pr0xy-pass)
    code=$(run_headless --quiet --log "$log" --proxy "127.0.0.1:$proxy_port")
    expect_code "$code" 23
    [ "$(started_count)" = 1 ] || fail "started $(started_count) times"
    # The discovery and the file went through the proxy.
    for asked in /updates/zlv_mirror /files/tarnwick.exe; do
        grep -q "GET http://127.0.0.1:$site_port$asked" "$work/tinyproxy.log" ||
            fail "the proxy was not asked for $asked"
    done
    [ "$(stat -c %a "$log")" = 600 ] || fail "the log's mode is $(stat -c %a "$log")"
    sed 's/^/log: /' "$log"
    for line in '^[0-9TZ:.-]* tarnwick_setup [^ ]* on ' \
        " run: quiet, proxy 127.0.0.1:$proxy_port with the credentials of TZL_PROXY_USER\$" \
        ' signature verified: publisher Zolvane E2E Publisher$' \
        ' the setup file ended with exit code 23$' ' exit code 23$' \
        " route: .*127.0.0.1:$proxy_port" " sign-on: Basic" \
        " request: GET http://127.0.0.1:$site_port/files/tarnwick.exe" \
        ' reply: HTTP/1.[01] 200 .*Content-Length 6' ' end: complete with '; do
        grep -q "$line" "$log" || fail "the log has no line like '$line'"
    done
    # Every line begins with its time.
    ! grep -qv '^[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]T[0-9:.]*Z ' "$log" || fail "a line without its time"
    secret_base64=$(printf 'zolvane:pr0xy-pass' | base64)
    for secret in pr0xy-pass "$secret_base64" "$token" Authorization; do
        ! grep -qiF -- "$secret" "$log" || fail "the log holds '$secret'"
    done
    # A link at the log's name is not followed, and its target stays as it
    # was.
    printf 'theirs\n' >"$work/logs/target"
    ln -s "$work/logs/target" "$work/logs/link.log"
    code=$(run_headless --quiet --log "$work/logs/link.log")
    expect_code "$code" 87
    grep -q "link.log" "$work/stderr" || fail "the message does not name the log: $(cat "$work/stderr")"
    [ "$(cat "$work/logs/target")" = theirs ] || fail "the link's target changed"
    [ "$(started_count)" = 1 ] || fail "the refused run went on"
    ;;
interrupt)
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${program_env[@]}" \
        "$program" --quiet >"$work/stdout" 2>"$work/stderr" &
    app=$!
    pids+=("$app")
    for _ in $(seq 300); do
        compgen -G "$work/tmp/tarnwick-run-*/tarnwick.exe*" >/dev/null && break
        sleep 0.1
    done
    compgen -G "$work/tmp/tarnwick-run-*/tarnwick.exe*" >/dev/null || fail "no download began"
    sleep 1
    kill -INT "$app"
    code=0
    for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "the program did not end within 20 s of Ctrl+C"
    wait "$app" || code=$?
    expect_code "$code" 6
    [ ! -e "$work/started.log" ] || fail "an interrupted run started $(cat "$work/started.log")"
    ;;
nospace)
    # A file system smaller than the file: as root in a mount namespace of
    # the road's own, else in a user namespace where that is allowed.
    small="$work/small"
    mkdir "$small"
    if [ "$(id -u)" -eq 0 ]; then
        namespace=(unshare -m --propagation private)
    else
        namespace=(unshare -rm --propagation private)
    fi
    "${namespace[@]}" sh -c "mount -t tmpfs -o size=4m tmpfs '$small'" 2>/dev/null || {
        echo "SKIP: no tmpfs can be mounted here ($(id -un), ${namespace[*]})"
        exit 77
    }
    # The program's descriptor of standard error is the file's; the check
    # of what is left runs in the same namespace, where the mount is seen.
    status=0
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${program_env[@]}" \
        "${namespace[@]}" sh -c '
            mount -t tmpfs -o size=4m tmpfs "$1" || exit 99
            code=0
            timeout 60 "$2" --layout "$1" 2>"$3" || code=$?
            ls -A "$1" >"$4"
            exit "$code"' sh "$small" "$program" "$work/stderr" "$work/left" || status=$?
    [ "$status" != 99 ] || fail "the tmpfs could not be mounted the second time"
    expect_code "$status" 5
    free_part="[0-9.,]* [KMG]*B"
    grep -q "^There is not enough free space on $small: [0-9.,]* [KMG]*B needed, $free_part free\.\$" \
        "$work/stderr" || fail "the message: $(cat "$work/stderr")"
    [ ! -s "$work/left" ] || fail "written on the full file system: $(cat "$work/left")"
    ;;
esac

if ! $windowed; then
    echo "PASS: $scenario"
    exit 0
fi

# --- The window's runs ----------------------------------------------------------
start_display "$work"
session_bus "$work"

start_window() { # ARGUMENTS...
    env "${program_env[@]}" "$program" "$@" 2>"$work/stderr" &
    app=$!
    pids+=("$app")
    win=$(find_window '( - Zolvane| Completed)$' 30)
    [ -n "$win" ] || fail "the window did not appear"
    # Without a window manager nobody gives the window the focus: we do.
    xdotool windowfocus --sync "$win"
}
# Waits for the program to end by itself; its exit code goes to code.
ended_within() { # SECONDS
    code=0
    for _ in $(seq $(($1 * 10))); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app" 2>/dev/null && fail "the program did not end within $1 s"
    wait "$app" || code=$?
}
shot() { sleep 0.3; import -window root "$artefacts/$1.png"; echo "screenshot: $artefacts/$1.png"; }

case $scenario in
passive)
    start_window --passive
    # Nobody presses anything: the run goes to the Progress page by itself.
    wait_progress 30
    shot passive-progress
    ended_within 60
    expect_code "$code" 0
    [ "$(started_count)" = 1 ] || fail "started $(started_count) times"
    IFS='|' read -r _ file <"$work/started.log"
    cmp -s "$file" "$work/signed.exe" || fail "the file started is not the site's"
    [ -z "$(xdotool search --onlyvisible --name Zolvane 2>/dev/null || true)" ] ||
        fail "a window is still there"
    ;;
passivecancel)
    start_window --passive
    wait_progress 30
    sleep 1
    xdotool windowfocus --sync "$win"
    keys Return # Cancel has the focus while the file comes
    ended_within 20
    expect_code "$code" 6
    [ ! -e "$work/started.log" ] || fail "a cancelled run started $(cat "$work/started.log")"
    ;;
second)
    start_window
    first=$app first_win=$win
    wait_caption "Welcome to Setup - Zolvane" 30
    # A passive run is never held back by the session's window: its window
    # comes, on top of the first (the windows of the X server without a
    # window manager, bottom to top).
    zolvane_windows() { xdotool search --onlyvisible --name ' - Zolvane$| Completed$' 2>/dev/null || true; }
    env "${program_env[@]}" "$program" --passive 2>"$work/stderr-passive" &
    app=$!
    pids+=("$app")
    for _ in $(seq 300); do [ "$(zolvane_windows | wc -l)" = 2 ] && break; sleep 0.1; done
    [ "$(zolvane_windows | wc -l)" = 2 ] || fail "the passive run showed no window of its own"
    [ "$(zolvane_windows | tail -n 1)" != "$first_win" ] || fail "the passive window is not on top"
    # A plain start while they are there ends at once, and the first
    # window comes to the top.
    began=$(date +%s%N)
    status=0
    env "${program_env[@]}" timeout 20 "$program" 2>"$work/stderr-second" || status=$?
    took=$((($(date +%s%N) - began) / 1000000))
    echo "the second start ended after $took ms with $status"
    expect_code "$status" 0
    kill -0 "$first" 2>/dev/null || fail "the first window ended"
    for _ in $(seq 50); do [ "$(zolvane_windows | tail -n 1)" = "$first_win" ] && break; sleep 0.1; done
    [ "$(zolvane_windows | tail -n 1)" = "$first_win" ] || fail "the first window did not come to the top"
    [ "$(zolvane_windows | wc -l)" = 2 ] || fail "$(zolvane_windows | wc -l) windows"
    shot second
    # The passive run goes on to its end under the first window.
    ended_within 60
    expect_code "$code" 0
    [ "$(started_count)" = 1 ] || fail "the passive run started $(started_count) files"
    [ "$(zolvane_windows)" = "$first_win" ] || fail "windows left: $(zolvane_windows | tr '\n' ' ')"
    win=$first_win
    xdotool windowfocus --sync "$win"
    close_by_menu "$first"
    ;;
esac
echo "PASS: $scenario"
