#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace SorrelCore {

// What the categories of one run share: a category that reads a folder that a later category
// of the same run reads too leaves what it found there for that one, so that the run reads it
// once. The engine makes one for each run; a category that finds none (called by a test, say)
// reads everything itself, with the same results.
class ScanRunShare
{
public:
    virtual ~ScanRunShare() = default;
};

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
    // What earlier categories of the run left for later ones; none outside a run.
    std::shared_ptr<ScanRunShare> runShare{};

    // Calls isCancelled when it is set.
    bool cancelled() const { return isCancelled && isCancelled(); }
};

} // namespace SorrelCore
