#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A native squid for the Windows tests under wine, as a CTest fixture: squid
# is a Linux program, which a Windows program can neither run under wine nor
# start. The configuration is the one the POSIX peer (squid_peer_posix.cpp)
# writes for itself: loopback only, NTLM through the helper given.
#
#   squid_fixture.sh start DIR NTLM_HELPER
#       Starts squid on a free port of 127.0.0.1 and leaves in DIR what
#       squid_peer_win.cpp reads: "port" and squid's logs. Exits once squid
#       accepts connections; squid runs on.
#   squid_fixture.sh stop DIR
#       Ends that squid.
set -euo pipefail
action=$1
dir=$2
program=/usr/sbin/squid

accepts() {
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# shellcheck source=fixture_process.sh
. "$(dirname "${BASH_SOURCE[0]}")/fixture_process.sh"

start() {
    local helper=$1
    if [ ! -x "$program" ]; then
        echo "$program is not installed" >&2
        exit 1
    fi
    mkdir -p "$dir"
    stop
    # Run as root, squid writes its logs as its own user.
    chmod 777 "$dir"
    local attempt port pid
    for attempt in $(seq 10); do
        port=$((20000 + RANDOM % 40000))
        accepts "$port" && continue
        rm -f "$dir/access.log" "$dir/cache.log"
        cat >"$dir/squid.conf" <<CONF
http_port 127.0.0.1:$port
pid_filename $dir/squid.pid
cache_log $dir/cache.log
access_log stdio:$dir/access.log
cache deny all
cache_mem 8 MB
coredump_dir $dir
netdb_filename none
shutdown_lifetime 0 seconds
auth_param ntlm program $helper
auth_param ntlm children 2
acl signedOn proxy_auth REQUIRED
http_access allow localhost signedOn
http_access deny all
CONF
        "$program" -N -f "$dir/squid.conf" >"$dir/output.txt" 2>&1 </dev/null &
        pid=$!
        echo "$pid" >"$dir/pid"
        for _ in $(seq 200); do
            kill -0 "$pid" 2>/dev/null || break
            if accepts "$port"; then
                echo "$port" >"$dir/port"
                echo "squid (pid $pid) accepts on 127.0.0.1:$port"
                return 0
            fi
            sleep 0.1
        done
        stop
        echo "attempt $attempt on port $port failed:" >&2
        cat "$dir/output.txt" "$dir/cache.log" >&2 || true
    done
    exit 1
}

case $action in
start) start "$3" ;;
stop) stop ;;
*)
    echo "usage: $0 start DIR NTLM_HELPER | stop DIR" >&2
    exit 2
    ;;
esac
