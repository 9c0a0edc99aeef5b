#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One road through the program, as a user takes it, in a real X server
# against real peers: lighttpd as the site, tinyproxy with Basic
# authentication, a faulty server of our own, a relay of our own that breaks
# the site's connection. The setup file is a PE image signed with a
# throwaway CA made here; its key never leaves the work folder. A screenshot
# of the page the road ends on is kept in the artefacts folder.
#
# Usage: download_under_x.sh SCENARIO PROGRAM PEER PE_TOOL ARTEFACTS_DIR [RELAY [NTLM_HELPER]]
#   SCENARIO: run save proxy envproxy ntlmproxy tampered cancel stall reset notfound
#   saveover stallcancel resume splice othersite
#   (envproxy: through the proxy http_proxy names, with the credentials it
#   names, the Proxy page untouched; ntlmproxy: through squid, signing on
#   with NTLM and the Proxy page's user name and password; saveover: Save over a file that is there, and the connection breaks
#   halfway on every attempt: the file stays as it was; resume: the relay
#   breaks the site's connection twice in the middle of the file, and the
#   program asks for the rest each time; splice: Save over a file that is
#   there, from a site whose first reply has a length but no validator and
#   breaks off after a third, and which answers a range with the bytes of
#   another version: the user's file ends as it was or as one whole
#   version, never spliced from two, and no request asks for a range;
#   othersite: the day's mirror file names a host that answers 503 to every
#   attempt, the other one the site itself, which serves the file)
set -euo pipefail
scenario=$1 program=$2 peer=$3 pe_tool=$4 artefacts=$5 relay=${6:-} ntlm_helper=${7:-}
mkdir -p "$artefacts"

needs=(Xvfb xdotool import lighttpd openssl osslsigncode)
case $scenario in
proxy | envproxy) needs+=(tinyproxy) ;;
ntlmproxy) needs+=(squid) ;;
esac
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
    import -window root "$artefacts/$scenario-failed.png" 2>/dev/null || true
    [ -f "$work/lighttpd.err" ] && sed 's/^/lighttpd: /' "$work/lighttpd.err" | tail -5
    exit 1
}

# Waits until the server with this pid answers on its port; a server that
# exited instead (its port taken meanwhile) is a failure.
wait_listening() {
    local pid=$1 port=$2
    for _ in $(seq 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && return 0
        kill -0 "$pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}

# --- The signed setup file -------------------------------------------------
# shellcheck source-path=SCRIPTDIR source=../../tools/pki.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tools/pki.sh"
source "$(dirname "${BASH_SOURCE[0]}")/x_driver.sh"
source "$(dirname "${BASH_SOURCE[0]}")/splice_checks.sh"
pki="$work/pki"
pki_init "$pki" "$(date -u +%Y%m%d%H%M%SZ)" "$(date -u -d '+3650 days' +%Y%m%d%H%M%SZ)"
pki_root ca "/O=Zolvane E2E/CN=Zolvane E2E Root"
pki_code_signing --critical-eku leaf "/O=Zolvane E2E/CN=Zolvane E2E Publisher" ca
"$pe_tool" make pe32 "$work/unsigned.exe" $((6 * 1024 * 1024)) >/dev/null
osslsigncode sign -certs "$pki/leaf.pem" -key "$pki/leaf.key" -n "Zolvane Setup" -h sha256 \
    -in "$work/unsigned.exe" -out "$work/signed.exe" >/dev/null
if [ "$scenario" = splice ]; then
    # The next version of the setup file: one byte of the code changed,
    # signed again. It has the same length, and differs from the first
    # before the cut (the byte) and after it (the signature), so that a
    # file spliced from the two is neither.
    cp "$work/unsigned.exe" "$work/unsigned-v2.exe"
    "$pe_tool" flip "$work/unsigned-v2.exe" 5000 >/dev/null
    osslsigncode sign -certs "$pki/leaf.pem" -key "$pki/leaf.key" -n "Zolvane Setup" -h sha256 \
        -in "$work/unsigned-v2.exe" -out "$work/v2.exe" >/dev/null
    splice_versions "$work/signed.exe" "$work/v2.exe"
fi
rm -f "$pki/ca.key" "$pki/leaf.key"

# --- The site --------------------------------------------------------------
site_port=$(free_port)
site="$work/site"
mkdir -p "$site/updates" "$site/core/counter" "$site/files"
cp "$work/signed.exe" "$site/files/tarnwick.exe"
if [ "$scenario" = tampered ]; then
    # One byte of the code changed after signing.
    printf '\xcc' | dd of="$site/files/tarnwick.exe" bs=1 seek=5000 conv=notrunc status=none
fi
address="http://127.0.0.1:$site_port/files/tarnwick.exe"
# On the run road the address carries a query, which the site ignores: the
# file is named by the path alone.
[ "$scenario" = run ] && address="$address?v=2&src=stub"
peer_mode=$scenario
[ "$scenario" = saveover ] && peer_mode=reset
[ "$scenario" = stallcancel ] && peer_mode=stall
[ "$scenario" = othersite ] && peer_mode=busy
case "$scenario" in
stall | reset | notfound | saveover | stallcancel | splice | othersite)
    if [ "$scenario" = splice ]; then
        "$peer" splice "$work/peer.port" "$work/peer.log" "$work/signed.exe" "$work/v2.exe" &
    else
        "$peer" "$peer_mode" "$work/peer.port" "$work/peer.log" &
    fi
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/peer.port" ] && break; sleep 0.1; done
    address="http://127.0.0.1:$(cat "$work/peer.port")/files/tarnwick.exe"
    ;;
esac
printf '%s' "$address" >"$site/updates/zlv_mirror1.txt"
printf '%s' "$address" >"$site/updates/zlv_mirror2.txt"
printf 'counted' >"$site/core/counter/zlv_counter.php"
if [ "$scenario" = othersite ]; then
    # The program takes the day's mirror file (the first on odd weekdays);
    # the other one names the site itself.
    day=1 other=2
    [ $(($(date +%u) % 2)) = 0 ] && day=2 other=1
    printf '%s' "http://127.0.0.1:$site_port/files/tarnwick.exe" >"$site/updates/zlv_mirror$other.txt"
fi
rate=""
[ "$scenario" = cancel ] && rate="connection.kbytes-per-second = 400"
[ "$scenario" = othersite ] && rate='accesslog.format := "%r %s %b range=%{Range}i at=%{msec}t"'

cat >"$work/lighttpd.conf" <<EOF
server.document-root = "$site"
server.bind = "127.0.0.1"
server.port = $site_port
server.errorlog = "$work/lighttpd.err"
server.modules += ( "mod_accesslog" )
accesslog.filename = "$work/access.log"
accesslog.format = "%r %s %b range=%{Range}i"
mimetype.assign = ( ".txt" => "text/plain", ".php" => "text/plain", ".exe" => "application/octet-stream" )
$rate
EOF
lighttpd -D -f "$work/lighttpd.conf" &
site_pid=$!
pids+=("$site_pid")
wait_listening $site_pid "$site_port" || fail "the site did not start on port $site_port"

if [ "$scenario" = resume ]; then
    # The file comes through the relay, which resets the first two
    # connections after 2 MB of the 6 MB towards the program.
    [ -x "$relay" ] || fail "no relay given"
    "$relay" "$site_port" $((2 * 1024 * 1024)) 2 "$work/relay.port" &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$work/relay.port" ] && break; sleep 0.1; done
    [ -s "$work/relay.port" ] || fail "the relay did not start"
    address="http://127.0.0.1:$(cat "$work/relay.port")/files/tarnwick.exe"
    printf '%s' "$address" >"$site/updates/zlv_mirror1.txt"
    printf '%s' "$address" >"$site/updates/zlv_mirror2.txt"
fi

if [ "$scenario" = proxy ] || [ "$scenario" = envproxy ]; then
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

if [ "$scenario" = ntlmproxy ]; then
    # squid asks for NTLM alone; its helper takes any well-formed exchange
    # and names the user in the access log. Run as root, squid writes its
    # logs as its own user.
    [ -x "$ntlm_helper" ] || fail "no NTLM helper given"
    [ -r /etc/gss/mech.d/mech.ntlmssp.conf ] || { echo "SKIP: gss-ntlmssp is not installed"; exit 77; }
    proxy_port=$(free_port)
    mkdir -p "$work/squid"
    chmod 711 "$work"
    chmod 777 "$work/squid"
    cat >"$work/squid/squid.conf" <<EOF
http_port 127.0.0.1:$proxy_port
pid_filename $work/squid/squid.pid
cache_log $work/squid/cache.log
access_log stdio:$work/squid/access.log
cache deny all
cache_mem 8 MB
coredump_dir $work/squid
netdb_filename none
shutdown_lifetime 0 seconds
auth_param ntlm program $ntlm_helper
auth_param ntlm children 2
acl signedOn proxy_auth REQUIRED
http_access allow localhost signedOn
http_access deny all
EOF
    squid -N -f "$work/squid/squid.conf" >"$work/squid/output.log" 2>&1 &
    pids+=($!)
    wait_listening $! "$proxy_port" || fail "squid did not start on port $proxy_port"
fi

# --- The desktop -------------------------------------------------------------
start_display "$work"
session_bus "$work"

# The desktop's opener, recording what it is asked to start or show.
mkdir -p "$work/bin" "$work/tmp"
if [ "$scenario" = run ]; then
    # What another account may have put at the file's name in a shared
    # temporary folder stops no Run, and the Run leaves it alone.
    mkdir "$work/tmp/tarnwick.exe"
    printf theirs >"$work/tmp/tarnwick.exe.part"
    # Another account's, where the road may give it one (as root).
    if [ "$(id -u)" -eq 0 ] && id nobody >/dev/null 2>&1; then
        chown nobody "$work/tmp/tarnwick.exe" "$work/tmp/tarnwick.exe.part"
    fi
fi
cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s|%s\n' "\$PWD" "\$*" >>"$work/started.log"
EOF
chmod +x "$work/bin/xdg-open"

# A home of its own, so that the road can see what the program leaves there,
# and a session of its own, where no window of another road holds the one
# wizard window.
mkdir -p "$work/home"
mkdir -m 700 "$work/runtime"
# No proxy from the machine's environment; the envproxy road names its own
# there, credentials included, and leaves the Proxy page alone.
proxy_variables=(http_proxy= https_proxy= HTTPS_PROXY= all_proxy= ALL_PROXY= no_proxy= NO_PROXY=)
[ "$scenario" = envproxy ] &&
    proxy_variables[0]="http_proxy=http://zolvane:pr0xy-pass@127.0.0.1:$proxy_port"
# The waits between attempts (1, 2, 4, 8 s) pass ten times faster: what
# they show is tested on the wizard's own clock; here it is the attempts.
TZL_E2E_SITE="127.0.0.1:$site_port" TZL_E2E_ANCHORS="$pki/ca.pem" TZL_E2E_TIMEOUT_MS=3000 \
    TZL_E2E_FAST_WAITS=10 \
    PATH="$work/bin:$PATH" TMPDIR="$work/tmp" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
    XDG_CONFIG_HOME= XDG_CACHE_HOME= XDG_DATA_HOME= XDG_STATE_HOME= \
    env "${proxy_variables[@]}" "$program" &
app=$!
pids+=($app)

win=$(find_window 'Zolvane' 30)
[ -n "$win" ] || fail "the window did not appear"
# Without a window manager nobody gives the window the focus: we do.
xdotool windowfocus --sync "$win"

shot() { sleep 0.5; import -window root "$artefacts/$scenario.png"; echo "screenshot: $artefacts/$scenario.png"; }

wait_caption "Welcome to Setup - Zolvane" 30

if [ "$scenario" = proxy ] || [ "$scenario" = ntlmproxy ]; then
    keys alt+p
    sleep 0.3
    keys c
    wait_caption "Proxy Settings - Zolvane" 5
    keys space Tab
    xdotool type --delay 20 "127.0.0.1"
    keys Tab
    xdotool type --delay 20 "$proxy_port"
    keys Tab space Tab
    xdotool type --delay 20 "zolvane"
    keys Tab
    xdotool type --delay 20 "pr0xy-pass"
    keys alt+c
    wait_caption "Welcome to Setup - Zolvane" 5
fi

keys alt+c
wait_caption "File Download - Zolvane" 15

# The one folder a Run made in the temporary folder, once it is there.
run_folder_within() {
    local until=$((SECONDS + $1)) folders
    while :; do
        folders=("$work"/tmp/tarnwick-run-*)
        [ -d "${folders[0]}" ] && break
        [ $SECONDS -ge $until ] && return 1
        sleep 0.1
    done
    [ "${#folders[@]}" = 1 ] || return 1
    echo "${folders[0]}"
}

if [ "$scenario" = save ] || [ "$scenario" = saveover ] || [ "$scenario" = splice ]; then
    target="$work/saved/tarnwick-setup.exe"
    mkdir -p "$work/saved"
    if [ "$scenario" != save ]; then
        # The user's own file, which a failed download must leave as it is.
        head -c 300000 /dev/urandom >"$target"
        cp "$target" "$work/before.exe"
    fi
    keys Return # Save has the focus
    dialog=$(find_window '^Save as$' 10)
    [ -n "$dialog" ] || fail "the save dialog did not appear"
    xdotool windowfocus --sync "$dialog"
    sleep 0.3
    keys ctrl+a
    xdotool type --delay 10 "$target"
    keys Return
    if [ "$scenario" != save ]; then
        # The dialog asks before it replaces a file.
        sleep 0.5
        keys alt+y
    fi
    xdotool windowfocus --sync "$win"
else
    keys Tab Return # from Save on to Run
    # A Run downloads into a new folder of its own in the temporary folder,
    # the user's alone.
    run_folder=$(run_folder_within 15) ||
        fail "not one run folder in the temporary folder: $(ls -A "$work/tmp" | tr '\n' ' ')"
    [ "$(stat -c %a "$run_folder")" = 700 ] ||
        fail "the run folder's mode is $(stat -c %a "$run_folder")"
    target="$run_folder/tarnwick.exe"
fi

case "$scenario" in
run | save | proxy | envproxy | ntlmproxy | resume)
    wait_caption "Download complete" 60
    cmp -s "$target" "$work/signed.exe" || fail "the file did not arrive intact"
    if [ "$scenario" = proxy ] || [ "$scenario" = envproxy ]; then
        # The discovery and the file went through the proxy.
        for asked in /updates/zlv_mirror /files/tarnwick.exe; do
            grep -q "GET http://127.0.0.1:$site_port$asked" "$work/tinyproxy.log" ||
                fail "the proxy was not asked for $asked: $(grep -c . "$work/tinyproxy.log") lines in its log"
        done
    fi
    if [ "$scenario" = ntlmproxy ]; then
        # Both went through squid, signed on as the page's user.
        for asked in /updates/zlv_mirror /files/tarnwick.exe; do
            grep -q "TCP_MISS/200 .* GET http://127.0.0.1:$site_port$asked[^ ]* [^ ]*zolvane " \
                "$work/squid/access.log" ||
                fail "squid did not pass $asked signed on: $(tr '\n' ';' <"$work/squid/access.log")"
        done
        ! grep -q "pr0xy-pass" "$work/squid/access.log" "$work/squid/cache.log" ||
            fail "the password reached squid's logs"
    fi
    if [ "$scenario" = save ]; then
        [ ! -e "$work/started.log" ] || fail "Save started something"
        keys alt+o
        until=$((SECONDS + 20))
        until grep -q "|$work/saved\$" "$work/started.log" 2>/dev/null ||
            [ $SECONDS -ge $until ]; do sleep 0.2; done
        grep -q "|$work/saved\$" "$work/started.log" ||
            fail "Open Folder asked for '$(cat "$work/started.log" 2>/dev/null)'"
        keys alt+r
        sleep 1
    fi
    # The caption says "Download complete" when the body ends; the check of
    # the signature and the start come after it.
    until=$((SECONDS + 20))
    until grep -qx "$(dirname "$target")|$target" "$work/started.log" 2>/dev/null ||
        [ $SECONDS -ge $until ]; do sleep 0.2; done
    grep -qx "$(dirname "$target")|$target" "$work/started.log" ||
        fail "the file was not started from its folder: '$(cat "$work/started.log" 2>/dev/null)'"
    [ -z "$(find "$target" -perm /022)" ] || fail "others may write the started file"
    if [ "$scenario" = ntlmproxy ] || [ "$scenario" = run ]; then
        sleep 1
        [ "$(wc -l <"$work/started.log")" = 1 ] || fail "started $(wc -l <"$work/started.log") times"
    fi
    if [ "$scenario" = run ]; then
        # The site was asked with the query; the site writes its log out
        # when it stops.
        kill "$site_pid"
        wait "$site_pid" 2>/dev/null || true
        grep -q '^GET /files/tarnwick.exe?v=2&src=stub HTTP/1.1 200 ' "$work/access.log" ||
            fail "the site's log: $(grep tarnwick "$work/access.log" | tr '\n' ';')"
        [ -d "$work/tmp/tarnwick.exe" ] && [ "$(cat "$work/tmp/tarnwick.exe.part")" = theirs ] ||
            fail "the Run touched what stood at the file's name in the temporary folder"
    fi
    if [ "$scenario" = resume ]; then
        # Verified (a file that fails is not started) and started once; the
        # site was asked for the file three times, twice for the rest of it.
        [ "$(wc -l <"$work/started.log")" = 1 ] || fail "started $(wc -l <"$work/started.log") times"
        # The site writes its log out when it stops.
        kill "$site_pid"
        wait "$site_pid" 2>/dev/null || true
        file_requests=$(grep -c '^GET /files/tarnwick.exe ' "$work/access.log" || true)
        range_requests=$(grep -c '^GET /files/tarnwick.exe .* 206 [0-9]* range=bytes=[0-9]*-$' \
            "$work/access.log" || true)
        [ "$file_requests" = 3 ] && [ "$range_requests" = 2 ] ||
            fail "the site's log: $(grep tarnwick "$work/access.log" | tr '\n' ';')"
        grep tarnwick "$work/access.log" | sed 's/^/site: /'
    fi
    shot
    ;;
tampered)
    box=$(wait_box 60)
    shot
    [ ! -e "$work/started.log" ] || fail "a tampered file was started"
    xdotool windowfocus --sync "$box"
    keys Return
    ;;
cancel)
    until caption | grep -q '% of tarnwick.exe Completed'; do sleep 0.1; done
    sleep 1
    keys Return # Cancel has the focus while Run Setup and Open Folder are disabled
    wait_caption "Download cancelled" 15
    shot
    # What arrived is kept beside the target, which was never made.
    [ ! -e "$target" ] || fail "a cancelled download took the target's name"
    size=$(stat -c %s "$target.part")
    full=$(stat -c %s "$work/signed.exe")
    [ "$size" -gt 0 ] && [ "$size" -lt "$full" ] || fail "kept $size of $full bytes"
    cmp -s -n "$size" "$target.part" "$work/signed.exe" || fail "the part kept is not the file's start"
    [ ! -e "$work/started.log" ] || fail "a cancelled download was started"
    ;;
stallcancel)
    # The server has gone silent after 64 KB; Cancel in the middle of the
    # silence ends the download at once, long before the read deadline.
    wait_progress 30
    sleep 1
    cancel_within 1000
    shot
    [ "$(stat -c %s "$target.part")" = 65536 ] || fail "kept $(stat -c %s "$target.part") bytes"
    [ ! -e "$work/started.log" ] || fail "a cancelled download was started"
    ;;
stall | reset | notfound | saveover)
    # A broken connection is tried four times more, after waits of 1, 2, 4
    # and 8 seconds (here a tenth of that; a stall each time after the read
    # deadline of 3 s); a 404 is final at once.
    box=$(wait_box 90)
    # Under the error box the page already says that the download failed.
    [ "$(caption)" = "Download failed" ] || fail "caption '$(caption)' under the error box"
    shot
    [ ! -e "$work/started.log" ] || fail "a failed download was started"
    if [ "$scenario" = saveover ]; then
        cmp -s "$target" "$work/before.exe" || fail "the user's file changed"
    else
        [ ! -e "$target" ] || fail "a failed download took the target's name"
    fi
    if [ "$scenario" = notfound ]; then
        [ ! -e "$target.part" ] || fail "the 404 body went into a file"
    else
        # The faulty server sends 64 KB of 'z' before it stalls or resets;
        # each attempt after the first asked for the rest, got the whole file
        # again, and started over.
        [ "$(stat -c %s "$target.part")" = 65536 ] || fail "kept $(stat -c %s "$target.part") bytes"
        [ -z "$(tr -d z <"$target.part")" ] || fail "the part kept is not what arrived"
    fi
    attempts=$(grep -c '^GET /files/tarnwick.exe ' "$work/peer.log" || true)
    ranges=$(grep -c '^Range: bytes=65536-' "$work/peer.log" || true)
    if [ "$scenario" = notfound ]; then
        [ "$attempts" = 1 ] || fail "a 404 was asked for $attempts times"
    else
        [ "$attempts" = 5 ] && [ "$ranges" = 4 ] ||
            fail "$attempts attempts, $ranges of them for the rest"
    fi
    xdotool windowfocus --sync "$box"
    keys Return
    ;;
othersite)
    # The five attempts at the day's host are answered 503 at once; then the
    # other mirror file names the site, which serves the whole file.
    wait_caption "Download complete" 60
    cmp -s "$target" "$work/signed.exe" || fail "the file did not arrive intact"
    until=$((SECONDS + 20))
    until grep -qx "$(dirname "$target")|$target" "$work/started.log" 2>/dev/null ||
        [ $SECONDS -ge $until ]; do sleep 0.2; done
    sleep 1
    [ "$(grep -cx "$(dirname "$target")|$target" "$work/started.log" 2>/dev/null)" = 1 ] ||
        fail "started: '$(cat "$work/started.log" 2>/dev/null)'"
    shot
    # The site writes its log out when it stops.
    kill "$site_pid"
    wait "$site_pid" 2>/dev/null || true
    sed 's/^/site: /' "$work/access.log"
    attempts=$(grep -c '^GET /files/tarnwick.exe ' "$work/peer.log" || true)
    [ "$attempts" = 5 ] || fail "the day's host was asked $attempts times"
    for asked in "/updates/zlv_mirror$day.txt" "/updates/zlv_mirror$other.txt" \
        /core/counter/zlv_counter.php "/files/tarnwick.exe"; do
        [ "$(grep -c "^GET $asked HTTP/1.1 200 " "$work/access.log")" = 1 ] ||
            fail "the site was not asked once for $asked"
    done
    ! grep -q '^GET /files/tarnwick.exe .*range=bytes' "$work/access.log" ||
        fail "the other site was asked for a range"
    # From the last 503 to the request of the other site.
    failed=$(tail -n 1 "$work/peer.log.times" | cut -d' ' -f1)
    began=$(sed -n 's|^GET /files/tarnwick.exe .* at=\([0-9]*\)$|\1|p' "$work/access.log")
    echo "othersite: $((began - failed)) ms from the last failure at the day's host to the request at the other site"
    ;;
splice)
    # The download ends complete, or failed with the error box; the attempt
    # after the cut comes after a second (a tenth of that here).
    splice_wait_end 60
    shot
    splice_checks "$splice_outcome" "$(caption)" "$target" "$work/before.exe" "$work/signed.exe" \
        "$work/v2.exe" "$work/peer.log"
    if [ -e "$work/started.log" ]; then
        splice_flaw "Save started something: $(cat "$work/started.log")"
    fi
    [ "$splice_failures" = 0 ] || fail "$splice_failures of the road's checks failed (above)"
    if [ -n "$splice_box" ]; then
        xdotool windowfocus --sync "$splice_box"
        keys Return
    fi
    ;;
esac

# File > Close ends the program with exit code 0.
xdotool windowfocus --sync "$win"
close_by_menu "$app"

# Nothing is kept between runs: the home holds no file the program made,
# the font caches of the system's font library aside. (Qt's own file dialog
# would have kept its last folder and history in ~/.config/QtProject.conf.)
left=$(find "$work/home" -type f ! -path "$work/home/.cache/fontconfig/*" | sed "s|^$work/home/||")
[ -z "$left" ] || fail "the program left files in its home: $left"
echo "PASS: $scenario"
