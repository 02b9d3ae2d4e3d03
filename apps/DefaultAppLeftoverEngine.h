#pragma once

#include "core/AppLeftoverEngine.h"
#include "core/AppLeftoverGroup.h"
#include "core/InstalledApp.h"
#include "core/Progress.h"
#include "core/ScanItem.h"
#include "platform/DirectoryWalker.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelApps {

// The name itself when it has the form of a bundle identifier: at least two dot-separated
// pieces (empty pieces dropped), each beginning with a Unicode letter or number and made only
// of letters, numbers, "-" and "_". nullopt otherwise.
std::optional<std::string> bundleIdentifier(std::string_view name);

// The name without `suffix` (compared case-sensitively) when it ends with it and the rest has
// the form of a bundle identifier; nullopt otherwise.
std::optional<std::string> bundleIdentifier(std::string_view name, std::string_view suffix);

// One searched folder: how surely an item found there belongs to the application its name
// names, and how a bundle identifier is read from an entry's file name.
struct LeftoverSource
{
    std::filesystem::path directory;
    double confidence = 0;
    std::function<std::optional<std::string>(std::string_view fileName)> deriveBundleID;
};

// The six searched folders under home/Library, in search order.
std::vector<LeftoverSource> leftoverSources(const std::filesystem::path &home);

// The space removing a leftover folder frees (see SorrelPlatform::folderSizeOnDisk): a file with
// several names counts only when all of them lie in the folder. A triggered `stop` ends it at
// its next entry.
std::int64_t leftoverDirectorySize(const std::filesystem::path &folder, std::stop_token stop = {});

// Finds files and folders in the user's Library named after applications that are not
// installed, grouped per bundle identifier. Deletes nothing.
class DefaultAppLeftoverEngine final : public SorrelCore::AppLeftoverEngine
{
public:
    using DirectorySizer =
        std::function<std::int64_t(const std::filesystem::path &folder, std::stop_token stop)>;

    // Without a home folder, searches the current user's. Each folder is measured by
    // `directorySizer` on a background thread; one that takes longer than
    // `sizeTimeLimitSeconds` yields no item, and its measure is asked to stop.
    explicit DefaultAppLeftoverEngine(std::optional<std::filesystem::path> homeDirectory = {},
                                      DirectorySizer directorySizer = leftoverDirectorySize,
                                      double sizeTimeLimitSeconds = 3.0);

    using SorrelCore::AppLeftoverEngine::leftovers;
    // Groups in the order their identifiers were first found; items of the category
    // "app-leftovers", graded advanced. Progress is reported after every top-level entry of the
    // six folders. Throws SorrelCore::CancellationError when `stop` is triggered (checked
    // before each folder); no other error leaves it.
    std::vector<SorrelCore::AppLeftoverGroup>
    leftovers(const std::vector<SorrelCore::InstalledApp> &installedApps,
              const SorrelCore::OperationProgressCallback &progress,
              std::stop_token stop = {}) const override;

    const std::filesystem::path &homeDirectory() const { return m_homeDirectory; }

private:
    // The item an entry of `source` gives, or nullopt when it gives none.
    std::optional<SorrelCore::ScanItem> leftoverItem(const SorrelPlatform::DirectoryEntry &entry,
                                                     const LeftoverSource &source,
                                                     const std::set<std::string> &installed) const;

    std::filesystem::path m_homeDirectory;
    DirectorySizer m_directorySizer;
    double m_sizeTimeLimitSeconds;
};

} // namespace SorrelApps
