#pragma once

#include "core/ScanCategory.h"
#include "scanning/FileManager.h"

#include <filesystem>
#include <string>
#include <vector>

namespace SorrelScanning {

// A category whose items are the visible entries directly inside a few folders of the home
// folder, each measured over its whole tree (see scanTopLevelChildren). The system junk, trash
// and downloads categories differ only in their folders, risk level and reason.
class TopLevelCategory : public SorrelCore::ScanCategory
{
public:
    std::string id() const override { return m_id; }
    std::string displayName() const override { return m_displayName; }
    SorrelCore::CleanupRiskLevel riskLevel() const override { return m_riskLevel; }

    using SorrelCore::ScanCategory::scan;
    // Scans context.locations when it is not empty, else the category's folders below the
    // home folder, in order. Throws SorrelCore::ScanCancelledError when cancelled.
    std::vector<SorrelCore::ScanItem>
    scan(const SorrelCore::ScanContext &context,
         const SorrelCore::ScanProgressCallback &progress) const override;

    // The category's own folders below the current home folder.
    std::vector<std::filesystem::path> defaultRoots() const;

protected:
    TopLevelCategory(FileManager fileManager, std::string id, std::string displayName,
                     SorrelCore::CleanupRiskLevel riskLevel, std::string baseReason,
                     std::vector<std::filesystem::path> relativeRoots);

private:
    FileManager m_fileManager;
    std::string m_id;
    std::string m_displayName;
    SorrelCore::CleanupRiskLevel m_riskLevel;
    std::string m_baseReason;
    std::vector<std::filesystem::path> m_relativeRoots;
};

// The user's caches and logs: "system-junk", safe; Library/Caches, then Library/Logs.
class SystemJunkCategory final : public TopLevelCategory
{
public:
    explicit SystemJunkCategory(FileManager fileManager = {});
};

// The user's Trash: "trash-bin", safe; .Trash.
class TrashBinCategory final : public TopLevelCategory
{
public:
    explicit TrashBinCategory(FileManager fileManager = {});
};

// The user's downloads: "downloads", review; Downloads.
class DownloadsCategory final : public TopLevelCategory
{
public:
    explicit DownloadsCategory(FileManager fileManager = {});
};

} // namespace SorrelScanning
