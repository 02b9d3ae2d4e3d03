# shellcheck shell=bash
# Shared by the bench/*_peers.sh scripts (source it): times peer tools on the benchmark data.

# time_command LABEL RUNS AMOUNT UNIT COMMAND...
# Runs COMMAND RUNS times with its output discarded and prints the fastest and the median wall
# time, and the rate of the fastest run: AMOUNT UNITs per second (bytes are shown in GB/s).
time_command() {
    local label=$1 runs=$2 amount=$3 unit=$4
    shift 4
    local times=() start end
    for ((run = 0; run < runs; run++)); do
        start=$(date +%s%N)
        "$@" > /dev/null
        end=$(date +%s%N)
        times+=($(((end - start) / 1000)))
    done
    # The label goes through the environment: awk -v would expand its backslashes.
    printf '%s\n' "${times[@]}" | sort -n | LABEL=$label awk -v amount="$amount" -v unit="$unit" '
        { t[NR] = $1 }
        END {
            label = ENVIRON["LABEL"]
            best = t[1]; median = t[int((NR + 1) / 2)]
            if (unit == "bytes")
                rate = sprintf("%.2f GB/s", amount / best / 1000)
            else
                rate = sprintf("%.0f %s/s", amount / (best / 1e6), unit)
            printf "%-44s best %9.1f ms   median %9.1f ms   %s\n", label, best / 1000, median / 1000, rate
        }'
}

# The hyperfine table of the last compare_processes, kept for record_ratio.
last_comparison=""

# compare_processes AMOUNT UNIT RUNS NAME COMMAND [NAME COMMAND]...
# Times whole processes with hyperfine, each the same way: one warm-up run, then RUNS runs of
# each COMMAND (a shell command line). Prints, per command, the median wall time, the mean CPU
# time (user and system, of the process and its children), that CPU time per UNIT of AMOUNT,
# and the ratio of its median wall time to the first command's.
compare_processes() {
    local amount=$1 unit=$2 runs=$3
    shift 3
    local arguments=()
    while (($# >= 2)); do
        arguments+=(--command-name "$1" "$2")
        shift 2
    done
    local csv
    csv=$(mktemp /tmp/sorrel-hyperfine-XXXXXX)
    hyperfine --warmup 1 --runs "$runs" --style none --export-csv "$csv" "${arguments[@]}" > /dev/null
    # Columns: command, mean, stddev, median, user, system, min, max (seconds).
    awk -F, -v amount="$amount" -v unit="$unit" '
        NR == 1 { next }
        {
            median = $4; cpu = $5 + $6
            if (NR == 2) base = median
            printf "  %-34s wall median %8.1f ms   CPU %8.1f ms   %5.2f us CPU per %s   wall ratio %.2f\n",
                $1, median * 1000, cpu * 1000, cpu * 1e6 / amount, unit, median / base
        }' "$csv"
    last_comparison=$(cat "$csv")
    rm -f "$csv"
}

# The summary table that scripts/run-benchmarks.sh prints at the end of a run: the file named
# by SORREL_BENCH_SUMMARY, one row per target. Without that variable nothing is recorded.
summary_header() {
    printf '%-14s %-5s %-22s %10s %10s %6s %7s %-7s %s\n' comparison shape "against" \
        "ours ms" "peer ms" ratio target result "CPU us per entry (ours / peer)"
}

# record_ratio WHAT SHAPE OURS PEER TARGET AMOUNT
# Adds to the summary the ratio of the median wall time of command OURS to that of command PEER
# in the last compare_processes (names as given to it), against TARGET, the largest ratio
# allowed, with each side's CPU time per unit of AMOUNT.
record_ratio() {
    [[ -n ${SORREL_BENCH_SUMMARY:-} && -n $last_comparison ]] || return 0
    awk -F, -v what="$1" -v shape="$2" -v ours="$3" -v peer="$4" -v target="$5" -v amount="$6" '
        NR == 1 { next }
        $1 == ours { ourWall = $4; ourCpu = $5 + $6 }
        $1 == peer { peerWall = $4; peerCpu = $5 + $6 }
        END {
            if (ourWall == "" || peerWall == "") exit
            ratio = ourWall / peerWall
            printf "%-14s %-5s %-22s %10.1f %10.1f %6.2f %7.2f %-7s %.2f / %.2f\n", what, shape,
                peer, ourWall * 1000, peerWall * 1000, ratio, target,
                ratio <= target ? "met" : "MISSED", ourCpu * 1e6 / amount, peerCpu * 1e6 / amount
        }' <<< "$last_comparison" >> "$SORREL_BENCH_SUMMARY"
}

# record_memory WHAT SHAPE KIB REFERENCE_KIB
# Adds to the summary a peak resident memory against the figure it must not exceed (REFERENCE_KIB,
# or "-" when there is none to compare with).
record_memory() {
    [[ -n ${SORREL_BENCH_SUMMARY:-} ]] || return 0
    local result="-"
    if [[ $4 != - && $3 =~ ^[0-9]+$ ]]; then
        result=$( (($3 <= $4)) && echo met || echo MISSED)
    fi
    printf '%-14s %-5s %-22s %10s %10s %6s %7s %-7s\n' "$1" "$2" "peak memory KiB" "$3" "$4" "" "" \
        "$result" >> "$SORREL_BENCH_SUMMARY"
}

# peak_kib COMMAND...
# Runs COMMAND with its output discarded and prints its peak resident memory in KiB (GNU time).
peak_kib() {
    local report
    report=$(mktemp /tmp/sorrel-peak-XXXXXX)
    /usr/bin/time -f %M -o "$report" "$@" > /dev/null 2>&1 || true
    cat "$report"
    rm -f "$report"
}
