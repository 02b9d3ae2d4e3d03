#!/usr/bin/env bash
# Searches one generated tree of 100,000 files (about 1.5 GB, 10% copies, some equal-size
# look-alikes that differ only after 4 KiB) for duplicates with our engine (duplicates_bench)
# and with jdupes -r -Q, rmlint and fdupes -r, in the same run, on the warm tree, in both
# shapes: wide (100 files to a folder) and deep (9 files to a folder, many levels down). Checks
# that every tool reports the same groups, prints our peak memory per listed file, and times
# whole processes the same way (hyperfine). Targets: the same groups as the peers, at most
# 0.4 x the wall time of jdupes -r -Q -A -H, under 300 bytes per file.
#
# What each side visits: every file of the tree (there are no hidden entries); jdupes -A leaves
# hidden files out as we do, -H counts hard links as duplicates (there are none).
set -euo pipefail
# --help prints the comment above.
[[ ${1:-} == --help || ${1:-} == -h ]] && exec sed -n '2,/^set /{/^#/s/^# \{0,1\}//p}' "$0"
export LC_ALL=C
tab=$'\t'
build_dir=${1:?usage: duplicates_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/duplicates_bench"

work=$(mktemp -d /tmp/sorrel-duplicates-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Groups as lines of tab-separated sorted paths, the lines sorted; from the fdupes format
# (one path per line, a blank line after each group).
normalise() {
    awk 'BEGIN { group = 1 } NF { print group "\t" $0; next } { group++ }' | sort -t "$tab" -k1,1n -k2,2 |
        awk -F "$tab" 'BEGIN { last = -1 } $1 != last { if (NR > 1) print line; line = $2; last = $1; next }
                       { line = line "\t" $2 } END { if (NR > 0) print line }' | sort
}

compare() {
    local name=$1 file=$2
    if cmp -s "$work/ours.txt" "$file"; then
        echo "$name: the same $(wc -l < "$file") groups"
    else
        echo "$name: DIFFERENT groups ($(wc -l < "$file") against our $(wc -l < "$work/ours.txt"))"
    fi
}

for shape in wide deep; do
    tree="$work/tree-$shape"
    SORREL_BENCH_SHAPE=$shape "$bench" --make-tree="$tree"
    files=$(find "$tree" -type f | wc -l)
    find "$tree" -type f -exec cat {} + > /dev/null # warm the cache

    echo "duplicate search, $shape tree of $files files (warm)"
    "$bench" --groups="$tree" > "$work/ours.txt"
    echo "our engine: $(wc -l < "$work/ours.txt") groups"

    peers=()
    if command -v jdupes > /dev/null; then
        jdupes -r -Q -A -H "$tree" 2> /dev/null | normalise > "$work/jdupes.txt"
        compare "jdupes -r -Q -A -H" "$work/jdupes.txt"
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

    ours="$(printf '%q' "$bench") --groups=$(printf '%q' "$tree") 2> /dev/null"
    quoted=$(printf '%q' "$tree")
    commands=()
    for peer in "${peers[@]}"; do
        case $peer in
        jdupes) commands+=("jdupes -r -Q -A -H DIR" "jdupes -r -Q -A -H $quoted") ;;
        esac
    done
    commands+=("our engine" "$ours")
    compare_processes "$files" file 3 "${commands[@]}" 2> /dev/null
    record_ratio duplicates "$shape" "our engine" "jdupes -r -Q -A -H DIR" 0.4 "$files"
    peak=$(median_of "$memory_runs" peak_kib "$bench" --groups="$tree")
    echo "  our engine peak resident memory: $peak KiB"
    record_memory duplicates "$shape" "$peak" -
    # The slower peers once each, against our engine again.
    commands=("our engine" "$ours")
    for peer in "${peers[@]}"; do
        case $peer in
        fdupes) commands+=("fdupes -r DIR" "fdupes -r $quoted") ;;
        # rmlint replaces its output file, so it must never be pointed at /dev/null.
        rmlint) commands+=("rmlint -T df DIR" "rmlint -T df -o fdupes:$(printf '%q' "$work/rmlint-timed.txt") $quoted") ;;
        esac
    done
    if ((${#commands[@]} > 2)); then
        compare_processes "$files" file 1 "${commands[@]}" 2> /dev/null
    else
        last_comparison=""
    fi
    record_ratio duplicates "$shape" "our engine" "fdupes -r DIR" - "$files"
    record_ratio duplicates "$shape" "our engine" "rmlint -T df DIR" - "$files"
done
