#!/usr/bin/env bash
# Times a Smart Scan (scan_bench, one scan per process) and `du -sk` over the same folders of one
# generated home, as whole processes timed the same way (hyperfine), warm, on every shape of
# home: wide (about 300,000 entries over many folders of many files), deep (most entries in a
# few folders, 9 files to a folder), comb3000 and comb6000 (Downloads holding a chain of folders
# 3,000 and 6,000 deep, a folder of 5 small files beside each link) and flat (200,000 small files
# in Downloads). Targets: on wide and deep, the Smart Scan at most 0.4 x du's wall time and its
# peak memory no more than before; on the comb and flat shapes at most 0.5 x du's, and on the
# comb at most 20 MiB of memory. The CPU time per entry is shown beside du's (recorded in the
# summary of scripts/run-benchmarks.sh).
#
# What each side visits: du every entry below the folders, hidden ones too, counting each
# folder's own blocks. The Smart Scan, through its six categories, the same folders: the
# top-level children's trees (hidden entries inside them left out, folders' own blocks not
# counted), Large & Old Files' roots entry by entry (hidden left out), and a few named files.
set -euo pipefail
# --help prints the comment above.
[[ ${1:-} == --help || ${1:-} == -h ]] && exec sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
build_dir=${1:?usage: scan_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/scan_bench"
# The Smart Scan's peak memory on the wide and deep homes before its walks were spread over
# threads (5.1 MiB), which it must not exceed.
reference_peak_kib=5222

work=$(mktemp -d /tmp/sorrel-scan-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
for shape in ${SORREL_BENCH_SHAPES:-wide deep comb3000 comb6000 flat}; do
    home="$work/home-$shape"
    SORREL_BENCH_SHAPE=$shape "$bench" --make-home="$home" > /dev/null
    entries=$(find "$home" -mindepth 1 | wc -l)
    mapfile -t folders < <("$bench" --folders="$home")
    du -sk "${folders[@]}" > /dev/null # warm

    case $shape in
    wide | deep) target=0.4 peak_limit=$reference_peak_kib ;;
    comb*) target=0.5 peak_limit=20480 ;;
    *) target=0.5 peak_limit=- ;;
    esac

    echo "Smart Scan vs du -sk, $shape home of $entries entries (warm, whole processes)"
    compare_processes "$entries" entry "$(runs_for "$shape")" \
        "du -sk (the same folders)" "du -sk $(printf '%q ' "${folders[@]}")" \
        "Smart Scan" "$(printf '%q' "$bench") --scan-once $(printf '%q' "$home")"
    record_ratio "Smart Scan" "$shape" "Smart Scan" "du -sk (the same folders)" "$target" "$entries"
    peak=$(median_of "$memory_runs" "$bench" --scan-once "$home")
    echo "  Smart Scan peak resident memory: $peak KiB"
    record_memory "Smart Scan" "$shape" "$peak" "$peak_limit"
    rm -rf "$home"
done
