#include "scanning/DeveloperJunkCategory.h"

namespace SorrelScanning {

DeveloperJunkCategory::DeveloperJunkCategory(FileManager fileManager)
    : m_fileManager(std::move(fileManager))
{}

std::vector<ScanTarget> DeveloperJunkCategory::developerJunkTargets() const
{
    static const std::vector<std::pair<const char *, const char *>> relativeTargets{
        {"Library/Developer/Xcode/DerivedData", "Xcode DerivedData"},
        {"Library/Developer/CoreSimulator/Caches", "iOS Simulator Caches"},
        {"Library/Developer/Xcode/iOS DeviceSupport", "iOS Device Support Files"},
        {"Library/Caches/org.swift.swiftpm", "SwiftPM Cache"},
        {"Library/Caches/CocoaPods", "CocoaPods Cache"},
        {"Library/Caches/Homebrew", "Homebrew Cache"},
        {".npm", "npm Cache"},
        {".cache/yarn", "Yarn Cache"},
        {"Library/Caches/Yarn", "Yarn Cache (macOS default)"},
        {".cache/pip", "pip Cache"},
        {".gradle/caches", "Gradle Cache"},
        {".cargo/registry", "Rust Cargo Registry Cache"},
        {"go/pkg/mod", "Go Module Cache"},
        {"Library/Caches/Google/AndroidStudio", "Android Studio Cache"},
    };
    const auto home = m_fileManager.homeDirectory();
    std::vector<ScanTarget> targets;
    for (const auto &[relative, label] : relativeTargets)
        targets.push_back({home / relative, label});
    return targets;
}

std::vector<SorrelCore::ScanItem>
DeveloperJunkCategory::scan(const SorrelCore::ScanContext &context,
                            const SorrelCore::ScanProgressCallback &progress) const
{
    const auto targets =
        context.locations.empty() ? developerJunkTargets() : targetsForLocations(context.locations);
    return scanTargets(
        targets, id(), riskLevel(),
        [](const ScanTarget &target, std::int64_t) {
            return target.label + " — safe to delete, but may cause future builds to take longer";
        },
        context.excludedPaths, context.isCancelled, m_fileManager, progress,
        SharedReads::of(context));
}

} // namespace SorrelScanning
