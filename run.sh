#!/usr/bin/env bash
# Builds the program (Release) and starts it. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")"
source tools/packages.sh
# shellcheck disable=SC2086
tzl_install_missing $TZL_BUILD_PACKAGES $TZL_RUN_PACKAGES

cmake --preset release >/dev/null
cmake --build --preset release --target tarnwick_setup

program=build/release/src/app/tarnwick_setup
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    exec "$program"
fi

shots=build/shots
mkdir -p "$shots"
echo "No display found: starting the program under xvfb-run, a virtual X server."
echo "A screenshot of its window will be written to $shots/welcome.png; stop it with Ctrl+C."
exec xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
    "$1" & pid=$!
    sleep 3
    import -window root "$2/welcome.png" && echo "Screenshot: $2/welcome.png"
    wait "$pid"' _ "$program" "$shots"
