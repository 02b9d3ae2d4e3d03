#!/usr/bin/env bash
# Runs every benchmark of a build: each BUILD_DIR/bench/*_bench executable, then each
# bench/*_peers.sh with BUILD_DIR as its argument (the peer tools on the same data).
# Benchmarks make their data under /tmp and remove it. Ends with a summary table of every
# comparison with a peer that the run made, and of the peak memory figures. Exits non-zero if any
# of them failed.
set -uo pipefail
build_dir=${1:?usage: run-benchmarks.sh BUILD_DIR}
build_dir=$(cd "$build_dir" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)

# The benchmarks and peer scripts add a row per comparison to this file; the table is printed at
# the end.
SORREL_BENCH_SUMMARY=$(mktemp /tmp/sorrel-bench-summary-XXXXXX)
export SORREL_BENCH_SUMMARY
trap 'rm -f "$SORREL_BENCH_SUMMARY"' EXIT
# shellcheck source=scripts/bench-timing.sh
source "$source_dir/scripts/bench-timing.sh"
started=$(date +%s)
load_before=$(cut -d' ' -f1-3 /proc/loadavg)

failed=()
shopt -s nullglob
for bench in "$build_dir"/bench/*_bench; do
    [[ -x $bench ]] || continue
    echo "=== $(basename "$bench")"
    "$bench" || failed+=("$(basename "$bench")")
done
for peers in "$source_dir"/bench/*_peers.sh; do
    echo "=== $(basename "$peers")"
    bash "$peers" "$build_dir" || failed+=("$(basename "$peers")")
done

echo
echo "=== summary: ratios of median wall times (warm; whole processes, except the walker's and"
echo "    SHA-256's own in-process figures and the screen's first paint); a ratio meets its target"
echo "    when it is at most the target. Load average before: $load_before; after: $(cut -d' ' -f1-3 /proc/loadavg);"
echo "    the whole run took $(($(date +%s) - started)) s."
summary_header
cat "$SORREL_BENCH_SUMMARY"

if ((${#failed[@]} > 0)); then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
