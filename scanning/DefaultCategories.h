#pragma once

#include "core/DisplayText.h"
#include "core/ScanCategory.h"
#include "scanning/FileManager.h"

#include <memory>
#include <vector>

namespace SorrelScanning {

// The six cleanup categories in Smart Scan order: system junk, trash, downloads, large and
// old files (100,000,000 bytes, 180 days, 500 items, its reasons' dates written by `dateText`),
// developer junk, privacy traces. Every category gets the same file manager.
std::vector<std::shared_ptr<const SorrelCore::ScanCategory>>
makeDefaultCategories(const FileManager &fileManager = {},
                      const SorrelCore::DateFormatter &dateText = SorrelCore::abbreviatedDateText);

} // namespace SorrelScanning
