#pragma once

#include "core/Progress.h"
#include "testing/TempFolder.h"

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <vector>

namespace SorrelSecurityTests {

using SorrelTesting::TempFolder;
using SorrelTesting::writeFile;

// Collects progress reports.
struct ProgressLog
{
    std::vector<SorrelCore::OperationProgress> reports;
    SorrelCore::OperationProgressCallback callback()
    {
        return [this](const SorrelCore::OperationProgress &p) { reports.push_back(p); };
    }
};

} // namespace SorrelSecurityTests
