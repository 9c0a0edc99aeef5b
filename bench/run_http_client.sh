#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the HTTP client benchmark (Release) and runs it: throughput and
# peak memory of the client against curl, for the sizes given (default
# 1M and 1G).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TZL_BENCH_BUILD_DIR:-$root/build/bench}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTZL_BUILD_BENCH=ON -DTZL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target http_client_bench -- -j2
"$build/bench/http_client_bench" "$@"
