#!/usr/bin/env bash
# Breaks one generated folder of about 300,000 entries down with the storage map
# (storage_map_bench) and measures `du -sk` and `gdu -npc` on the same folder, in the same run,
# after warming the tree into the cache. The storage map's target: no slower than du -sk.
set -euo pipefail
build_dir=${1:?usage: storage_map_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/storage_map_bench"

work=$(mktemp -d /tmp/sorrel-storage-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
"$bench" --make-tree="$tree"
entries=$(find "$tree" -mindepth 1 | wc -l)
du -sk "$tree" > /dev/null

echo "storage map vs du and gdu on $entries entries (warm)"
SORREL_BENCH_STORAGE_TREE="$tree" "$bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true
time_command "du -sk DIR" 5 "$entries" entries du -sk "$tree"
if command -v gdu > /dev/null; then
    time_command "gdu -npc DIR" 5 "$entries" entries gdu -npc "$tree"
else
    echo "gdu is not installed (scripts/install-deps.sh --bench installs it)"
fi
