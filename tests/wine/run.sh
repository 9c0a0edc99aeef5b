#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs a Windows program of the tests under wine, in the build's own wine
# prefix: the cross build's CMAKE_CROSSCOMPILING_EMULATOR. CTest starts
# every test through it, and so does the test discovery, which runs before
# any CTest fixture; so the prefix is made here when it is missing.
#
# Usage: run.sh PREFIX PROGRAM.exe [ARGUMENT...]
set -eu
prefix=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
. "$here/environment.sh"
tzl_wine_environment "$prefix"
[ -f "$prefix/system.reg" ] || "$here/prefix.sh" create "$prefix"
exec wine "$@"
