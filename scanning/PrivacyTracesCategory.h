#pragma once

#include "core/ScanCategory.h"
#include "scanning/FileManager.h"
#include "scanning/TargetScan.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace SorrelScanning {

// Files that reveal what the user has been doing: "privacy-traces", review. The thumbnail
// cache, the caches of every Chrome and Firefox profile, the Safari history and cookies and
// the recent-items lists; each that exists is one item sized over its tree.
class PrivacyTracesCategory final : public SorrelCore::ScanCategory
{
public:
    explicit PrivacyTracesCategory(FileManager fileManager = {});

    std::string id() const override { return "privacy-traces"; }
    std::string displayName() const override { return "Privacy Traces"; }
    SorrelCore::CleanupRiskLevel riskLevel() const override
    {
        return SorrelCore::CleanupRiskLevel::review;
    }

    // The default targets, built from the home folder as it is now: the thumbnail cache, six
    // caches per Chrome profile, one per Firefox profile, then the activity traces.
    std::vector<ScanTarget> privacyTargets() const;
    // Six cache targets for every folder directly inside Chrome's folder (hidden ones too),
    // in name order; none when that folder cannot be listed.
    std::vector<ScanTarget> chromeCacheTargets() const;
    // The "cache2" folder of every folder directly inside Firefox's profiles folder.
    std::vector<ScanTarget> firefoxCacheTargets() const;
    // The Safari history and cookies and the four recent-items lists.
    std::vector<ScanTarget> activityTraceTargets() const;

    // The label followed by the history text when the location is one of historyLocations
    // (histories are lost for good), else by the text for caches that regenerate.
    static std::string privacyReason(const std::filesystem::path &location,
                                     const std::string &label,
                                     const std::set<std::string> &historyLocations);

    using SorrelCore::ScanCategory::scan;
    // Checks context.locations when it is not empty (labelled with their last component),
    // else privacyTargets(); see scanTargets. The history texts always go to the default
    // activity-trace locations.
    std::vector<SorrelCore::ScanItem>
    scan(const SorrelCore::ScanContext &context,
         const SorrelCore::ScanProgressCallback &progress) const override;

private:
    FileManager m_fileManager;
};

} // namespace SorrelScanning
