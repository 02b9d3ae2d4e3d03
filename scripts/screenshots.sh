#!/usr/bin/env bash
# Takes screenshots of the real window on a virtual X display, in the light and the dark
# appearance, at the window's minimum size (960 × 640) or the size given: the splash, then each
# destination given.
#
#   scripts/screenshots.sh [--content] [--size WIDTHxHEIGHT] OUTPUT_FOLDER [DESTINATION...]
#
# DESTINATION is a sidebar case name (dashboard, settings, systemJunk, …), or "all" for every
# one in sidebar order; the dashboard when none is given. Writes OUTPUT_FOLDER/splash-light.png,
# OUTPUT_FOLDER/<destination>-dark.png and so on. The application runs on a fresh temporary home
# unless SCREENSHOT_HOME names a fixture home to show, and on a fresh data folder unless
# SCREENSHOT_DATA names one (the database and quarantine live there). With --content, each
# appearance gets a fresh generated home (testing/sorrel-test-home: something for every
# destination), and each destination's scan or load runs and ends before its screenshot.
# Needs the application built (make build, or BUILD_DIR=...).
set -euo pipefail

content=0
size=960x640
while [ $# -gt 0 ]; do
    case "$1" in
    --content) content=1; shift ;;
    --size) size="${2:-}"; shift 2 ;;
    *) break ;;
    esac
done
if [ $# -lt 1 ] || ! [[ "$size" =~ ^[0-9]+x[0-9]+$ ]]; then
    echo "usage: $0 [--content] [--size WIDTHxHEIGHT] OUTPUT_FOLDER [DESTINATION...]" >&2
    exit 2
fi
# The virtual screen holds the window with room to spare.
width=${size%x*}
height=${size#*x}
screen="$(( width > 1180 ? width + 100 : 1280 ))x$(( height > 700 ? height + 100 : 800 ))x24"
output=$(realpath -m "$1")
shift
destinations="${*:-dashboard}"

root=$(cd "$(dirname "$0")/.." && pwd)
binary="${BUILD_DIR:-$root/build}/SorrelApp/sorrel"
generator="${BUILD_DIR:-$root/build}/testing/sorrel-test-home"
for program in "$binary" $([ $content = 1 ] && echo "$generator"); do
    if [ ! -x "$program" ]; then
        echo "$program is not built; run make build first" >&2
        exit 1
    fi
done
"$root/scripts/install-deps.sh" --screenshots

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$output"
mkdir -m 700 "$scratch/runtime"

for appearance in light dark; do
    home="${SCREENSHOT_HOME:-$scratch/home}"
    data="${SCREENSHOT_DATA:-$scratch/data}"
    if [ $content = 1 ]; then
        # What one appearance's tour changes (the quarantine, the exclusions) must not show in
        # the other's.
        home="$scratch/$appearance/home"
        data="$scratch/$appearance/data"
        "$generator" "$home" >/dev/null
    fi
    mkdir -p "$home"
    # Reduced motion, so that the splash stands at its final look when it is captured.
    env -u QT_QPA_PLATFORM -u WAYLAND_DISPLAY \
        HOME="$home" XDG_DATA_HOME="$data" XDG_CONFIG_HOME="$scratch/$appearance/config" \
        XDG_RUNTIME_DIR="$scratch/runtime" \
        SORREL_APPEARANCE="$appearance" SORREL_REDUCE_MOTION=1 \
        SORREL_SCREENSHOT_DIR="$output" SORREL_SCREENSHOT_DESTINATIONS="$destinations" \
        SORREL_SCREENSHOT_CONTENT="$content" SORREL_SCREENSHOT_SIZE="$size" \
        timeout 600 xvfb-run --auto-servernum --server-args="-screen 0 $screen" "$binary"
done
