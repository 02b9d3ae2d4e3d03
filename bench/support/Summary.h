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

// Adds a row to the summary table for a peak resident memory against the figure it must not
// exceed (negative when there is none), as scripts/bench-timing.sh's record_memory writes it.
inline void recordMemory(const std::string &what, const std::string &shape, long peakKiB,
                         long referenceKiB)
{
    const char *summary = std::getenv("SORREL_BENCH_SUMMARY");
    if (summary == nullptr || *summary == '\0')
        return;
    std::FILE *file = std::fopen(summary, "a");
    if (file == nullptr)
        return;
    const std::string peak = peakKiB >= 0 ? std::to_string(peakKiB) : "-";
    const std::string reference = referenceKiB >= 0 ? std::to_string(referenceKiB) : "-";
    const char *result = peakKiB < 0               ? "not run"
                         : referenceKiB < 0        ? "-"
                         : peakKiB <= referenceKiB ? "met"
                                                   : "MISSED";
    std::fprintf(file, "%-14s %-8s %-22s %10s %10s %6s %7s %-7s %s\n", what.c_str(), shape.c_str(),
                 "peak memory KiB", peak.c_str(), reference.c_str(), "", "", result, "");
    std::fclose(file);
}

} // namespace SorrelBench
