#include "apps/DefaultAppLeftoverEngine.h"

#include "core/Errors.h"
#include "core/TimeBoundedExecution.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/HardLinkTally.h"
#include "platform/Paths.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

namespace SorrelApps {

namespace {

struct BreakIteratorCloser
{
    void operator()(UBreakIterator *iterator) const { ubrk_close(iterator); }
};

struct TextCloser
{
    void operator()(UText *text) const { utext_close(text); }
};

bool isLetterOrNumber(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

// Judges one dot-free piece character by character, a character being a grapheme cluster (a
// letter with its combining accents is one letter) judged by its first code point.
bool isIdentifierPiece(std::string_view piece)
{
    if (std::all_of(piece.begin(), piece.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        const auto isAlphanumeric = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        };
        return isAlphanumeric(piece.front()) &&
               std::all_of(piece.begin(), piece.end(),
                           [&](char c) { return isAlphanumeric(c) || c == '-' || c == '_'; });
    }
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UText, TextCloser> text(
        utext_openUTF8(nullptr, piece.data(), static_cast<std::int64_t>(piece.size()), &status));
    if (U_FAILURE(status))
        return false;
    const std::unique_ptr<UBreakIterator, BreakIteratorCloser> characters(
        ubrk_open(UBRK_CHARACTER, nullptr, nullptr, 0, &status));
    if (U_FAILURE(status))
        return false;
    ubrk_setUText(characters.get(), text.get(), &status);
    if (U_FAILURE(status))
        return false;

    std::int32_t start = ubrk_first(characters.get());
    for (std::int32_t end = ubrk_next(characters.get()); end != UBRK_DONE;
         start = end, end = ubrk_next(characters.get())) {
        const std::string_view character =
            piece.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
        UChar32 first = 0;
        std::int32_t offset = 0;
        U8_NEXT(character.data(), offset, static_cast<std::int32_t>(character.size()), first);
        if (first < 0)
            return false; // not valid UTF-8
        if (isLetterOrNumber(first))
            continue;
        if (start == 0 || (character != "-" && character != "_"))
            return false;
    }
    return true;
}

const char *const leftoverCategoryID = "app-leftovers";

} // namespace

std::optional<std::string> bundleIdentifier(std::string_view name)
{
    std::size_t pieces = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('.', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view piece = name.substr(start, end - start);
        if (!piece.empty()) {
            if (!isIdentifierPiece(piece))
                return std::nullopt;
            ++pieces;
        }
        start = end + 1;
    }
    if (pieces < 2)
        return std::nullopt;
    return std::string(name);
}

std::optional<std::string> bundleIdentifier(std::string_view name, std::string_view suffix)
{
    if (!name.ends_with(suffix))
        return std::nullopt;
    return bundleIdentifier(name.substr(0, name.size() - suffix.size()));
}

std::vector<LeftoverSource> leftoverSources(const std::filesystem::path &home)
{
    const std::filesystem::path library = home / "Library";
    const auto byName = [](std::string_view name) { return bundleIdentifier(name); };
    const auto stripping = [](std::string suffix) {
        return [suffix = std::move(suffix)](std::string_view name) {
            return bundleIdentifier(name, suffix);
        };
    };
    return {
        {library / "Preferences", 0.95, stripping(".plist")},
        {library / "Containers", 0.95, byName},
        {library / "Saved Application State", 0.90, stripping(".savedState")},
        {library / "Application Support", 0.70, byName},
        {library / "Caches", 0.70, byName},
        {library / "Logs", 0.60, byName},
    };
}

std::int64_t leftoverDirectorySize(const std::filesystem::path &folder, std::stop_token stop)
{
    return SorrelPlatform::folderSizeOnDisk(folder, std::move(stop),
                                            SorrelPlatform::HardLinkRule::spaceFreed);
}

DefaultAppLeftoverEngine::DefaultAppLeftoverEngine(
    std::optional<std::filesystem::path> homeDirectory, DirectorySizer directorySizer,
    double sizeTimeLimitSeconds)
    : m_homeDirectory(homeDirectory.value_or(SorrelPlatform::homeDirectory())),
      m_directorySizer(std::move(directorySizer)), m_sizeTimeLimitSeconds(sizeTimeLimitSeconds)
{}

std::vector<SorrelCore::AppLeftoverGroup>
DefaultAppLeftoverEngine::leftovers(const std::vector<SorrelCore::InstalledApp> &installedApps,
                                    const SorrelCore::OperationProgressCallback &progress,
                                    std::stop_token stop) const
{
    std::set<std::string> installed;
    for (const auto &app : installedApps)
        installed.insert(app.bundleID);

    const auto sources = leftoverSources(m_homeDirectory);
    std::vector<std::vector<SorrelPlatform::DirectoryEntry>> listings;
    std::int64_t total = 0;
    for (const auto &source : sources) {
        listings.push_back(SorrelPlatform::listDirectory(source.directory, /*skipHidden=*/true));
        total += static_cast<std::int64_t>(listings.back().size());
    }

    std::vector<std::string> foundOrder;
    std::map<std::string, std::vector<SorrelCore::ScanItem>> itemsByID;
    std::map<std::string, double> confidenceByID;
    std::int64_t examined = 0;
    for (std::size_t s = 0; s < sources.size(); ++s) {
        if (stop.stop_requested())
            throw SorrelCore::CancellationError();
        const LeftoverSource &source = sources[s];
        for (const auto &entry : listings[s]) {
            ++examined;
            if (const auto item = leftoverItem(entry, source, installed)) {
                const std::string &bundleID = *item->relatedBundleID;
                auto [slot, isNew] = itemsByID.try_emplace(bundleID);
                if (isNew)
                    foundOrder.push_back(bundleID);
                slot->second.push_back(*item);
                double &confidence = confidenceByID[bundleID];
                confidence = std::max(confidence, source.confidence);
            }
            if (progress)
                progress(SorrelCore::OperationProgress{
                    .unitsCompleted = examined,
                    .totalUnits = total,
                    .currentItemLabel = entry.name,
                });
        }
    }

    std::vector<SorrelCore::AppLeftoverGroup> groups;
    for (const auto &bundleID : foundOrder) {
        const auto confidence = confidenceByID.find(bundleID);
        groups.push_back(SorrelCore::AppLeftoverGroup{
            .id = bundleID,
            .bundleID = bundleID,
            .appDisplayName = std::nullopt,
            .isOrphaned = true,
            .items = std::move(itemsByID[bundleID]),
            .confidenceScore = confidence != confidenceByID.end() ? confidence->second : 0.5,
        });
    }
    return groups;
}

std::optional<SorrelCore::ScanItem>
DefaultAppLeftoverEngine::leftoverItem(const SorrelPlatform::DirectoryEntry &entry,
                                       const LeftoverSource &source,
                                       const std::set<std::string> &installed) const
{
    const auto bundleID = source.deriveBundleID(entry.name);
    if (!bundleID || installed.contains(*bundleID) || bundleID->starts_with("com.apple."))
        return std::nullopt;
    const auto target = SorrelPlatform::fileFactsFollowingLinks(entry.path);
    if (!target)
        return std::nullopt; // a broken link, or removed meanwhile

    std::int64_t size = 0;
    if (target->isDirectory()) {
        const auto measured = SorrelCore::TimeBoundedExecution::run(
            m_sizeTimeLimitSeconds,
            [sizer = m_directorySizer, path = entry.path](std::stop_token stop) {
                return sizer(path, std::move(stop));
            });
        if (!measured)
            return std::nullopt;
        size = *measured;
    } else {
        // The entry itself: a link to a file counts as the link, never as its target. A file
        // with other names stays on disk when this one is removed.
        size = SorrelPlatform::isOneOfSeveralNames(entry.facts) ? 0 : entry.facts.allocatedSize;
    }
    if (size < 1)
        return std::nullopt;

    return SorrelCore::ScanItem{
        .id = SorrelCore::Uuid::generate(),
        .path = entry.path,
        .displayName = entry.name,
        .sizeBytes = size,
        .categoryID = leftoverCategoryID,
        .riskLevel = SorrelCore::CleanupRiskLevel::advanced,
        .reason = "Leftover from a removed app (" + *bundleID + ")",
        .discoveredAt = SorrelCore::now(),
        .relatedBundleID = *bundleID,
        .lastModifiedAt = entry.facts.modifiedAt,
        .lastOpenedAt = std::nullopt,
    };
}

} // namespace SorrelApps
