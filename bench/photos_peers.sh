#!/usr/bin/env bash
# Searches one generated set of 2,020 photos (1,700 scenes, 150 of them with two planted
# look-alikes, 20 with an exact copy) with our engine (photos_bench) and with findimagedupes,
# in the same run, on the warm set. Prints each tool's rate in photos per second and how many
# planted sets each found whole. Targets: faster than findimagedupes, every planted set found.
set -euo pipefail
# --help prints the comment above.
[[ ${1:-} == --help || ${1:-} == -h ]] && exec sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
export LC_ALL=C
build_dir=${1:?usage: photos_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/photos_bench"

work=$(mktemp -d /tmp/sorrel-photos-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
set_dir="$work/photos"
"$bench" --make-set="$set_dir" 2> /dev/null
photos=$(find "$set_dir" -type f | wc -l)
find "$set_dir" -type f -exec cat {} + > /dev/null # warm the cache

# Planted sets (names, sorted, tab-separated) found whole as one group of a tool's output.
planted_found() {
    local groups=$1
    sort_fields < "$work/planted.txt" | sort > "$work/planted-sorted.txt"
    sort_fields < "$groups" | sort > "$work/groups-sorted.txt"
    comm -12 "$work/planted-sorted.txt" "$work/groups-sorted.txt" | wc -l
}
sort_fields() {
    while IFS= read -r line; do
        tr '\t' '\n' <<< "$line" | sort | paste -sd '\t'
    done
}

echo "photo search on $photos photos (warm)"
"$bench" --search="$set_dir" > "$work/ours.txt" 2> "$work/ours-report.txt" || true
grep -v XDG_RUNTIME_DIR "$work/ours-report.txt" || true
quiet_search() { "$bench" --search="$set_dir" 2> /dev/null || true; }
time_command "our engine (whole process)" 3 "$photos" photos quiet_search
ours_ms=$last_median_ms
peer_ms=""

if command -v findimagedupes > /dev/null; then
    start=$(date +%s%N)
    findimagedupes -R -q "$set_dir" > "$work/findimagedupes-raw.txt" 2> /dev/null || true
    end=$(date +%s%N)
    # One group per line, space-separated paths; keep the names.
    awk '{ line = ""; for (i = 1; i <= NF; i++) { n = split($i, parts, "/");
           line = line (i > 1 ? "\t" : "") parts[n] } print line }' \
        "$work/findimagedupes-raw.txt" > "$work/findimagedupes.txt"
    seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e9 }')
    peer_ms=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.1f", ns / 1e6 }')
    rate=$(awk -v ns=$((end - start)) -v n="$photos" 'BEGIN { printf "%.1f", n / (ns / 1e9) }')
    echo "findimagedupes -R: $seconds s, $rate photos per second, $(wc -l < "$work/findimagedupes.txt") groups," \
        "planted sets found whole: $(planted_found "$work/findimagedupes.txt") of $(wc -l < "$work/planted.txt")"
else
    echo "findimagedupes is not installed (scripts/install-deps.sh --bench installs it)"
fi
echo "our engine: $(wc -l < "$work/ours.txt") groups," \
    "planted sets found whole: $(planted_found "$work/ours.txt") of $(wc -l < "$work/planted.txt")"
record_times photos - "findimagedupes -R" "$ours_ms" "$peer_ms" 1
