#!/usr/bin/env bash
# Builds the program and runs the whole test suite. Installs what is missing
# first. Give a preset name to test another build (default, asan).
set -euo pipefail
cd "$(dirname "$0")"
preset="${1:-default}"
source tools/packages.sh
# shellcheck disable=SC2086
tzl_install_missing $TZL_BUILD_PACKAGES $TZL_RUN_PACKAGES $TZL_TEST_PACKAGES

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
ctest --preset "$preset" -j2
