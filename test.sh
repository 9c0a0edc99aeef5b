#!/usr/bin/env bash
# Builds the program and runs the whole test suite. Installs what is missing
# first. Without a name: the Debug build with AddressSanitizer and
# UndefinedBehaviorSanitizer (clang), the suite under them, the 3 GiB
# download aside (it would take minutes there). Give a preset name to test
# another build (default: the plain Debug build with GCC, every test;
# windows: the Windows build, the core, the native window and the signed
# program, every test under wine; mingw: the same as a Debug build, the
# program's roads aside).
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-asan}"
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
