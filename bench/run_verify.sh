#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Verification speed of the Authenticode verifier against sha256sum on the
# same large signed image, in the same run, and its peak memory on a large
# and a small image (it must not grow with the file).
#
# Usage: bench/run_verify.sh BUILD_DIR [SIZE_MIB] [RUNS]
#   BUILD_DIR  a build with TZL_BUILD_BENCH=ON (Release for real figures)
#   SIZE_MIB   size of the large image, 256 by default
#   RUNS       runs of each side; the best counts (3 by default)
# Needs: a C++20 compiler, openssl, osslsigncode, sha256sum. Writes only to a
# temporary folder, which it removes; the signing key is made there and
# thrown away.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:?usage: bench/run_verify.sh BUILD_DIR [SIZE_MIB] [RUNS]}
size_mib=${2:-256}
runs=${3:-3}

bench=$(find "$build" -name verify_bench -type f -perm -u+x | head -n 1)
if [[ -z $bench ]]; then
    echo "verify_bench not found under $build (configure with -DTZL_BUILD_BENCH=ON)" >&2
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/verify-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

c++ -std=c++20 -O2 "$root/tests/fixtures/authenticode/pe_tool.cpp" -o "$work/pe_tool"

# A throw-away CA and code-signing leaf.
cat >"$work/leaf.ext" <<EOF
basicConstraints = CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
EOF
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" \
    -subj "/CN=Verify Bench CA" -days 2 -addext basicConstraints=critical,CA:true \
    -addext keyUsage=critical,keyCertSign 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout "$work/leaf.key" -out "$work/leaf.csr" \
    -subj "/CN=Verify Bench Publisher" 2>/dev/null
openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -days 2 -extfile "$work/leaf.ext" -out "$work/leaf.pem" 2>/dev/null

# The headers take 512 bytes; the code section fills the rest.
"$work/pe_tool" make pe32 "$work/big-unsigned.exe" $((size_mib * 1024 * 1024 - 512))
"$work/pe_tool" make pe32 "$work/small-unsigned.exe"
for f in big small; do
    osslsigncode sign -certs "$work/leaf.pem" -key "$work/leaf.key" -h sha256 \
        -in "$work/$f-unsigned.exe" -out "$work/$f.exe" >/dev/null
    rm "$work/$f-unsigned.exe"
done
big="$work/big.exe"

now() { date +%s.%N; }
# best_of COMMAND...: the shortest wall time of RUNS runs, in seconds.
best_of() {
    local best=""
    for ((i = 0; i < runs; i++)); do
        local t0 t1
        t0=$(now)
        "$@" >/dev/null
        t1=$(now)
        best=$(echo "$t0 $t1 $best" | awk '{d = $2 - $1; if ($3 == "" || d < $3) print d; else print $3}')
    done
    echo "$best"
}

cat "$big" >/dev/null # both sides read from the page cache
sha=$(best_of sha256sum "$big")
dgst=$(best_of openssl dgst -sha256 "$big")
ver=$(best_of "$bench" "$big" "$work/ca.pem")
big_line=$("$bench" "$big" "$work/ca.pem")
small_line=$("$bench" "$work/small.exe" "$work/ca.pem")

echo "file: $(stat -c %s "$big") bytes, best of $runs runs, whole processes"
printf 'sha256sum       %8.3f s\n' "$sha"
printf 'openssl dgst    %8.3f s   (for reference: the same SHA-256 code)\n' "$dgst"
printf 'verify_bench    %8.3f s   (%s)\n' "$ver" "$big_line"
echo "$sha $ver" | awk '{printf "ratio           %8.3f   (goal: at most 1.25)\n", $2 / $1}'
echo "peak memory, large image: $(sed 's/.*peak_rss_kib=//' <<<"$big_line") KiB"
echo "peak memory, small image: $(sed 's/.*peak_rss_kib=//' <<<"$small_line") KiB"
