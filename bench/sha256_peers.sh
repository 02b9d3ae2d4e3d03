#!/usr/bin/env bash
# Hashes one generated 1 GiB file with sha256OfFile (sha256_bench), sha256sum and
# `openssl dgst -sha256`, in the same run, after warming the file into the cache.
set -euo pipefail
# --help prints the comment above.
[[ ${1:-} == --help || ${1:-} == -h ]] && exec sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
build_dir=${1:?usage: sha256_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/sha256_bench"

work=$(mktemp -d /tmp/sorrel-sha256-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
file="$work/data"
"$bench" --make-file="$file"
bytes=$(stat -c %s "$file")
cat "$file" > /dev/null

echo "sha256OfFile vs sha256sum and openssl on $bytes bytes"
SORREL_BENCH_SHA256_FILE="$file" "$bench" --benchmark_filter='BM_Sha256OfFile' \
    --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/sha256.csv" --benchmark_out_format=csv
ours=$(benchmark_median_ms "$work/sha256.csv" BM_Sha256OfFile/real_time)
time_command "sha256sum" 3 "$bytes" bytes sha256sum "$file"
record_times SHA-256 - sha256sum "$ours" "$last_median_ms" -
last_median_ms=""
if command -v openssl > /dev/null; then
    time_command "openssl dgst -sha256" 3 "$bytes" bytes openssl dgst -sha256 "$file"
fi
record_times SHA-256 - "openssl dgst -sha256" "$ours" "$last_median_ms" -
