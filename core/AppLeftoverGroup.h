#pragma once

#include "core/ScanItem.h"

#include <optional>
#include <string>
#include <vector>

namespace SorrelCore {

// What one application, installed or already removed, left behind in the user's folders.
// Identity is `id`, whose value the leftover engine chooses. Not encodable.
struct AppLeftoverGroup
{
    std::string id{};
    std::string bundleID{}; // the bundle identifier the leftovers belong to
    std::optional<std::string> appDisplayName{};
    bool isOrphaned = false;       // the application is no longer installed
    std::vector<ScanItem> items{}; // the leftover files and folders
    double confidenceScore = 0;    // from 0 to 1: how sure the engine is of the attribution
};

} // namespace SorrelCore
