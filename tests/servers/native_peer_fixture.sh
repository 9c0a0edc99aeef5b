#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The native peer of the Windows tests under wine (native_peer.cpp), as a
# CTest fixture.
#
#   native_peer_fixture.sh start DIR PROGRAM
#       Starts PROGRAM, which leaves its port in DIR/port, and returns once
#       it accepts connections; the peer runs on.
#   native_peer_fixture.sh stop DIR
#       Ends that peer.
set -euo pipefail
action=$1
dir=$2

# shellcheck source=fixture_process.sh
. "$(dirname "${BASH_SOURCE[0]}")/fixture_process.sh"

start() {
    local program=$1 pid
    mkdir -p "$dir"
    stop # one left over by an interrupted run
    # No stream of this script's is left open in the peer: CTest waits for
    # those to close.
    "$program" "$dir" >"$dir/output.txt" 2>&1 </dev/null &
    pid=$!
    echo "$pid" >"$dir/pid"
    for _ in $(seq 100); do
        if ! kill -0 "$pid" 2>/dev/null; then
            break
        fi
        if [ -s "$dir/port" ] && (exec 3<>"/dev/tcp/127.0.0.1/$(cat "$dir/port")") 2>/dev/null; then
            echo "native peer (pid $pid) accepts on 127.0.0.1:$(cat "$dir/port")"
            return 0
        fi
        sleep 0.1
    done
    echo "the native peer did not start:" >&2
    cat "$dir/output.txt" >&2 || true
    stop
    exit 1
}

case $action in
start) start "$3" ;;
stop) stop ;;
*)
    echo "usage: $0 start DIR PROGRAM | stop DIR" >&2
    exit 2
    ;;
esac
