#!/bin/sh
# SPDX-License-Identifier: MIT
# The wine prefix of a test run, kept in the build folder so that the
# user's own ~/.wine is never touched.
#
#   prefix.sh create PREFIX
#       Makes the prefix unless it is there: wineboot, then the "null"
#       graphics driver, as there is no display.
#   prefix.sh create-display PREFIX [TRUST_ROOTS.exe PEM...]
#       Makes a prefix whose programs draw on the X display (DISPLAY, a
#       real X server or Xvfb), unless it is there, and adds the PEM files'
#       certificates to its trusted roots. For the real program.
#   prefix.sh copy-display PREFIX COPY [TRUST_ROOTS.exe PEM...]
#       The same PREFIX, made once for all (the PEM files' certificates
#       added when it is made), then copied to COPY, a prefix of one road's
#       own, so that roads can run side by side, each with its own server.
#       Wine's own libraries are shared as hard links (nothing writes to
#       them); the registry and the users' folders are copies.
#   prefix.sh start PREFIX [TRUST_ROOTS.exe PEM...]
#       The setup of the CTest fixture "wine": creates the prefix, starts one
#       wineserver that stays up for the whole run, and adds the PEM files'
#       certificates to the prefix's trusted roots with the helper program.
#       Each wine process then joins the running server and the prefix's
#       services, about 0.1 s; without it each one starts them anew (2 to 5
#       seconds).
#   prefix.sh stop PREFIX
#       The fixture's cleanup: ends the server and every process of the
#       prefix, then removes what the tests' scratch folders left.
#
# Wine's output goes to PREFIX.log beside the prefix, never to this
# script's own: the server and the services it starts live on after this
# script, and CTest waits for the end of a test's output until every
# process holding it has ended.
set -eu
action=$1
prefix=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/environment.sh"
if [ "$action" = create-display ]; then
    tzl_wine_environment "$prefix" display
else
    tzl_wine_environment "$prefix"
fi
log="$prefix.log"

# Runs a command with its output in the log; shows the log when it fails.
logged() {
    if ! "$@" >>"$log" 2>&1 </dev/null; then
        echo "failed: $*" >&2
        cat "$log" >&2
        return 1
    fi
}

# create [display]
create() {
    mkdir -p "$(dirname "$prefix")"
    # Two runs of the discovery or of the tests must not make it at once.
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -f "$prefix/system.reg" ]; then
        : >"$log"
        logged wineboot --init
        [ "${1:-}" = display ] ||
            logged wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f
        # The services that wineboot started read the old driver setting;
        # the next wine call starts them anew.
        wineserver -k >>"$log" 2>&1 || true
        wineserver -w >>"$log" 2>&1 || true
    fi
    flock -u 9
}

case $action in
create)
    create
    ;;
create-display)
    create display
    if [ $# -gt 0 ]; then
        logged wine "$@"
    fi
    ;;
copy-display)
    copy=$1
    shift
    exec 8>"$prefix.copy.lock"
    flock 8
    if [ ! -f "$prefix.ready" ]; then
        create display
        if [ $# -gt 0 ]; then
            logged wine "$@"
        fi
        # The server writes the registry out when it ends.
        wineserver -w >>"$log" 2>&1 || true
        : >"$prefix.ready"
    fi
    rm -rf "$copy"
    cp -al "$prefix" "$copy"
    rm -rf "$copy"/*.reg "$copy/drive_c/users"
    cp -a "$prefix"/*.reg "$copy/"
    cp -a "$prefix/drive_c/users" "$copy/drive_c/"
    flock -u 8
    ;;
start)
    create
    # A server that the discovery left running ends a few seconds after its
    # last program and cannot be made to stay; a new one is started that
    # does.
    wineserver -k >>"$log" 2>&1 || true
    wineserver -w >>"$log" 2>&1 || true
    logged wineserver --persistent
    if [ $# -gt 0 ]; then
        logged wine "$@"
    fi
    ;;
stop)
    wineserver -k >>"$log" 2>&1 || true
    wineserver -w >>"$log" 2>&1 || true
    # A Run's folder is locked (its lock file held open without sharing)
    # until the test program that made it ends, so a test's scratch folder
    # that holds one cannot be removed by the test itself; with every
    # program of the prefix ended, it goes here.
    rm -rf "$prefix"/drive_c/users/*/Temp/wizard-test-* \
        "$prefix"/drive_c/users/*/Temp/tzl-platform-*
    ;;
*)
    echo "usage: $0 create|create-display|start|stop PREFIX [TRUST_ROOTS.exe PEM...]" >&2
    echo "       $0 copy-display PREFIX COPY [TRUST_ROOTS.exe PEM...]" >&2
    exit 2
    ;;
esac
