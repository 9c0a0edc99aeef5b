#!/usr/bin/env bash
# Builds the program against a local demo site and starts it; the site stops
# when the program ends. Installs what is missing first (as root, or with
# sudo).
#
#   ./run.sh          the program, in a window; without a display under
#                     xvfb-run, with a screenshot after 3 seconds
#   ./run.sh --walk   a guided tour under xvfb-run: every page driven with
#                     xdotool and a screenshot of each in build/shots/
#   ./run.sh --windows
#                     the Windows program (tarnwick_setup.exe, the
#                     windows-demo preset) under wine, against the same site;
#                     without a display under xvfb-run, with a screenshot
#                     after its window shows
#
# The demo site (tools/demo/make_demo_site.sh, made by the build) is lighttpd
# on 127.0.0.1:8780 (http) and :8781 (https) with its own CA, which signs the
# 40 MB setup file and issues the https certificate. The program is the release build with the demo site's address
# and CA compiled in (the `demo` preset). A Linux desktop cannot start a
# Windows setup program, so a stand-in for xdg-open (tools/demo/bin) reports
# "would start: FILE" on this terminal and in build/demo/started.log.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD

walk=false
windows=false
case "${1:-}" in
"") ;;
--walk) walk=true ;;
--windows) windows=true ;;
*)
    echo "usage: ./run.sh [--walk | --windows]" >&2
    exit 2
    ;;
esac

source tools/packages.sh
packages="$TZL_BUILD_PACKAGES $TZL_RUN_PACKAGES $TZL_DEMO_PACKAGES"
$windows && packages="$packages $TZL_WINDOWS_PACKAGES $TZL_TEST_PACKAGES"
# shellcheck disable=SC2086
tzl_install_missing $packages

cmake --preset demo >/dev/null
if $windows; then
    # The site and its CA come from the demo build; the Windows program
    # compiles in the same addresses and anchors and is signed by the same
    # publisher.
    cmake --build --preset demo --target demo_site
    cmake --preset windows-demo >/dev/null
    cmake --build --preset windows-demo
else
    cmake --build --preset demo
fi

build=$root/build/demo
site=$build/demo-site
program=$build/src/app/tarnwick_setup
shots=$root/build/shots
started_log=$build/started.log

# The addresses are compiled in, so the ports cannot move: say so plainly
# when something else holds them.
read -r primary_port mirror_port <"$site/ports"
for port in $primary_port $mirror_port; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "Port $port on 127.0.0.1 is in use; the demo site needs it. Stop what listens there." >&2
        exit 1
    fi
done

site_pid=""
tail_pid=""
runtime_dir=""
cleanup() {
    [ -n "$tail_pid" ] && kill "$tail_pid" 2>/dev/null
    [ -n "$runtime_dir" ] && rm -rf "$runtime_dir"
    if [ -n "$site_pid" ]; then
        kill "$site_pid" 2>/dev/null && wait "$site_pid" 2>/dev/null
        echo "Demo site stopped."
    fi
    true
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

lighttpd -D -f "$site/lighttpd.conf" &
site_pid=$!
for _ in $(seq 50); do
    (exec 3<>"/dev/tcp/127.0.0.1/$primary_port") 2>/dev/null && break
    kill -0 "$site_pid" 2>/dev/null || {
        echo "The demo site did not start; see $site/logs/error.log" >&2
        site_pid=""
        exit 1
    }
    sleep 0.1
done
echo "Demo site: http://127.0.0.1:$primary_port/ and https://127.0.0.1:$mirror_port/ (lighttpd; requests in $site/logs/access.log)"

touch "$started_log"
tail -n 0 -F "$started_log" 2>/dev/null &
tail_pid=$!
echo "Starting the setup file is handed to a stand-in for xdg-open: it prints 'would start: FILE' here."

# The opener stand-in comes first in the program's PATH alone.
run_program=(env "PATH=$root/tools/demo/bin:$PATH" "TZL_DEMO_STARTED_LOG=$started_log")
# A root shell often has no runtime folder, which Qt warns about at start.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    runtime_dir=$(mktemp -d)
    run_program+=("XDG_RUNTIME_DIR=$runtime_dir")
fi
run_program+=("$program")

if $windows; then
    win_build=$root/build/windows-demo
    prefix=$win_build/wineprefix
    exe=$win_build/src/winview/tarnwick_setup.exe
    # A prefix of its own that draws on the display, whose system store
    # trusts the demo root as the program's signature check requires.
    tests/wine/prefix.sh create-display "$prefix" "$win_build/tests/trust_roots.exe" \
        "$site/pki/anchors.pem"
    if [ -n "${DISPLAY:-}" ]; then
        echo "Starting the Windows program under wine; closing its window stops the demo site."
        (. tests/wine/environment.sh && tzl_wine_environment "$prefix" display && wine "$exe") || true
        exit 0
    fi
    mkdir -p "$shots"
    echo "No display found: the Windows program runs under wine in xvfb-run, and nothing drives it."
    echo "A screenshot once its window shows: $shots/welcome-windows.png. Stop with Ctrl+C."
    xvfb-run -a -s "-screen 0 800x600x24" bash -c '
        shots=$1 prefix=$2 exe=$3
        . tests/wine/environment.sh
        tzl_wine_environment "$prefix" display
        started=$(date +%s%N)
        wine "$exe" & pid=$!
        until xdotool search --onlyvisible --name "Zolvane" >/dev/null 2>&1; do
            kill -0 "$pid" 2>/dev/null || exit 1
            sleep 0.1
        done
        echo "Window shown $((($(date +%s%N) - started) / 1000000)) ms after the start"
        sleep 1
        import -window root "$shots/welcome-windows.png" && echo "Screenshot: $shots/welcome-windows.png"
        wait "$pid"' _ "$shots" "$prefix" "$exe" || true
    exit 0
fi

if $walk; then
    echo "Guided tour under xvfb-run, a virtual X server: the window is driven with xdotool."
    xvfb-run -a -s "-screen 0 800x600x24" tools/demo/walk.sh "$shots" "$started_log" "${run_program[@]}"
    echo "Screenshots of every page: $shots/"
    exit 0
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "Starting the program; closing its window stops the demo site."
    "${run_program[@]}" || true
    exit 0
fi

mkdir -p "$shots"
echo "No display found: the program runs under xvfb-run, a virtual X server, and nothing drives it."
echo "A screenshot of its window after 3 s: $shots/welcome.png. Stop with Ctrl+C; ./run.sh --walk tours every page."
xvfb-run -a -s "-screen 0 800x600x24" bash -c '
    shots=$1
    shift
    "$@" & pid=$!
    sleep 3
    import -window root "$shots/welcome.png" && echo "Screenshot: $shots/welcome.png"
    wait "$pid"' _ "$shots" "${run_program[@]}" || true
