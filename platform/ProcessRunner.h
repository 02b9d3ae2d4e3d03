#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace SorrelPlatform {

enum class OutputCapture {
    combined,          // standard output and standard error on one pipe
    standardOutputOnly // standard error discarded
};

struct ProcessOptions
{
    OutputCapture capture = OutputCapture::combined;
    // When set, the child is killed once this passes and the result says timedOut.
    std::optional<std::chrono::milliseconds> timeout = std::nullopt;
};

struct ProcessResult
{
    int status = -1;       // exit status; -1 when it could not start, was killed or timed out
    std::string output;    // everything read from the pipe
    bool started = false;  // false when the program could not be started
    bool timedOut = false; // true when the time limit passed
    friend bool operator==(const ProcessResult &, const ProcessResult &) = default;
};

// Runs a program by absolute path with an argument vector (never through a shell; arguments
// exclude the program name). Standard input is /dev/null. Every descriptor is close-on-exec,
// the pipe is read to its end before the child is waited for. A program that cannot be started
// gives empty output and status -1. Thread-safe.
ProcessResult runProcess(const std::filesystem::path &program,
                         const std::vector<std::string> &arguments,
                         const ProcessOptions &options = {});

} // namespace SorrelPlatform
