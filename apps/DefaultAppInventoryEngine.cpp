#include "apps/DefaultAppInventoryEngine.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/Paths.h"
#include "platform/ProcessRunner.h"
#include "platform/PropertyList.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace SorrelApps {

namespace {

// Info.plist files are small; anything larger is not read.
constexpr std::size_t infoPlistMaxBytes = 1024 * 1024;

const std::filesystem::path codesignTool = "/usr/bin/codesign";
const std::filesystem::path spctlTool = "/usr/sbin/spctl";
const std::filesystem::path mdlsTool = "/usr/bin/mdls";

// The first value among `keys` that is a text; other types count as missing.
std::optional<std::string> firstText(const nlohmann::json &info,
                                     std::initializer_list<const char *> keys)
{
    for (const char *key : keys) {
        const auto it = info.find(key);
        if (it != info.end() && it->is_string())
            return it->get<std::string>();
    }
    return std::nullopt;
}

// The bundle's own Info.plist dictionary: "Contents/Info.plist" of an application bundle, or
// "Info.plist" at the top of a shallow bundle. Only regular files of a bounded size are read.
std::optional<nlohmann::json> bundleInfo(const std::filesystem::path &bundle)
{
    const auto facts = SorrelPlatform::fileFactsFollowingLinks(bundle);
    if (!facts || !facts->isDirectory())
        return std::nullopt;
    for (const auto &relative : {"Contents/Info.plist", "Info.plist"}) {
        auto info = SorrelPlatform::readPropertyList(bundle / relative, infoPlistMaxBytes);
        if (info && info->is_object())
            return info;
    }
    return std::nullopt;
}

bool hasAppExtension(const std::filesystem::path &path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".app";
}

} // namespace

std::string runTool(const std::filesystem::path &program, const std::vector<std::string> &arguments)
{
    const auto result = SorrelPlatform::runProcess(program, arguments);
    if (!result.started)
        return {};
    if (SorrelCore::sanitizedUtf8(result.output) != result.output)
        return {};
    return result.output;
}

SigningInfo signingInfo(const std::filesystem::path &bundle, const ToolRunner &runner)
{
    SigningInfo info;
    const std::string codesign = runner(codesignTool, {"-dv", "--verbose=4", bundle.string()});
    info.isSigned =
        !codesign.empty() && codesign.find("code object is not signed") == std::string::npos;
    std::size_t start = 0;
    while (start < codesign.size()) {
        std::size_t end = codesign.find('\n', start);
        if (end == std::string::npos)
            end = codesign.size();
        const std::string_view line = std::string_view(codesign).substr(start, end - start);
        if (line.starts_with("Authority=")) {
            info.developerName = std::string(line.substr(10));
            break;
        }
        start = end + 1;
    }
    const std::string spctl = runner(spctlTool, {"-a", "-t", "exec", "-vv", bundle.string()});
    info.isNotarized = spctl.find("source=Notarized") != std::string::npos;
    return info;
}

std::optional<SorrelCore::Timestamp> parseLastUsedDate(std::string_view text)
{
    // The fields of ISO-8601 with other separators: check the exact shape, then let the ISO
    // reader judge the values.
    constexpr std::string_view shape = "dddd-dd-dd dd:dd:dd sdddd";
    if (text.size() != shape.size())
        return std::nullopt;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const char c = text[i];
        const bool fits = shape[i] == 'd'   ? (c >= '0' && c <= '9')
                          : shape[i] == 's' ? (c == '+' || c == '-')
                                            : c == shape[i];
        if (!fits)
            return std::nullopt;
    }
    std::string iso(text);
    iso[10] = 'T';
    iso.erase(19, 1);
    return SorrelCore::parseIso8601Lenient(iso);
}

std::optional<SorrelCore::Timestamp> lastUsedDate(const std::filesystem::path &bundle,
                                                  const ToolRunner &runner)
{
    const std::string output =
        runner(mdlsTool, {"-name", "kMDItemLastUsedDate", "-raw", bundle.string()});
    if (output.empty() || output == "(null)")
        return std::nullopt;
    return parseLastUsedDate(output);
}

std::int64_t bundleSize(const std::filesystem::path &bundle)
{
    return SorrelPlatform::folderSizeOnDisk(bundle);
}

std::optional<SorrelCore::InstalledApp>
readInstalledApp(const std::filesystem::path &bundle, bool inspectSigning, const ToolRunner &runner)
{
    const auto info = bundleInfo(bundle);
    if (!info)
        return std::nullopt;
    // An empty identifier identifies nothing: such a bundle is treated as having none.
    const auto bundleID = firstText(*info, {"CFBundleIdentifier"});
    if (!bundleID || bundleID->empty())
        return std::nullopt;

    SorrelCore::InstalledApp app{
        .bundleID = *bundleID,
        .displayName = firstText(*info, {"CFBundleDisplayName", "CFBundleName"})
                           .value_or(bundle.filename().stem().string()),
        .version = firstText(*info, {"CFBundleShortVersionString", "CFBundleVersion"}),
        .appPath = bundle,
    };
    if (const auto facts = SorrelPlatform::fileFacts(bundle))
        app.installedAt = facts->createdAt;
    app.sizeBytes = bundleSize(bundle);
    if (inspectSigning) {
        const SigningInfo signing = signingInfo(bundle, runner);
        app.isSigned = signing.isSigned;
        app.isNotarized = signing.isNotarized;
        app.developerName = signing.developerName;
        app.lastOpenedAt = lastUsedDate(bundle, runner);
    }
    return app;
}

DefaultAppInventoryEngine::DefaultAppInventoryEngine(
    std::optional<std::vector<std::filesystem::path>> searchDirectories, bool inspectSigning,
    ToolRunner toolRunner)
    : m_searchDirectories(searchDirectories.value_or(std::vector<std::filesystem::path>{
          "/Applications", SorrelPlatform::homeDirectory() / "Applications"})),
      m_inspectSigning(inspectSigning), m_toolRunner(std::move(toolRunner))
{
    // Bundle paths are handed to tools as arguments: an absolute path can never be mistaken
    // for an option.
    for (auto &folder : m_searchDirectories) {
        std::error_code error;
        auto absolute = std::filesystem::absolute(folder, error);
        if (!error)
            folder = std::move(absolute);
    }
}

std::vector<SorrelCore::InstalledApp>
DefaultAppInventoryEngine::installedApps(const SorrelCore::OperationProgressCallback &progress,
                                         std::stop_token stop) const
{
    std::vector<std::filesystem::path> candidates;
    for (const auto &folder : m_searchDirectories) {
        for (auto &entry : SorrelPlatform::listDirectory(folder, /*skipHidden=*/true))
            candidates.push_back(std::move(entry.path));
    }

    const auto total = static_cast<std::int64_t>(candidates.size());
    std::vector<SorrelCore::InstalledApp> apps;
    std::set<std::string> seen;
    std::int64_t examined = 0;
    for (const auto &candidate : candidates) {
        if (stop.stop_requested())
            throw SorrelCore::CancellationError();
        ++examined;
        if (hasAppExtension(candidate)) {
            auto app = readInstalledApp(candidate, m_inspectSigning, m_toolRunner);
            if (app && seen.insert(app->bundleID).second)
                apps.push_back(std::move(*app));
        }
        if (progress)
            progress(SorrelCore::OperationProgress{
                .unitsCompleted = examined,
                .totalUnits = total,
                .currentItemLabel = candidate.filename().string(),
            });
    }
    return apps;
}

} // namespace SorrelApps
