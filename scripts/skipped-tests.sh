#!/usr/bin/env bash
# Lists the test cases that the last ctest run in BUILD_DIR skipped, with the reason each gave.
# ctest counts a test program as passed when some of its cases skip, so without this list a
# skip goes unseen. Prints nothing when no case was skipped; always exits 0.
#
#   scripts/skipped-tests.sh [BUILD_DIR]     (build by default)
set -euo pipefail
build_dir=${1:-build}
log="$build_dir/Testing/Temporary/LastTest.log"
[ -f "$log" ] || exit 0

# The log holds each program's whole output between "Output:" and "<end of output>", after a
# line "N/M Test: PROGRAM". GoogleTest writes "FILE:LINE: Skipped", the reason on the next line,
# and at the case's end "[  SKIPPED ] Suite.Case (N ms)".
skipped=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { program = $3; next }
    /^Output:$/ { output = 1; reason = ""; next }
    /^<end of output>$/ { output = 0; next }
    !output { next }
    /: Skipped$/ { if ((getline line) > 0) reason = line; next }
    /^\[  SKIPPED \] [^ ]+ \([0-9]+ ms\)$/ {
        printf "  %s: %s%s\n", program, $4, (reason == "" ? "" : " (" reason ")")
        reason = ""
    }
' "$log" | sort)

[ -n "$skipped" ] || exit 0
count=$(printf '%s\n' "$skipped" | wc -l)
programs=$(printf '%s\n' "$skipped" | cut -d: -f1 | sort -u | wc -l)
echo
echo "Skipped test cases: $count, in $programs program(s) that ctest shows as passed:"
printf '%s\n' "$skipped"
