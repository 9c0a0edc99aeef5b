# SPDX-License-Identifier: MIT
# Sourced by the fixture scripts: ends the process a fixture started, whose
# pid it keeps in "$dir/pid", and removes what it left for the tests.
stop() {
    [ -f "$dir/pid" ] || return 0
    local pid
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null || true
    rm -f "$dir/pid" "$dir/port"
}
