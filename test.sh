#!/usr/bin/env bash
# Builds the program and runs the whole test suite. Installs what is missing
# first. Give a preset name to test another build (default, asan; mingw: the
# Windows build, the core and the native window with their tests under wine;
# windows: the signed Windows program, checked as shipped and driven along
# its roads under wine).
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-default}"
source tools/packages.sh
packages="$TZL_BUILD_PACKAGES $TZL_RUN_PACKAGES $TZL_TEST_PACKAGES"
case $preset in
mingw | windows) packages="$packages $TZL_WINDOWS_PACKAGES" ;;
esac
# shellcheck disable=SC2086
tzl_install_missing $packages

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# Under wine a test spends most of its time starting up and waiting on the
# wineserver rather than on a core: four at a time keep both cores busy.
jobs=2
case $preset in
mingw | windows) jobs=4 ;;
esac
ctest --preset "$preset" -j"$jobs"
