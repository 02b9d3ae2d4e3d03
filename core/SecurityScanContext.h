#pragma once

#include <filesystem>
#include <functional>
#include <vector>

namespace SorrelCore {

// What the malware scanner receives. Not encodable: it holds the cancellation query.
struct SecurityScanContext
{
    std::vector<std::filesystem::path> locations; // folders to scan, in order
    // Answers true once the scan is to stop. Callable from any thread; an empty function means
    // the scan is never cancelled.
    std::function<bool()> isCancelled;

    // Calls isCancelled when it is set.
    bool cancelled() const { return isCancelled && isCancelled(); }
};

} // namespace SorrelCore
