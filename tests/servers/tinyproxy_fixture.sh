#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A native tinyproxy for the Windows tests under wine, as a CTest fixture:
# tinyproxy is a Linux program, which a Windows program can neither run
# under wine nor start. The configuration is the one the POSIX peer
# (tinyproxy_peer_posix.cpp) writes for itself: loopback only, Basic
# authentication with the test's credentials.
#
#   tinyproxy_fixture.sh start DIR USER PASSWORD
#       Starts tinyproxy on a free port of 127.0.0.1 and leaves in DIR
#       what tinyproxy_peer_win.cpp reads: "port", "credentials" and the
#       proxy's log. Exits once the proxy accepts connections; the proxy
#       runs on.
#   tinyproxy_fixture.sh stop DIR
#       Ends that proxy.
set -euo pipefail
action=$1
dir=$2
program=/usr/bin/tinyproxy

# Whether something accepts connections on 127.0.0.1 at the port.
accepts() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# shellcheck source=fixture_process.sh
. "$(dirname "${BASH_SOURCE[0]}")/fixture_process.sh"

start() {
    local user=$1 password=$2
    if [ ! -x "$program" ]; then
        echo "$program is not installed" >&2
        exit 1
    fi
    mkdir -p "$dir"
    stop # one left over by an interrupted run
    printf '%s %s\n' "$user" "$password" >"$dir/credentials"
    local attempt port pid
    # The port is picked at random: another program may hold it, or take it
    # before tinyproxy binds it; tinyproxy then exits and the next attempt
    # takes another.
    for attempt in $(seq 10); do
        port=$((20000 + RANDOM % 40000))
        accepts "$port" && continue
        cat >"$dir/tinyproxy.conf" <<EOF
Port $port
Listen 127.0.0.1
Timeout 60
MaxClients 20
Allow 127.0.0.1
BasicAuth $user $password
LogLevel Info
LogFile "$dir/tinyproxy.log"
DisableViaHeader Yes
EOF
        : >"$dir/tinyproxy.log"
        # In the foreground of its own (-d) so that the pid is the proxy's;
        # no stream of this script's is left open in it, as CTest waits for
        # those to close.
        "$program" -d -c "$dir/tinyproxy.conf" >"$dir/output.txt" 2>&1 </dev/null &
        pid=$!
        echo "$pid" >"$dir/pid"
        for _ in $(seq 100); do
            if ! kill -0 "$pid" 2>/dev/null; then
                break
            fi
            if accepts "$port"; then
                echo "$port" >"$dir/port"
                echo "tinyproxy (pid $pid) accepts on 127.0.0.1:$port"
                return 0
            fi
            sleep 0.1
        done
        stop
        echo "attempt $attempt on port $port failed:" >&2
        cat "$dir/output.txt" "$dir/tinyproxy.log" >&2 || true
    done
    exit 1
}

case $action in
start) start "$3" "$4" ;;
stop) stop ;;
*)
    echo "usage: $0 start DIR USER PASSWORD | stop DIR" >&2
    exit 2
    ;;
esac
