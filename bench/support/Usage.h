#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace SorrelBench {

// The closing lines of the usage of a program run by Google Benchmark.
inline constexpr const char *benchmarkFlagsUsage =
    "Other arguments go to Google Benchmark: --benchmark_filter=REGEX, "
    "--benchmark_repetitions=N,\n"
    "--benchmark_list_tests=true (lists the benchmarks), --benchmark_out=FILE and the others of\n"
    "its own --help.\n";

// True when the arguments ask for help ("--help" or "-h" anywhere): prints `usage`, the
// program's own options, on standard output. The caller then ends without starting a run.
inline bool answerHelp(int argc, char **argv, const char *usage, bool runsGoogleBenchmark = false)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(usage, stdout);
            if (runsGoogleBenchmark)
                std::fputs(benchmarkFlagsUsage, stdout);
            return true;
        }
    }
    return false;
}

// The main function of a program of benchmarks registered with Google Benchmark: answers
// --help with `usage`, else runs them with its flags from the arguments, as BENCHMARK_MAIN does;
// 1 when an argument is not one of its flags.
inline int runBenchmarks(int argc, char **argv, const char *usage)
{
    if (answerHelp(argc, argv, usage, true))
        return 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace SorrelBench
