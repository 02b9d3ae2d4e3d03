#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace SorrelBench {

// Adds a row to the summary table that scripts/run-benchmarks.sh prints at the end of a run (the
// file named by SORREL_BENCH_SUMMARY; nothing without it), in the columns of
// scripts/bench-timing.sh: the ratio of our median wall time to a peer's, against `target`, the
// largest ratio allowed.
inline void recordRatio(const std::string &what, const std::string &shape,
                        const std::string &against, double oursMs, double peerMs, double target)
{
    const char *summary = std::getenv("SORREL_BENCH_SUMMARY");
    if (summary == nullptr || *summary == '\0' || peerMs <= 0)
        return;
    std::FILE *file = std::fopen(summary, "a");
    if (file == nullptr)
        return;
    const double ratio = oursMs / peerMs;
    std::fprintf(file, "%-14s %-8s %-22s %10.1f %10.1f %6.2f %7.2f %-7s\n", what.c_str(),
                 shape.c_str(), against.c_str(), oursMs, peerMs, ratio, target,
                 ratio <= target ? "met" : "MISSED");
    std::fclose(file);
}

// Adds a row to the same summary: a peak resident memory in KiB against the most it may be
// (`limitKib`, or a negative value when there is none).
inline void recordMemory(const std::string &what, const std::string &shape, long kib, long limitKib)
{
    const char *summary = std::getenv("SORREL_BENCH_SUMMARY");
    if (summary == nullptr || *summary == '\0')
        return;
    std::FILE *file = std::fopen(summary, "a");
    if (file == nullptr)
        return;
    const std::string limit = limitKib < 0 ? "-" : std::to_string(limitKib);
    const char *result = limitKib < 0 ? "-" : kib <= limitKib ? "met" : "MISSED";
    std::fprintf(file, "%-14s %-8s %-22s %10ld %10s %6s %7s %-7s\n", what.c_str(), shape.c_str(),
                 "peak memory KiB", kib, limit.c_str(), "", "", result);
    std::fclose(file);
}

} // namespace SorrelBench
