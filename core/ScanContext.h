#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace SorrelCore {

// What a scan category receives from the engine that runs it. Not encodable: it holds the
// cancellation query.
struct ScanContext
{
    std::vector<std::filesystem::path> locations{};
    // Folders the user excluded; a category skips every candidate that
    // ExclusionMatching::isExcluded reports inside one of them.
    std::set<std::filesystem::path> excludedPaths{};
    std::vector<std::string> categoryIDs{};
    // Answers true once the run is to stop. Callable from any thread; an empty function means
    // the run is never cancelled.
    std::function<bool()> isCancelled{};

    // Calls isCancelled when it is set.
    bool cancelled() const { return isCancelled && isCancelled(); }
};

} // namespace SorrelCore
