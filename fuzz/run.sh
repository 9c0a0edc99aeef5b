#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets with clang and runs them side by side, each
# for a number of seconds (default 60), starting from its seed corpus in
# fuzz/corpus/<name>.
# Usage: fuzz/run.sh [seconds]. A crash leaves its input in the build folder
# and makes the script fail.
set -euo pipefail

seconds="${1:-60}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${TZL_FUZZ_BUILD_DIR:-$root/build/fuzz}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZL_BUILD_FUZZ=ON -DTZL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz/all -- -j2

# The longest input of each fuzzer (40,000 bytes unless named here). The
# response reader's must reach past its head limit of 64 KiB.
declare -A max_len=([response_reader]=200000)

# The fuzzers run side by side, each on its own core where there are enough,
# each with its own log; a summary of every run follows at the end.
declare -A runs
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
  echo "== $name: ${seconds} s, log in $build/fuzz/$name.log"
  "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len="${max_len[$name]:-40000}" -print_final_stats=1 -artifact_prefix="$artifacts" \
      "$work" "${seeds[@]}" >"$build/fuzz/$name.log" 2>&1 &
  runs[$name]=$!
done

status=0
for name in "${!runs[@]}"; do
  if wait "${runs[$name]}"; then
    echo "== $name: no crash"
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|#[0-9]+[[:space:]]+DONE)' \
      "$build/fuzz/$name.log" || true
  else
    echo "!! $name failed; inputs in $build/fuzz/artifacts-$name/" >&2
    tail -n 40 "$build/fuzz/$name.log" >&2
    status=1
  fi
done
exit "$status"
