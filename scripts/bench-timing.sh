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
    rm -f "$csv"
}
