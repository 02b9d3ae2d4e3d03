#include "scanning/PrivacyTracesCategory.h"

#include "core/ExclusionMatching.h"

namespace SorrelScanning {

namespace {

// Profile folders: entries whose own facts say folder (a link to a folder is not one).
std::vector<SorrelPlatform::DirectoryEntry> profileFolders(const FileManager &fileManager,
                                                           const std::filesystem::path &parent)
{
    std::vector<SorrelPlatform::DirectoryEntry> folders;
    for (auto &entry : fileManager.listDirectory(parent, false)) {
        if (entry.facts.isDirectory())
            folders.push_back(std::move(entry));
    }
    return folders;
}

} // namespace

PrivacyTracesCategory::PrivacyTracesCategory(FileManager fileManager)
    : m_fileManager(std::move(fileManager))
{}

std::vector<ScanTarget> PrivacyTracesCategory::chromeCacheTargets() const
{
    static const std::vector<std::pair<const char *, const char *>> caches{
        {"GPUCache", "GPU Cache"},
        {"DawnGraphiteCache", "Dawn Graphite Cache"},
        {"DawnWebGPUCache", "Dawn WebGPU Cache"},
        {"Code Cache", "Code Cache"},
        {"Service Worker/ScriptCache", "Service Worker Script Cache"},
        {"Shared Dictionary/cache", "Shared Dictionary Cache"},
    };
    const auto chrome = m_fileManager.homeDirectory() / "Library/Application Support/Google/Chrome";
    std::vector<ScanTarget> targets;
    for (const auto &profile : profileFolders(m_fileManager, chrome)) {
        for (const auto &[subPath, cacheName] : caches)
            targets.push_back(
                {chrome / profile.name / subPath, "Chrome " + profile.name + " — " + cacheName});
    }
    return targets;
}

std::vector<ScanTarget> PrivacyTracesCategory::firefoxCacheTargets() const
{
    const auto profiles =
        m_fileManager.homeDirectory() / "Library/Application Support/Firefox/Profiles";
    std::vector<ScanTarget> targets;
    for (const auto &profile : profileFolders(m_fileManager, profiles))
        targets.push_back(
            {profiles / profile.name / "cache2", "Firefox " + profile.name + " — Cache"});
    return targets;
}

std::vector<ScanTarget> PrivacyTracesCategory::activityTraceTargets() const
{
    const auto home = m_fileManager.homeDirectory();
    const auto sharedFileList = home / "Library/Application Support/com.apple.sharedfilelist";
    return {
        {home / "Library/Safari/History.db", "Safari Browsing History"},
        {home / "Library/Containers/com.apple.Safari/Data/Library/Cookies/Cookies.binarycookies",
         "Safari Cookies"},
        {sharedFileList / "com.apple.LSSharedFileList.RecentDocuments.sfl4", "Recent Documents"},
        {sharedFileList / "com.apple.LSSharedFileList.RecentApplications.sfl4",
         "Recent Applications"},
        {sharedFileList / "com.apple.LSSharedFileList.RecentServers.sfl4", "Recent Servers"},
        {sharedFileList / "ApplicationRecentDocuments", "Per-App Recent Documents"},
    };
}

std::vector<ScanTarget> PrivacyTracesCategory::privacyTargets() const
{
    std::vector<ScanTarget> targets{
        {m_fileManager.homeDirectory() / "Library/Caches/com.apple.QuickLook.thumbnailcache",
         "QuickLook Thumbnail Cache"}};
    for (auto &&part : {chromeCacheTargets(), firefoxCacheTargets(), activityTraceTargets()})
        targets.insert(targets.end(), part.begin(), part.end());
    return targets;
}

std::string PrivacyTracesCategory::privacyReason(const std::filesystem::path &location,
                                                 const std::string &label,
                                                 const std::set<std::string> &historyLocations)
{
    if (historyLocations.contains(SorrelCore::ExclusionMatching::standardizedPath(location)))
        return label + " — records your actual browsing/activity history; clearing this "
                       "permanently removes it, it does not regenerate on its own";
    return label + " — regenerated automatically, but reveals recent activity; review before "
                   "removing";
}

std::vector<SorrelCore::ScanItem>
PrivacyTracesCategory::scan(const SorrelCore::ScanContext &context,
                            const SorrelCore::ScanProgressCallback &progress) const
{
    const auto targets =
        context.locations.empty() ? privacyTargets() : targetsForLocations(context.locations);
    std::set<std::string> historyLocations;
    for (const auto &trace : activityTraceTargets())
        historyLocations.insert(SorrelCore::ExclusionMatching::standardizedPath(trace.location));
    return scanTargets(
        targets, id(), riskLevel(),
        [&historyLocations](const ScanTarget &target, std::int64_t) {
            return privacyReason(target.location, target.label, historyLocations);
        },
        context.excludedPaths, context.isCancelled, m_fileManager, progress,
        SharedReads::of(context));
}

} // namespace SorrelScanning
