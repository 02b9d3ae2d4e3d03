#!/usr/bin/env bash
# Breaks one generated folder down with the storage map (one breakdown per storage_map_bench
# process) and measures `du -sk` and `gdu -npcH` on the same folder, as whole processes timed
# the same way (hyperfine), warm, on every shape of tree: wide (40 child folders of many files
# each), deep (3 child folders holding most entries, 9 files to a folder), comb3000 and comb6000
# (a chain of folders 3,000 and 6,000 deep, a folder of 5 files beside each link) and flat
# (200,000 files in the folder itself). Targets: on wide and deep, at most 0.2 x du -sk and at
# most 0.8 x gdu -npcH; on the comb and flat shapes, at most 0.5 x each; on the comb, at most
# 20 MiB of memory and every folder measured in full (the total equals that of one sequential
# walk, so no folder reached the 3 s limit); on the flat shape at most 200 bytes of memory per
# child. A gdu that counts less than nine tenths of what du counts (it gives up on paths longer
# than PATH_MAX) is timed and shown but not judged against.
#
# What each side visits: du every entry, hidden ones too, counting each folder's own blocks;
# gdu -H the same, hidden folders left out; the storage map every entry, hidden ones left out,
# folders' own blocks not counted (the generated trees hold no hidden entries).
set -euo pipefail
# --help prints the comment above.
[[ ${1:-} == --help || ${1:-} == -h ]] && exec sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
build_dir=${1:?usage: storage_map_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/storage_map_bench"

work=$(mktemp -d /tmp/sorrel-storage-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
for shape in ${SORREL_BENCH_SHAPES:-wide deep comb3000 comb6000 flat}; do
    tree="$work/tree-$shape"
    SORREL_BENCH_SHAPE=$shape "$bench" --make-tree="$tree"
    entries=$(find "$tree" -mindepth 1 | wc -l)
    du -sk "$tree" > /dev/null # warm

    case $shape in
    wide | deep) du_target=0.2 gdu_target=0.8 peak_limit=- ;;
    comb*) du_target=0.5 gdu_target=0.5 peak_limit=20480 ;;
    flat) du_target=0.5 gdu_target=0.5 peak_limit=$((entries * 200 / 1024)) ;;
    esac

    echo "storage map vs du and gdu, $shape tree of $entries entries (warm, whole processes)"
    commands=("du -sk DIR" "du -sk $(printf '%q' "$tree")")
    if command -v gdu > /dev/null; then
        commands+=("gdu -npcH DIR" "gdu -npcH $(printf '%q' "$tree")")
    else
        echo "  gdu is not installed (scripts/install-deps.sh --bench installs it)"
    fi
    commands+=("storage map" "$(printf '%q' "$bench") --breakdown=$(printf '%q' "$tree")")
    compare_processes "$entries" entry "$(runs_for "$shape")" "${commands[@]}"
    record_ratio "storage map" "$shape" "storage map" "du -sk DIR" "$du_target" "$entries"
    if command -v gdu > /dev/null; then
        # gdu opens every folder by its full path: below a few hundred levels the paths pass
        # PATH_MAX and it counts nothing further ("file name too long" in its log), so on a deep
        # chain it measures only the top of the tree. Its time is then no measure to judge by.
        gdu_bytes=$(gdu -npcsH --no-prefix "$tree" | awk '{ print $1 }')
        du_bytes=$(($(du -sk "$tree" | cut -f1) * 1024))
        if ((gdu_bytes * 10 < du_bytes * 9)); then
            echo "  gdu counted $gdu_bytes of the $du_bytes bytes du counts: its ratio is shown, not judged"
            summary_row "storage map" "$shape" "bytes gdu counted / du" "$gdu_bytes" "$du_bytes" \
                "" "" "partial"
            gdu_target=-
        fi
    fi
    record_ratio "storage map" "$shape" "storage map" "gdu -npcH DIR" "$gdu_target" "$entries"
    peak=$(median_of "$memory_runs" peak_kib "$bench" --breakdown="$tree")
    echo "  storage map peak resident memory: $peak KiB"
    record_memory "storage map" "$shape" "$peak" "$peak_limit"
    # A folder cut short at the time limit shows as a total below the sequential walk's.
    read -r total children largest <<< "$("$bench" --breakdown="$tree")"
    walked=$("$bench" --walk-total="$tree")
    echo "  breakdown: $children children, largest $largest, $total bytes; one sequential walk: $walked bytes"
    complete=$([[ $total == "$walked" ]] && echo met || echo MISSED)
    summary_row "storage map" "$shape" "sequential walk total" "$total" "$walked" "" "=" "$complete"
done
