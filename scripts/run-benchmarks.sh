#!/usr/bin/env bash
# Runs every benchmark of a build: each BUILD_DIR/bench/*_bench executable, then each
# bench/*_peers.sh with BUILD_DIR as its argument (the peer tools on the same data).
# Benchmarks make their data under /tmp and remove it. Exits non-zero if any of them failed.
set -uo pipefail
build_dir=${1:?usage: run-benchmarks.sh BUILD_DIR}
build_dir=$(cd "$build_dir" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)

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

if ((${#failed[@]} > 0)); then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
