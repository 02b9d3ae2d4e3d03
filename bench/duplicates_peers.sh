#!/usr/bin/env bash
# Searches one generated tree of 100,000 files (about 1.5 GB, 10% copies, some equal-size
# look-alikes that differ only after 4 KiB) for duplicates with our engine (duplicates_bench)
# and with jdupes -r -Q, rmlint and fdupes -r, in the same run, on the warm tree. Checks that
# every tool reports the same groups, and prints our peak memory per listed file.
# Targets: the same groups as the peers, faster than each of them, under 300 bytes per file.
set -euo pipefail
export LC_ALL=C
tab=$'\t'
build_dir=${1:?usage: duplicates_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/duplicates_bench"

work=$(mktemp -d /tmp/sorrel-duplicates-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
"$bench" --make-tree="$tree"
files=$(find "$tree" -type f | wc -l)
find "$tree" -type f -exec cat {} + > /dev/null # warm the cache

# Groups as lines of tab-separated sorted paths, the lines sorted; from the fdupes format
# (one path per line, a blank line after each group).
normalise() {
    awk 'BEGIN { group = 1 } NF { print group "\t" $0; next } { group++ }' | sort -t "$tab" -k1,1n -k2,2 |
        awk -F "$tab" 'BEGIN { last = -1 } $1 != last { if (NR > 1) print line; line = $2; last = $1; next }
                       { line = line "\t" $2 } END { if (NR > 0) print line }' | sort
}

echo "duplicate search on $files files (warm)"
"$bench" --groups="$tree" > "$work/ours.txt"
echo "our engine: $(wc -l < "$work/ours.txt") groups"

compare() {
    local name=$1 file=$2
    if cmp -s "$work/ours.txt" "$file"; then
        echo "$name: the same $(wc -l < "$file") groups"
    else
        echo "$name: DIFFERENT groups ($(wc -l < "$file") against our $(wc -l < "$work/ours.txt"))"
    fi
}

peers=()
if command -v jdupes > /dev/null; then
    jdupes -r -Q "$tree" 2> /dev/null | normalise > "$work/jdupes.txt"
    compare "jdupes -r -Q" "$work/jdupes.txt"
    peers+=(jdupes)
fi
if command -v fdupes > /dev/null; then
    fdupes -r "$tree" 2> /dev/null | normalise > "$work/fdupes.txt"
    compare "fdupes -r" "$work/fdupes.txt"
    peers+=(fdupes)
fi
if command -v rmlint > /dev/null; then
    (cd "$work" && rmlint -T df -o fdupes:"$work/rmlint.txt" "$tree" > /dev/null 2>&1) || true
    normalise < "$work/rmlint.txt" > "$work/rmlint-groups.txt"
    compare "rmlint -T df" "$work/rmlint-groups.txt"
    peers+=(rmlint)
fi
if ((${#peers[@]} < 3)); then
    echo "some peers are missing (scripts/install-deps.sh --bench installs them)"
fi

SORREL_BENCH_DUPLICATES_TREE="$tree" "$bench" --benchmark_repetitions=3 \
    --benchmark_report_aggregates_only=true
quiet_search() { "$bench" --groups="$tree" 2> /dev/null; }
time_command "our engine (whole process)" 3 "$files" files quiet_search
for peer in "${peers[@]}"; do
    case $peer in
    jdupes) time_command "jdupes -r -Q DIR" 3 "$files" files jdupes -r -Q "$tree" ;;
    fdupes) time_command "fdupes -r DIR" 3 "$files" files fdupes -r "$tree" ;;
    # rmlint replaces its output file, so it must never be pointed at /dev/null.
    rmlint) time_command "rmlint -T df DIR" 1 "$files" files \
        rmlint -T df -o fdupes:"$work/rmlint-timed.txt" "$tree" ;;
    esac
done 2> /dev/null
