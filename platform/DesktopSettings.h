#pragma once

#include "platform/ProcessRunner.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelPlatform {

// Runs a system tool; runProcess in the running application, a stand-in in tests.
using ToolRunner = std::function<ProcessResult(
    const std::filesystem::path &, const std::vector<std::string> &, const ProcessOptions &)>;

// Whether the user asks for reduced motion: yes when the override text is "1"; otherwise the
// desktop decides, reduced when its interface setting "enable-animations" reads false (asked
// through `runner` with a time limit of 200 ms). An override cannot turn off a reduction the
// desktop asks for. A desktop without that setting, or without the tool to read it, or one that
// does not answer in time, leaves motion on.
bool decideReducedMotion(std::optional<std::string_view> overrideText,
                         const ToolRunner &runner = runProcess);

// The same for this process, from the SORREL_REDUCE_MOTION environment variable and the desktop.
// Asks the desktop each time, taking up to 200 ms: the application's entry point calls it once,
// before it builds the window, and hands the answer to what animates. Any thread.
bool readReducedMotion(const ToolRunner &runner = runProcess);

} // namespace SorrelPlatform
