#!/usr/bin/env bash
# Breaks one generated folder of about 300,000 entries down with the storage map (one breakdown
# per storage_map_bench process) and measures `du -sk` and `gdu -npcH` on the same folder, as
# whole processes timed the same way (hyperfine), warm, on both shapes of tree: wide (40 child
# folders of many files each) and deep (3 child folders holding most entries, 9 files to a
# folder). Targets: the storage map at most 0.5 x du -sk and at most 0.8 x gdu -npcH.
#
# What each side visits: du every entry, hidden ones too, counting each folder's own blocks;
# gdu -H the same, hidden folders left out; the storage map every entry, hidden ones left out,
# folders' own blocks not counted (the generated trees hold no hidden entries).
set -euo pipefail
build_dir=${1:?usage: storage_map_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/storage_map_bench"

work=$(mktemp -d /tmp/sorrel-storage-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
for shape in wide deep; do
    tree="$work/tree-$shape"
    SORREL_BENCH_SHAPE=$shape "$bench" --make-tree="$tree"
    entries=$(find "$tree" -mindepth 1 | wc -l)
    du -sk "$tree" > /dev/null # warm

    echo "storage map vs du and gdu, $shape tree of $entries entries (warm, whole processes)"
    commands=("du -sk DIR" "du -sk $(printf '%q' "$tree")")
    if command -v gdu > /dev/null; then
        commands+=("gdu -npcH DIR" "gdu -npcH $(printf '%q' "$tree")")
    else
        echo "  gdu is not installed (scripts/install-deps.sh --bench installs it)"
    fi
    commands+=("storage map" "$(printf '%q' "$bench") --breakdown=$(printf '%q' "$tree")")
    compare_processes "$entries" entry 5 "${commands[@]}"
    record_ratio "storage map" "$shape" "storage map" "du -sk DIR" 0.5 "$entries"
    record_ratio "storage map" "$shape" "storage map" "gdu -npcH DIR" 0.8 "$entries"
    peak=$(peak_kib "$bench" --breakdown="$tree")
    echo "  storage map peak resident memory: $peak KiB"
    record_memory "storage map" "$shape" "$peak" -
done
