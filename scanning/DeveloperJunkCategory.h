#pragma once

#include "core/ScanCategory.h"
#include "scanning/FileManager.h"
#include "scanning/TargetScan.h"

#include <string>
#include <vector>

namespace SorrelScanning {

// The caches of developer tools and package managers: "developer-junk", safe. Each of
// fourteen fixed folders of the home folder that exists is one item sized over its tree.
class DeveloperJunkCategory final : public SorrelCore::ScanCategory
{
public:
    explicit DeveloperJunkCategory(FileManager fileManager = {});

    std::string id() const override { return "developer-junk"; }
    std::string displayName() const override { return "Developer Junk"; }
    SorrelCore::CleanupRiskLevel riskLevel() const override
    {
        return SorrelCore::CleanupRiskLevel::safe;
    }

    // The fourteen cache folders below the current home folder, in order, with their labels.
    std::vector<ScanTarget> developerJunkTargets() const;

    using SorrelCore::ScanCategory::scan;
    // Checks context.locations when it is not empty (labelled with their last component),
    // else developerJunkTargets(); see scanTargets. Reason: the label followed by
    // " — safe to delete, but may cause future builds to take longer".
    std::vector<SorrelCore::ScanItem>
    scan(const SorrelCore::ScanContext &context,
         const SorrelCore::ScanProgressCallback &progress) const override;

private:
    FileManager m_fileManager;
};

} // namespace SorrelScanning
