#pragma once

#include "core/AppInventoryEngine.h"
#include "core/InstalledApp.h"
#include "core/Progress.h"
#include "core/Timestamp.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelApps {

// Runs a system tool by absolute path with an argument list and returns what it printed on
// standard output and standard error together; the empty text when it cannot be started or
// when its output is not valid UTF-8. Never throws.
using ToolRunner = std::function<std::string(const std::filesystem::path &program,
                                             const std::vector<std::string> &arguments)>;

// The real tool runner: a child process on one pipe, read to its end, no time limit.
std::string runTool(const std::filesystem::path &program,
                    const std::vector<std::string> &arguments);

struct SigningInfo
{
    bool isSigned = false;
    bool isNotarized = false;
    std::optional<std::string> developerName{}; // the first "Authority=" line, untrimmed
    friend bool operator==(const SigningInfo &, const SigningInfo &) = default;
};

// Asks the code-signing tool and then the assessment tool about a bundle.
SigningInfo signingInfo(const std::filesystem::path &bundle, const ToolRunner &runner);

// When the bundle was last used, as the metadata tool says; nullopt when it has no answer.
std::optional<SorrelCore::Timestamp> lastUsedDate(const std::filesystem::path &bundle,
                                                  const ToolRunner &runner);

// Reads "yyyy-MM-dd HH:mm:ss Z" (for example "2024-03-05 10:11:12 +0100") exactly, the
// numeric offset setting the zone; nullopt for anything else, trailing text included.
std::optional<SorrelCore::Timestamp> parseLastUsedDate(std::string_view text);

// Size on disk of a bundle (see SorrelPlatform::folderSizeOnDisk); 0 when nothing could be
// measured.
std::int64_t bundleSize(const std::filesystem::path &bundle);

// Describes one bundle, or nullopt when it is not a readable bundle with an identifier. The
// tools are run through `runner` only when `inspectSigning` is true.
std::optional<SorrelCore::InstalledApp> readInstalledApp(const std::filesystem::path &bundle,
                                                         bool inspectSigning,
                                                         const ToolRunner &runner);

// Lists the application bundles at the top level of a few folders.
class DefaultAppInventoryEngine final : public SorrelCore::AppInventoryEngine
{
public:
    // Without folders, searches "/Applications" and then the home folder's "Applications".
    // Relative folders are made absolute against the current folder. `toolRunner` answers for
    // the signing, assessment and metadata tools.
    DefaultAppInventoryEngine(std::optional<std::vector<std::filesystem::path>> searchDirectories,
                              bool inspectSigning, ToolRunner toolRunner = runTool);

    using SorrelCore::AppInventoryEngine::installedApps;
    // One application per bundle identifier, the first listed winning, in listing order.
    // Progress is reported after every top-level entry of the folders. Throws
    // SorrelCore::CancellationError when `stop` is triggered (checked before each entry); no
    // other error leaves it.
    std::vector<SorrelCore::InstalledApp>
    installedApps(const SorrelCore::OperationProgressCallback &progress,
                  std::stop_token stop = {}) const override;

    const std::vector<std::filesystem::path> &searchDirectories() const
    {
        return m_searchDirectories;
    }
    bool inspectSigning() const { return m_inspectSigning; }

private:
    std::vector<std::filesystem::path> m_searchDirectories;
    bool m_inspectSigning;
    ToolRunner m_toolRunner;
};

} // namespace SorrelApps
