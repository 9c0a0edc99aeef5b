#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# One road of the real Windows program under wine in a real X server
# (Xvfb), driven with xdotool as a user would:
#
#   download_under_wine.sh ROAD PROGRAM.exe FIXTURE.exe PEER.exe SIGNING_DIR TRUST_ROOTS.exe PREFIX ARTEFACTS
#
#   run       the signed setup file is downloaded, verified by the system,
#             and started once from its folder
#   unicodetemp  the same with the user's temporary folder named in Polish
#             and Japanese letters (TEMP and TMP in HKCU\Environment), which
#             no one code page holds: the file arrives there, is verified
#             and starts from there
#   save      the file is saved through the system's save dialog under a
#             name typed there; it arrives intact and nothing starts until
#             Run Setup, which starts it from that folder
#   tampered  a byte of the served file is changed: the program refuses it
#             and starts nothing
#   cancel    Cancel during a slow download: the page says it was
#             cancelled, the target is never made, the part that came is
#             kept beside it (NAME.part) and nothing starts
#   stall     the site stops sending halfway: after the program's own read
#             deadline (60 seconds) and a wait of about a second it asks for
#             the rest (Range), which comes; the file arrives intact and is
#             started once
#   saveover  Save over a file the user has (the save dialog asks before it
#             replaces it: Yes), and the site resets the connection halfway,
#             at each of the program's five attempts: the error box over a
#             page that says it failed, the user's file byte for byte as it
#             was, what came in NAME.part, nothing started
#   stallcancel  the site stops sending halfway and Cancel, pressed in the
#             silence, ends the download as cancelled within a second
#   splice    Save over a file the user has, from a site (PEER.exe is then
#             e2e_peer in its splice mode) whose first reply names a length
#             but no validator and breaks off after a third, and which
#             answers a request for a range with the right numbers but the
#             bytes of another version: the user's file ends as it was or as
#             one whole version, never spliced from two, "Download complete"
#             only over a whole one, and no request asks for a range
#             (tests/e2e/splice_checks.sh, as on Linux)
#   closedownload  Alt+F4 during a slow download: the program ends by itself
#             with exit code 0 within ten seconds (wine takes about 2.3 s,
#             see close_and_time), the download ends as cancelled (what came kept in NAME.part), nothing starts
#   closewait  Alt+F4 in the wait before the second attempt (the site
#             resets the connection halfway): the same, and no second attempt
#   othersite  the day's mirror file names the mirror site, for which the
#             proxy answers 503 (Retry-After: 0) to each of the five
#             attempts; the other mirror file names the site, which serves
#             the file: it arrives intact, is verified and started once, the
#             counter was asked once, and the page names the other site
#   closediscovery  Alt+F4 while the program asks the site for the download
#             address after Continue (the site takes the request for the
#             mirror file and never answers): the program ends by itself
#             with exit code 0, nothing more is asked of the site (no
#             counter, no file), nothing is downloaded and nothing starts
#
# Every other road ends with File > Close, and the program with exit code 0.
#
# The program has the product's own sites compiled in, so the road reaches
# its site the way a user behind a proxy does: the Proxy page names a
# loopback peer (PEER.exe, under wine) that answers as the site. The setup file
# is FIXTURE.exe signed with the build's test CA (SIGNING_DIR), whose root
# is trusted in PREFIX, a wine prefix that draws on the display, as an
# administrator would trust a company's root. Each road runs in a copy of
# PREFIX of its own, with its own server and display, so roads can run
# side by side. Exit 77: a tool is missing.
set -euo pipefail
road=$1 program=$2 fixture=$3 peer=$4 signing=$5 trust_roots=$6 prefix=$7 artefacts=$8
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../e2e/x_driver.sh
source "$here/../e2e/x_driver.sh"
# shellcheck source=../e2e/splice_checks.sh
source "$here/../e2e/splice_checks.sh"
mkdir -p "$artefacts"

for tool in Xvfb xdotool import osslsigncode wine; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    # Every wine process of the road's prefix, and its server.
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
    import -window root "$artefacts/$road-failed.png" 2>/dev/null || true
    [ -f "$work/heads.log" ] && splice_requests "$work/heads.log" >"$work/requests.log"
    [ -f "$work/requests.log" ] && sed 's/^/proxy: /' "$work/requests.log"
    [ -s "$work/program.log" ] && tail -n 20 "$work/program.log" | sed 's/^/program: /'
    exit 1
}
# --- the site, behind the proxy ---------------------------------------------------
osslsigncode sign -certs "$signing/publisher-chain.pem" -key "$signing/publisher.key" \
    -n "Zolvane Setup" -h sha256 -in "$fixture" -out "$work/signed.exe" >/dev/null
cp "$work/signed.exe" "$work/served.exe"
if [ "$road" = splice ]; then
    # The next version of the setup file: one letter of the DOS stub's text
    # changed (nothing runs it), signed again. The same length; it differs
    # from the first before the cut (the letter) and after it (the
    # signature).
    cp "$fixture" "$work/unsigned-v2.exe"
    stub=$(grep -obUa 'This program cannot be run in DOS mode' "$fixture" | head -n 1 | cut -d: -f1)
    [ -n "$stub" ] || fail "the fixture has no DOS stub text"
    printf 't' | dd of="$work/unsigned-v2.exe" bs=1 seek="$stub" conv=notrunc status=none
    osslsigncode sign -certs "$signing/publisher-chain.pem" -key "$signing/publisher.key" \
        -n "Zolvane Setup" -h sha256 -in "$work/unsigned-v2.exe" -out "$work/v2.exe" >/dev/null
    splice_versions "$work/signed.exe" "$work/v2.exe"
fi
if [ "$road" = tampered ]; then
    # A byte inside the signed part of the image.
    printf '\xcc' | dd of="$work/served.exe" bs=1 seek=1200 conv=notrunc status=none
fi

# --- the display and the prefix ----------------------------------------------------
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"

"$here/../wine/prefix.sh" copy-display "$prefix" "$work/prefix" \
    "$trust_roots" "$signing/anchors.pem" || fail "the wine prefix could not be made"
prefix=$work/prefix
# shellcheck source=../wine/environment.sh
. "$here/../wine/environment.sh"
tzl_wine_environment "$prefix" display
# The marker of the fixture lands in the user's temporary folder of the
# prefix (C:\users\<user>\Temp).
temp_unix="$prefix/drive_c/users/$(id -un)/Temp"
temp_windows="C:\\users\\$(id -un)\\Temp"
if [ "$road" = unicodetemp ]; then
    # Wine reads the command lines and file names of this side in the
    # locale's character set: UTF-8 here, whatever the machine's locale.
    export LC_ALL=C.UTF-8
    # Wine builds a new process's TEMP and TMP from HKCU\Environment.
    letters=$(printf '%b' '\xc5\x81ukasz \xe6\x9d\xb1\xe4\xba\xac')
    temp_unix="$temp_unix/$letters"
    temp_windows="$temp_windows\\$letters"
    mkdir -p "$temp_unix"
    for variable in TEMP TMP; do
        wine reg add 'HKCU\Environment' /v "$variable" /t REG_EXPAND_SZ /d "$temp_windows" /f \
            >/dev/null || fail "the temporary folder could not be set"
    done
fi
rm -rf "$temp_unix/started.txt" "$temp_unix/tarnwick.exe" "$temp_unix/tarnwick.exe.part" \
    "$temp_unix"/tarnwick-run-*
if [ "$road" = run ] || [ "$road" = unicodetemp ]; then
    # What another account may have put at the file's name in a shared
    # temporary folder stops no Run, and the Run leaves it alone.
    mkdir -p "$temp_unix"
    mkdir "$temp_unix/tarnwick.exe"
    printf theirs >"$temp_unix/tarnwick.exe.part"
fi
# The program keeps nothing in the registry. The save road checks the user's
# software keys after the save dialog: the same keys as before, and a key of
# other programs' file dialogs (which a toolkit's dialog would have written
# to) as it was.
others_key='HKCU\Software\QtProject\OrganizationDefaults'
software_keys() { wine reg query 'HKCU\Software' 2>/dev/null | tr -d '\r' | grep -i '^HKEY' | sort; }
if [ "$road" = save ]; then
    wine reg delete 'HKCU\Software\QtProject' /f >/dev/null 2>&1 || true
    wine reg add "$others_key" /v lastVisited /d 'file:///C:/kept' /f >/dev/null ||
        fail "the other program's key could not be made"
    wine reg query "$others_key" 2>/dev/null | tr -d '\r' >"$work/others-before"
    software_keys >"$work/software-before"
fi

# The site and proxy peer runs in the same prefix; wine starts it with the
# shell's folder as its working folder, so the peer's absolute Unix paths
# name the same files (drive Z: is the root).
serving=whole
case "$road" in
cancel | closedownload) serving=slow ;;
stall | stallcancel) serving=stall ;;
saveover | closewait) serving=reset ;;
closediscovery) serving=silent ;;
othersite) serving=othersite ;;
esac
if [ "$road" = splice ]; then
    # It keeps the requests' heads; the road reads them as the other peer's
    # lines (splice_requests).
    wine "$peer" splice "$work/port" "$work/heads.log" "$work/signed.exe" "$work/v2.exe" \
        "http://www.zolvane.com/files/tarnwick.exe" >"$work/peer.log" 2>&1 &
else
    wine "$peer" "$work/served.exe" "http://www.zolvane.com/files/tarnwick.exe" "$work/port" \
        "$work/requests.log" "$serving" >"$work/peer.log" 2>&1 &
fi
pids+=($!)
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || fail "the site peer did not start: $(cat "$work/peer.log")"
port=$(tr -d '\r\n' <"$work/port")

started=$(date +%s%N)
wine "$program" >"$work/program.log" 2>&1 &
app=$!
pids+=("$app")

win=$(find_window 'Zolvane' 60)
[ -n "$win" ] || fail "the window did not appear"
echo "window shown $((($(date +%s%N) - started) / 1000000)) ms after the start"
xdotool windowfocus "$win" 2>/dev/null || true

# Wine passes keys on a little slower than an X client takes them.
key_delay=80
shot() { sleep 0.5; import -window root "$artefacts/$road-$1.png"; }

wait_caption "Welcome to Setup - Zolvane" 30
shot 1-welcome
keys alt+p
sleep 0.3
keys c
wait_caption "Proxy Settings - Zolvane" 5
keys space Tab
xdotool type --delay 20 "127.0.0.1"
keys Tab
xdotool type --delay 20 "$port"
shot 2-proxy
keys alt+c
wait_caption "Welcome to Setup - Zolvane" 5
keys alt+c # Continue: the program asks the site for the download address
user=$(id -un)
wait_started() {
    local until=$((SECONDS + 20))
    until [ -s "$temp_unix/started.txt" ] || [ $SECONDS -ge $until ]; do sleep 0.2; done
    [ -s "$temp_unix/started.txt" ] || fail "the setup file was not started"
    sleep 1 # a second start would have written by now
}
# Waits for the start, then checks it was one start as "FILE|FOLDER".
started_once() {
    wait_started
    local marker
    marker=$(tr -d '\r' <"$temp_unix/started.txt")
    [ "$marker" = "$1" ] || fail "started as '$marker', expected once as '$1'"
}
nothing_started() {
    sleep 1
    [ ! -e "$temp_unix/started.txt" ] || fail "$1 was started: $(cat "$temp_unix/started.txt")"
}
# The question the save dialog asks before it replaces a file: a new window
# beside DIALOG, within SECONDS; empty if none.
replace_question() { # DIALOG SECONDS
    local until=$((SECONDS + $2)) found=""
    while [ -z "$found" ] && [ $SECONDS -lt $until ]; do
        found=$(xdotool search --onlyvisible --name '^Save as$' 2>/dev/null | grep -vx "$1" | head -n 1 || true)
        [ -n "$found" ] || sleep 0.1
    done
    echo "$found"
}
dismiss_box() {
    xdotool windowfocus "$1" 2>/dev/null || true
    keys Return
    for _ in $(seq 50); do
        xdotool getwindowname "$1" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    fail "the error box stayed"
}

# The one folder a Run made in the temporary folder, once it is there.
run_folder_within() { # SECONDS
    local until=$((SECONDS + $1)) folders
    while :; do
        folders=("$temp_unix"/tarnwick-run-*)
        [ -d "${folders[0]}" ] && break
        [ $SECONDS -ge $until ] && return 1
        sleep 0.1
    done
    [ "${#folders[@]}" = 1 ] || return 1
    echo "${folders[0]}"
}

target=""
# The Choice page, where the road saves or runs the file; closediscovery
# closes the window before it, while the site is asked.
if [ "$road" != closediscovery ]; then
    wait_caption "File Download - Zolvane" 20
    shot 3-choice
    if [ "$road" = save ] || [ "$road" = saveover ] || [ "$road" = splice ]; then
        mkdir -p "$work/saved"
        target="$work/saved/tarnwick-setup.exe"
        saved_windows="Z:${work//\//\\}\\saved"
        if [ "$road" != save ]; then
            # The user's own file, which a download that fails must leave as it is.
            head -c 300000 /dev/urandom >"$target"
            cp "$target" "$work/before.exe"
        fi
        keys Return # Save has the focus
        dialog=$(find_window '^Save as$' 30)
        [ -n "$dialog" ] || fail "the save dialog did not appear"
        xdotool windowfocus "$dialog" 2>/dev/null || true
        # The name box has the focus and holds the offered name.
        sleep 0.5
        keys ctrl+a
        xdotool type --delay 40 "$saved_windows\\tarnwick-setup.exe"
        shot 4-save-dialog
        keys Return
        if [ "$road" != save ]; then
            # The dialog asks before it replaces the file: Yes.
            question=$(replace_question "$dialog" 10)
            [ -n "$question" ] ||
                fail "the save dialog did not ask before it replaced the file"
            shot 5-replace
            xdotool windowfocus "$question" 2>/dev/null || true
            keys alt+y
        fi
        xdotool windowfocus "$win" 2>/dev/null || true
    else
        keys Tab Return # from Save on to Run
        # A Run downloads into a new folder of its own in the temporary
        # folder, and the setup starts there.
        run_folder=$(run_folder_within 20) ||
            fail "not one run folder in the temporary folder: $(ls -A "$temp_unix" | tr '\n' ' ')"
        target="$run_folder/tarnwick.exe"
        run_windows="$temp_windows\\$(basename "$run_folder")"
    fi
fi

# A download that did not complete never takes the target's name (a file
# that was there stays as it was), and keeps what came beside it, in
# NAME.part: the first SIZE bytes of the file, or, without SIZE, some of them
# but not all.
kept_beside() { # [SIZE]
    [ -e "$target.part" ] || fail "nothing was kept beside the target"
    local size full
    size=$(stat -c %s "$target.part")
    full=$(stat -c %s "$work/signed.exe")
    if [ $# -gt 0 ]; then
        [ "$size" = "$1" ] || fail "kept $size bytes, $1 came"
    else
        [ "$size" -gt 0 ] && [ "$size" -lt "$full" ] || fail "kept $size of $full bytes"
    fi
    cmp -s -n "$size" "$target.part" "$work/signed.exe" || fail "the part kept is not the file's start"
    if [ "$road" = saveover ]; then
        cmp -s "$target" "$work/before.exe" || fail "the user's file changed"
    else
        [ ! -e "$target" ] || fail "a download that did not complete took the target's name"
    fi
}
# The user's close (Alt+F4, which wine's window procedure turns into the
# close box's command): the program must end by itself within ten seconds,
# with exit code 0. Says how long it took.
close_and_time() {
    local closed gone="" status=0
    closed=$(date +%s%N)
    keys alt+F4
    # Ten seconds by the clock: each look costs more than its sleep.
    while (($(date +%s%N) - closed < 10000000000)); do
        kill -0 "$app" 2>/dev/null || break
        [ -n "$gone" ] || xdotool getwindowname "$win" >/dev/null 2>&1 || gone=$(date +%s%N)
        sleep 0.01
    done
    kill -0 "$app" 2>/dev/null && fail "the program did not end after the close"
    # Under wine without a window manager both take about 2.3 s, as long as
    # a close when nothing runs: wine's X11 driver waits up to two seconds
    # for a window manager to withdraw the window it hides ("wait for
    # withdrawn state ... timed out"), which nobody does under Xvfb. Windows
    # has no such wait.
    echo "$road: from the close: window gone after $(((${gone:-$(date +%s%N)} - closed) / 1000000)) ms," \
        "process ended after $((($(date +%s%N) - closed) / 1000000)) ms"
    wait "$app" || status=$?
    [ "$status" -eq 0 ] || fail "exit code $status"
}
# The error box, over a page that already says that the download failed.
failed_under_box() { # SECONDS
    local box
    box=$(wait_box "$1")
    [ "$(caption)" = "Download failed" ] || fail "caption '$(caption)' under the error box"
    echo "$box"
}

case "$road" in
run | unicodetemp)
    wait_caption "Download complete" 60
    shot 4-complete
    cmp -s "$target" "$work/signed.exe" || fail "the file did not arrive intact"
    [ ! -e "$target.part" ] || fail "a complete download left its part file"
    started_once "$run_windows\\tarnwick.exe|$run_windows"
    [ -d "$temp_unix/tarnwick.exe" ] && [ "$(cat "$temp_unix/tarnwick.exe.part")" = theirs ] ||
        fail "the Run touched what stood at the file's name in the temporary folder"
    ;;
save)
    wait_caption "Download complete" 60
    shot 5-complete
    cmp -s "$target" "$work/signed.exe" ||
        fail "the file did not arrive intact in the folder typed: $(ls -l "$work/saved")"
    [ ! -e "$target.part" ] || fail "a complete download left its part file"
    [ ! -e "$temp_unix/tarnwick.exe" ] &&
        [ -z "$(find "$temp_unix" -maxdepth 1 -name 'tarnwick-run-*')" ] ||
        fail "Save downloaded into the temporary folder too"
    software_keys >"$work/software-after"
    diff "$work/software-before" "$work/software-after" ||
        fail "the registry's user software keys changed (above)"
    wine reg query "$others_key" 2>/dev/null | tr -d '\r' >"$work/others-after"
    cmp -s "$work/others-before" "$work/others-after" || fail "another program's key changed"
    nothing_started "a saved file"
    keys alt+r
    started_once "$saved_windows\\tarnwick-setup.exe|$saved_windows"
    ;;
tampered)
    box=$(wait_box 60)
    shot 4-refused
    nothing_started "a tampered file"
    dismiss_box "$box"
    ;;
cancel)
    wait_progress 30
    sleep 1
    shot 4-progress
    keys Return # Cancel has the focus while Run Setup and Open Folder are disabled
    wait_caption "Download cancelled" 15
    shot 5-cancelled
    kept_beside
    nothing_started "a cancelled download"
    ;;
stall)
    # The deadline runs from the last byte that came; the time line counts
    # down to the next attempt, which asks for the second half.
    wait_caption "Download complete" 100
    shot 4-complete
    cmp -s "$target" "$work/signed.exe" || fail "the file did not arrive intact"
    [ ! -e "$target.part" ] || fail "a complete download left its part file"
    started_once "$run_windows\\tarnwick.exe|$run_windows"
    half=$(($(stat -c %s "$work/signed.exe") / 2))
    # The peer writes its log with Windows' line ends.
    tr -d '\r' <"$work/requests.log" | grep -qx ".*tarnwick.exe HTTP/1.1 \[Range: bytes=$half-\]" ||
        fail "the program did not ask for the rest from byte $half"
    ;;
stallcancel)
    # The site has gone silent after half the file; Cancel in the middle of
    # the silence ends the download at once, long before the read deadline.
    wait_progress 30
    sleep 1
    cancel_within 1000
    shot 5-cancelled
    kept_beside $(($(stat -c %s "$work/signed.exe") / 2))
    nothing_started "a cancelled download"
    ;;
saveover)
    # Wine reads the reset as a reset or as an orderly close short of the
    # length; either is a failure, tried again four times (waits of about
    # 1, 2, 4 and 8 seconds) before the box.
    box=$(failed_under_box 60)
    [ "$(grep -c 'tarnwick.exe HTTP/1.1' "$work/requests.log")" = 5 ] ||
        fail "not five attempts at the file"
    shot 6-failed
    kept_beside $(($(stat -c %s "$work/signed.exe") / 2))
    nothing_started "a file that broke off halfway"
    dismiss_box "$box"
    ;;
closedownload)
    wait_progress 30
    sleep 0.5
    shot 4-progress
    close_and_time
    kept_beside
    nothing_started "a closed download"
    ;;
closewait)
    # The first attempt breaks off 0.3 s after half the file; the wait
    # before the second lasts about a second (wine takes a moment to pass
    # the key on).
    for _ in $(seq 200); do
        grep -q 'tarnwick.exe HTTP/1.1' "$work/requests.log" 2>/dev/null && break
        sleep 0.05
    done
    sleep 0.6
    close_and_time
    [ "$(grep -c 'tarnwick.exe HTTP/1.1' "$work/requests.log")" = 1 ] ||
        fail "the file was asked for again after the close"
    kept_beside $(($(stat -c %s "$work/signed.exe") / 2))
    nothing_started "a closed download"
    ;;
closediscovery)
    # The site has taken the request for the mirror file and says nothing;
    # the program waits on the Welcome page (its read deadline is a minute
    # away), taking no input but the close. The window goes and the process
    # ends as after the other closes, wine's wait for a window manager
    # included (close_and_time).
    for _ in $(seq 200); do
        grep -q 'zlv_mirror[12]\.txt HTTP/1.1' "$work/requests.log" 2>/dev/null && break
        sleep 0.05
    done
    grep -q 'zlv_mirror[12]\.txt HTTP/1.1' "$work/requests.log" ||
        fail "the site was not asked for the mirror file"
    sleep 0.5
    [ "$(caption)" = "Welcome to Setup - Zolvane" ] ||
        fail "caption '$(caption)' while the site is asked"
    shot 3-discovery
    close_and_time
    nothing_started "a close during discovery"
    [ -z "$(find "$temp_unix" -maxdepth 1 \( -name 'tarnwick-run-*' -o -name 'tarnwick.exe*' \))" ] ||
        fail "the file or a part of it was downloaded"
    # The peer logs what it took five times a second; the second that
    # nothing_started waits lets a late request show.
    [ "$(grep -c . "$work/requests.log")" = 1 ] || fail "the site was asked more after the close"
    ;;
othersite)
    wait_caption "Download complete" 60
    shot 4-complete
    cmp -s "$target" "$work/signed.exe" || fail "the file did not arrive intact"
    [ ! -e "$target.part" ] || fail "a complete download left its part file"
    started_once "$run_windows\\tarnwick.exe|$run_windows"
    tr -d '\r' <"$work/requests.log" >"$work/asked.log"
    sed 's/^/proxy: /' "$work/asked.log"
    count() { grep -c "$1" "$work/asked.log" || true; }
    [ "$(count '^GET http://mirror\.zolvane\.org:80/files/tarnwick\.exe ')" = 5 ] ||
        fail "not five attempts at the mirror site"
    [ "$(count 'zlv_mirror1\.txt ')" = 1 ] && [ "$(count 'zlv_mirror2\.txt ')" = 1 ] ||
        fail "not each mirror file once"
    [ "$(count 'zlv_counter\.php ')" = 1 ] || fail "the counter was not asked once"
    [ "$(count '^GET http://www\.zolvane\.com:80/files/tarnwick\.exe HTTP/1\.1$')" = 1 ] ||
        fail "the site was not asked once for the whole file"
    # From the last 503 to the request of the other site.
    tr -d '\r' <"$work/requests.log.times" >"$work/times.log"
    failed=$(grep ' GET http://mirror\.zolvane\.org:80/files/' "$work/times.log" | tail -n 1 | cut -d' ' -f1)
    began=$(grep ' GET http://www\.zolvane\.com:80/files/' "$work/times.log" | cut -d' ' -f1)
    echo "othersite: $((began - failed)) ms from the last failure at the day's host to the request at the other site"
    ;;
splice)
    # The download ends complete, or failed with the error box; the attempt
    # after the cut comes after about a second. Wine reads the cut (a
    # reset) as a reset or as an orderly close short of the length, where
    # Windows reports a reset; either is a failed attempt, tried again, so
    # the road asks the same of both.
    splice_wait_end 60
    shot 6-ended
    splice_checks "$splice_outcome" "$(caption)" "$target" "$work/before.exe" "$work/signed.exe" \
        "$work/v2.exe" "$work/heads.log"
    sleep 1 # a start would have written its marker by now
    if [ -e "$temp_unix/started.txt" ]; then
        splice_flaw "Save started something: $(cat "$temp_unix/started.txt")"
    fi
    [ "$splice_failures" = 0 ] || fail "$splice_failures of the road's checks failed (above)"
    [ -z "$splice_box" ] || dismiss_box "$splice_box"
    ;;
esac

# File > Close ends the program with exit code 0; the window stayed until
# then, whatever the road.
case "$road" in
closedownload | closewait | closediscovery) ;; # ended by the close
*)
    xdotool windowfocus "$win" 2>/dev/null || true
    close_by_menu "$app"
    ;;
esac

# Every request went through the proxy, in proxy form, for the product's
# own sites (the mirror site's on the othersite road alone).
sleep 0.5
[ "$road" = splice ] && splice_requests "$work/heads.log" >"$work/requests.log"
[ -s "$work/requests.log" ] || fail "the proxy saw no request"
own='^GET http://www\.zolvane\.com:80/'
[ "$road" = othersite ] && own='^GET http://\(www\.zolvane\.com\|mirror\.zolvane\.org\):80/'
if grep -v "$own" "$work/requests.log"; then
    fail "requests other than in proxy form for the site (above)"
fi
echo "PASS ($road)"
