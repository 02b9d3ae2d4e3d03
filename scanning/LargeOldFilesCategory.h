#pragma once

#include "core/DisplayText.h"
#include "core/ScanCategory.h"
#include "scanning/FileManager.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace SorrelScanning {

// Big or long-untouched files in the user's own folders: "large-old-files", review. Walks its
// folders recursively and reports every regular file that occupies at least
// `minimumSizeBytes` or was last modified more than `staleAfterDays` days ago, up to
// `maxItems` items, in walk order (each folder's entries by name). The dates in the items'
// reasons are written by `dateText`, called from the walking threads.
class LargeOldFilesCategory final : public SorrelCore::ScanCategory
{
public:
    LargeOldFilesCategory(FileManager fileManager, std::int64_t minimumSizeBytes,
                          std::int64_t staleAfterDays, std::int64_t maxItems,
                          SorrelCore::DateFormatter dateText = SorrelCore::abbreviatedDateText);

    std::string id() const override { return "large-old-files"; }
    std::string displayName() const override { return "Large & Old Files"; }
    SorrelCore::CleanupRiskLevel riskLevel() const override
    {
        return SorrelCore::CleanupRiskLevel::review;
    }

    std::int64_t minimumSizeBytes() const { return m_minimumSizeBytes; }
    std::int64_t staleAfterDays() const { return m_staleAfterDays; }
    std::int64_t maxItems() const { return m_maxItems; }

    // Downloads, Documents, Desktop, Movies and Pictures below the current home folder.
    std::vector<std::filesystem::path> defaultRoots() const;

    using SorrelCore::ScanCategory::scan;
    // Walks context.locations when it is not empty, else defaultRoots(). Hidden entries,
    // packages and excluded folders are pruned from the walk; unreadable entries and folders
    // are passed over. Reports progress once per item found (no total, unitsExamined 0).
    // Throws SorrelCore::ScanCancelledError at the first entry examined after cancellation.
    std::vector<SorrelCore::ScanItem>
    scan(const SorrelCore::ScanContext &context,
         const SorrelCore::ScanProgressCallback &progress) const override;

private:
    FileManager m_fileManager;
    std::int64_t m_minimumSizeBytes;
    std::int64_t m_staleAfterDays;
    std::int64_t m_maxItems;
    SorrelCore::DateFormatter m_dateText;
};

} // namespace SorrelScanning
