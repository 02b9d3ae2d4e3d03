#!/bin/sh
# The peer of scan_bench: `du -sk` over the folders a Smart Scan reads, on a home that
# scan_bench built and kept (scan_bench --keep FOLDER; the home is FOLDER/full).
#   bench/scan_peers.sh FOLDER/full
set -eu
home=${1:?usage: scan_peers.sh HOME}
cd "$home"
set -- "Library/Caches" "Library/Caches/Homebrew" "Library/Logs" ".Trash" "Downloads" \
    "Documents" "Desktop" "Movies" "Pictures" ".npm" ".cache/yarn" "go/pkg/mod" ".gradle/caches" \
    "Library/Application Support/Google/Chrome/Default/Code Cache" \
    "Library/Application Support/Google/Chrome/Profile 1/GPUCache" \
    "Library/Application Support/Firefox/Profiles/x.default/cache2" \
    "Library/Application Support/com.apple.sharedfilelist/ApplicationRecentDocuments" \
    "Library/Safari/History.db"
du -sk "$@" > /dev/null # warm
for run in 1 2 3 4 5; do
    /usr/bin/time -f "du -sk run $run: %e s, %M KiB peak" du -sk "$@" > /dev/null
done
