# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Driving the program's window in an X server with xdotool, as a user
# would: sourced by the roads under X (tests/e2e) and under wine
# (tests/windows). The caller defines fail MESSAGE and the array pids of
# what it ends when the road ends, and sets win to the main window once
# find_window has found it; key_delay (milliseconds between keys) may be set
# before.

# A session bus of the road's own, as a desktop has one, in FOLDER (which the
# road removes): DBUS_SESSION_BUS_ADDRESS names it for every program the
# road starts, and the caller's pids list gets the bus, to end it with the
# road. So the program never reaches the bus of whoever runs the tests, and
# libdbus never launches one on demand (with dbus-x11 installed it would,
# and would write its address into the program's home). Without dbus-daemon
# the address names a socket that does not exist: the program then runs
# without a bus, as on a machine that has none.
session_bus() { # FOLDER
    local socket="$1/session-bus"
    export DBUS_SESSION_BUS_ADDRESS="unix:path=$socket"
    command -v dbus-daemon >/dev/null || return 0
    dbus-daemon --session --nofork --nopidfile --address="$DBUS_SESSION_BUS_ADDRESS" \
        --print-address=3 3>"$1/session-bus.address" 2>"$1/session-bus.log" &
    pids+=($!)
    # It writes its address once it listens.
    for _ in $(seq 100); do [ -s "$1/session-bus.address" ] && return 0; sleep 0.05; done
    fail "the session bus did not start"
}

# An X server of the road's own, in FOLDER (which the road removes): Xvfb
# picks a free display itself and writes its number once it is ready; the
# display must then answer a client, else that server is ended and another
# started (a display number freed a moment before by a road that ended can
# be taken while its old server is still going away). DISPLAY names it, and
# the caller's pids list gets it. Its messages are kept in FOLDER/xvfb.log.
start_display() { # FOLDER
    local server
    for _ in 1 2 3; do
        rm -f "$1/display"
        Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$1/display" >>"$1/xvfb.log" 2>&1 &
        server=$!
        for _ in $(seq 200); do [ -s "$1/display" ] && break; sleep 0.1; done
        if [ -s "$1/display" ]; then
            export DISPLAY=":$(head -n 1 "$1/display")"
            if xdotool getdisplaygeometry >/dev/null 2>&1; then
                pids+=("$server")
                return 0
            fi
            echo "the display $DISPLAY did not answer; starting another" >>"$1/xvfb.log"
        fi
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    done
    fail "Xvfb did not start: $(tail -5 "$1/xvfb.log")"
}

# The first visible window whose title matches, within SECONDS; empty if none.
find_window() { # PATTERN SECONDS
    local until=$((SECONDS + $2)) found=""
    while [ -z "$found" ] && [ $SECONDS -lt $until ]; do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1 || true)
        [ -n "$found" ] || sleep 0.1
    done
    echo "$found"
}

caption() { xdotool getwindowname "$win"; }
wait_caption() { # TEXT SECONDS
    local until=$((SECONDS + $2))
    while [ "$(caption)" != "$1" ]; do
        [ $SECONDS -lt $until ] || fail "caption '$(caption)', expected '$1'"
        sleep 0.1
    done
}
wait_box() { # the error box, captioned with the program's title
    local box
    box=$(find_window '^Zolvane Setup Download$' "$1")
    [ -n "$box" ] || fail "no error box appeared"
    echo "$box"
}
keys() { xdotool key --delay "${key_delay:-60}" "$@"; }
# Waits until the caption shows the share of the file that has come.
wait_progress() { # SECONDS
    local until=$((SECONDS + $1))
    until caption | grep -q '% of tarnwick.exe Completed'; do
        [ $SECONDS -lt $until ] || fail "caption '$(caption)', expected the progress"
        sleep 0.1
    done
}
# Presses Cancel, which has the focus, and waits at most MS milliseconds for
# the cancelled state; says how long it took.
cancel_within() { # MS
    local clicked
    clicked=$(date +%s%N)
    keys Return
    until [ "$(caption)" = "Download cancelled" ]; do
        [ $(($(date +%s%N) - clicked)) -lt $(($1 * 1000000)) ] ||
            fail "caption '$(caption)' $1 ms after Cancel"
        sleep 0.02
    done
    echo "from Cancel to the cancelled state: $((($(date +%s%N) - clicked) / 1000000)) ms"
}

# File > Close in the main window, which has the focus: the program (PID, a
# child of the caller's shell) ends within ten seconds with exit code 0.
close_by_menu() { # PID
    local status=0 try
    # Without a window manager the toolkit learns that its window is active
    # only from a focus change; after a box of the save dialog it may think
    # none is, and drops the keys. The menu is asked for again, the focus
    # moved away and back first.
    for try in 1 2 3; do
        if [ "$try" != 1 ]; then
            timeout 2 xdotool windowfocus --sync "$(xdotool search --maxdepth 0 --name '' | head -n 1)" \
                2>/dev/null || true
            timeout 2 xdotool windowfocus --sync "$win" 2>/dev/null || true
        fi
        keys alt+f
        sleep 0.3
        keys c
        for _ in $(seq 33); do kill -0 "$1" 2>/dev/null || break; sleep 0.1; done
        kill -0 "$1" 2>/dev/null || break
        keys Escape Escape
    done
    kill -0 "$1" 2>/dev/null && fail "File > Close did not end the program"
    wait "$1" || status=$?
    [ "$status" -eq 0 ] || fail "exit code $status"
}

# A port below the kernel's range for outgoing and port-0 sockets, so that the
# peer or a parallel test cannot be handed the same one after we chose it.
free_port() {
    local low port
    read -r low _ </proc/sys/net/ipv4/ip_local_port_range
    [ "$low" -gt 21000 ] || low=65536
    for port in $(shuf -i 20000-$((low - 1)) -n 100); do
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
    done
    return 1
}
