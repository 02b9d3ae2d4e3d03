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
