# shellcheck shell=bash
# Shared by the bench/*_peers.sh scripts (source it): times peer tools on the benchmark data.

# The median wall time of the last time_command, in milliseconds, kept for record_times.
# shellcheck disable=SC2034 # read by the scripts that source this file
last_median_ms=""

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
    local sorted
    sorted=$(printf '%s\n' "${times[@]}" | sort -n)
    # shellcheck disable=SC2034 # read by the scripts that source this file
    last_median_ms=$(awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] / 1000 }' <<< "$sorted")
    # The label goes through the environment: awk -v would expand its backslashes.
    LABEL=$label awk -v amount="$amount" -v unit="$unit" '
        { t[NR] = $1 }
        END {
            label = ENVIRON["LABEL"]
            best = t[1]; median = t[int((NR + 1) / 2)]
            if (unit == "bytes")
                rate = sprintf("%.2f GB/s", amount / best / 1000)
            else
                rate = sprintf("%.0f %s/s", amount / (best / 1e6), unit)
            printf "%-44s best %9.1f ms   median %9.1f ms   %s\n", label, best / 1000, median / 1000, rate
        }' <<< "$sorted"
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
    # A command that fails makes hyperfine fail; the comparison is then left out (its rows in
    # the summary say so) and the script goes on to its other measurements.
    if ! hyperfine --warmup 1 --runs "$runs" --style none --export-csv "$csv" "${arguments[@]}" > /dev/null; then
        echo "  the comparison failed: a command ended with an error"
        last_comparison=""
        rm -f "$csv"
        return 0
    fi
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
# by SORREL_BENCH_SUMMARY, one row per target. Without that variable nothing is recorded. Every
# comparison a script makes adds its row, also when a side could not be measured (a peer that is
# not installed, a command that failed): the row then says "not run".
summary_format='%-14s %-8s %-22s %10s %10s %6s %7s %-7s %s\n'

summary_header() {
    # shellcheck disable=SC2059
    printf "$summary_format" comparison shape "against" "ours ms" "peer ms" ratio target result \
        "CPU us per entry (ours / peer)"
}

# summary_row WHAT SHAPE AGAINST OURS PEER RATIO TARGET RESULT [CPU]
summary_row() {
    [[ -n ${SORREL_BENCH_SUMMARY:-} ]] || return 0
    local target=$7
    [[ $target =~ ^[0-9]+(\.[0-9]+)?$ ]] && target=$(LC_ALL=C printf '%.2f' "$target")
    # shellcheck disable=SC2059
    printf "$summary_format" "$1" "$2" "$3" "$4" "$5" "$6" "$target" "$8" "${9:-}" >> "$SORREL_BENCH_SUMMARY"
}

# The ratio of two wall times in milliseconds against TARGET (the largest ratio allowed, or "-"
# when there is none), as "RATIO RESULT".
ratio_and_result() {
    awk -v ours="$1" -v peer="$2" -v target="$3" 'BEGIN {
        ratio = ours / peer
        printf "%.2f %s", ratio, target == "-" ? "-" : ratio <= target ? "met" : "MISSED"
    }'
}

# record_ratio WHAT SHAPE OURS PEER TARGET AMOUNT
# Adds to the summary the ratio of the median wall time of command OURS to that of command PEER
# in the last compare_processes (names as given to it), against TARGET, the largest ratio
# allowed (or "-"), with each side's CPU time per unit of AMOUNT.
record_ratio() {
    local what=$1 shape=$2 ours=$3 peer=$4 target=$5 amount=$6 times
    times=$(awk -F, -v ours="$ours" -v peer="$peer" -v amount="$amount" '
        NR == 1 { next }
        $1 == ours { ourWall = $4; ourCpu = $5 + $6 }
        $1 == peer { peerWall = $4; peerCpu = $5 + $6 }
        END {
            if (ourWall == "" || peerWall == "") exit
            printf "%.1f %.1f %.2f / %.2f", ourWall * 1000, peerWall * 1000,
                ourCpu * 1e6 / amount, peerCpu * 1e6 / amount
        }' <<< "$last_comparison")
    if [[ -z $times ]]; then
        summary_row "$what" "$shape" "$peer" - - - "$target" "not run"
        return 0
    fi
    local ours_ms peer_ms cpu ratio result
    read -r ours_ms peer_ms cpu <<< "$times"
    read -r ratio result <<< "$(ratio_and_result "$ours_ms" "$peer_ms" "$target")"
    summary_row "$what" "$shape" "$peer" "$ours_ms" "$peer_ms" "$ratio" "$target" "$result" "$cpu"
}

# record_times WHAT SHAPE AGAINST OURS_MS PEER_MS TARGET
# Adds to the summary the ratio of two median wall times measured otherwise (time_command, a
# benchmark's own figures), against TARGET (or "-"); an empty time means that side did not run.
record_times() {
    if [[ -z $4 || -z $5 ]]; then
        summary_row "$1" "$2" "$3" "${4:--}" "${5:--}" - "$6" "not run"
        return 0
    fi
    local ratio result
    read -r ratio result <<< "$(ratio_and_result "$4" "$5" "$6")"
    summary_row "$1" "$2" "$3" "$4" "$5" "$ratio" "$6" "$result"
}

# record_memory WHAT SHAPE KIB REFERENCE_KIB
# Adds to the summary a peak resident memory against the figure it must not exceed (REFERENCE_KIB,
# or "-" when there is none to compare with).
record_memory() {
    local result="-"
    if [[ $4 != - && $3 =~ ^[0-9]+$ ]]; then
        result=$( (($3 <= $4)) && echo met || echo MISSED)
    fi
    summary_row "$1" "$2" "peak memory KiB" "$3" "$4" "" "" "$result"
}

# benchmark_median_ms CSV NAME
# The median real time in milliseconds of benchmark NAME in a Google Benchmark CSV report
# (written with --benchmark_out_format=csv and --benchmark_repetitions), or nothing.
benchmark_median_ms() {
    awk -F, -v name="\"${2}_median\"" '
        $1 == name {
            scale = $5 == "ns" ? 1e-6 : $5 == "us" ? 1e-3 : $5 == "s" ? 1000 : 1
            printf "%.1f", $3 * scale
        }' "$1"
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

# runs_for SHAPE
# Prints how many runs of each command make a median of whole-process times on a tree of that
# shape. A comb's runs last a tenth of a second, which a passing disturbance of the machine moves
# most: their median is taken over more of them.
runs_for() {
    case $1 in
    comb*) echo 11 ;;
    *) echo 5 ;;
    esac
}

# Processes whose peak memory makes one figure: a peak moves by a few percent from run to run
# with how many threads happened to start, so a figure is the median, as the times are.
memory_runs=5

# median_of RUNS COMMAND...
# Runs COMMAND RUNS times and prints the median of the numbers it printed (the last line of each
# run's output).
median_of() {
    local runs=$1
    shift
    for ((run = 0; run < runs; run++)); do
        "$@" | tail -n 1
    done | sort -n | awk '{ v[NR] = $1 } END { if (NR > 0) print v[int((NR + 1) / 2)] }'
}
