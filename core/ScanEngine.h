#pragma once

#include "core/Progress.h"
#include "core/ScanRun.h"

#include <stop_token>
#include <string>

namespace SorrelCore {

// Runs scan categories into scan runs. The engine builds each category's context itself
// (locations, the user's excluded folders, category ids and a cancellation query that answers
// the stop token).
class ScanEngine
{
public:
    virtual ~ScanEngine() = default;

    // Smart Scan: runs every category of the engine into one run and returns it. Blocks; runs
    // on the caller's thread; a stop request ends the run early (what the run then holds is
    // up to the engine).
    virtual ScanRun scan(const ScanProgressCallback &progress, std::stop_token stop = {}) const = 0;

    // Runs the one category with id `categoryID` into a run. May throw for an unknown id.
    virtual ScanRun scan(const std::string &categoryID, const ScanProgressCallback &progress,
                         std::stop_token stop = {}) const = 0;

    // The same without progress reports or cancellation. (A subclass that overrides scan
    // brings these forms into its own scope with `using ScanEngine::scan;`.)
    ScanRun scan() const { return scan(ScanProgressCallback{}); }
    ScanRun scan(const std::string &categoryID) const
    {
        return scan(categoryID, ScanProgressCallback{});
    }
};

} // namespace SorrelCore
