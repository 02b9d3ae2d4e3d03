#!/usr/bin/env bash
# Walks one generated tree of about 300,000 entries with walkDirectory (walker_bench) and with
# `find DIR -printf '%s\n'`, in the same run, after warming the tree into the cache.
set -euo pipefail
# --help prints the comment above.
[[ ${1:-} == --help || ${1:-} == -h ]] && exec sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
build_dir=${1:?usage: walker_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/walker_bench"

work=$(mktemp -d /tmp/sorrel-walker-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
"$bench" --make-tree="$tree"
entries=$(find "$tree" -mindepth 1 | wc -l)
find "$tree" -printf '%s\n' > /dev/null

echo "walker vs find on $entries entries"
SORREL_BENCH_WALKER_TREE="$tree" "$bench" --benchmark_filter='BM_WalkDirectory$' \
    --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$work/walker.csv" --benchmark_out_format=csv
time_command "find DIR -printf '%s\\n' > /dev/null" 5 "$entries" entries \
    find "$tree" -printf '%s\n'
record_times walker - "find DIR -printf" "$(benchmark_median_ms "$work/walker.csv" BM_WalkDirectory)" \
    "$last_median_ms" -
