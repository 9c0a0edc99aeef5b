#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang and runs each for a number of
# seconds (default 60), starting from its seed corpus in fuzz/corpus/<name>.
# Usage: fuzz/run.sh [seconds]. A crash leaves its input in the build folder
# and makes the script fail.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TZL_FUZZ_BUILD_DIR:-$root/build/fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZL_BUILD_FUZZ=ON -DTZL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz/all -- -j2

status=0
for fuzzer in "$build"/fuzz/fuzz_*; do
  [[ -x "$fuzzer" && -f "$fuzzer" ]] || continue
  name="$(basename "$fuzzer")"
  name="${name#fuzz_}"
  # New finds go to a working corpus; the seeds in the tree stay as they are.
  work="$build/fuzz/corpus-$name"
  artifacts="$build/fuzz/artifacts-$name/"
  mkdir -p "$work" "$artifacts"
  seeds=()
  [[ -d "$root/fuzz/corpus/$name" ]] && seeds+=("$root/fuzz/corpus/$name")
  [[ -d "$root/fuzz/$name/corpus" ]] && seeds+=("$root/fuzz/$name/corpus")
  echo "== $name: ${seconds} s"
  if ! "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=40000 -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "${seeds[@]}"; then
    echo "!! $name failed; inputs in $artifacts" >&2
    status=1
  fi
done
exit "$status"
