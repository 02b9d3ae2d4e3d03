#!/usr/bin/env bash
# Times a Smart Scan (scan_bench) and `du -sk` over the same folders of one generated home of
# about 300,000 entries, in the same run, after warming the home into the cache. The Smart
# Scan's target: no slower than du over the folders the six categories read.
set -euo pipefail
build_dir=${1:?usage: scan_peers.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/bench-timing.sh
source "$here/../scripts/bench-timing.sh"
bench="$build_dir/bench/scan_bench"

work=$(mktemp -d /tmp/sorrel-scan-peers-XXXXXX)
trap 'rm -rf "$work"' EXIT
home="$work/home"
"$bench" --make-home="$home"
entries=$(find "$home" -mindepth 1 | wc -l)
mapfile -t folders < <("$bench" --folders="$home")
du -sk "${folders[@]}" > /dev/null # warm

echo "Smart Scan vs du on $entries entries (warm)"
"$bench" --time-scan="$home"
time_command "du -sk (the same folders)" 5 "$entries" entries du -sk "${folders[@]}"
