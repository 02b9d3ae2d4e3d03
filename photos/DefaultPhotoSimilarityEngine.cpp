#include "photos/DefaultPhotoSimilarityEngine.h"

#include "core/Errors.h"
#include "core/OrderedParallel.h"
#include "duplicates/FileHasher.h"
#include "photos/ClusterClassification.h"
#include "photos/ScreenshotMarker.h"
#include "photos/Sharpness.h"
#include "platform/FileFacts.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

namespace SorrelPhotos {

namespace {

std::string lastComponent(const std::filesystem::path &path)
{
    return path.filename().string();
}

std::string exactReason(std::size_t members)
{
    return "Exact duplicate \u2014 " + std::to_string(members) + " identical copies";
}

std::string lookAlikeReason(SorrelCore::PhotoMatchType type, std::size_t members)
{
    if (type == SorrelCore::PhotoMatchType::burst)
        return "Part of " + std::to_string(members) + "-photo burst";
    return "Visually similar to " + std::to_string(members - 1) + " other photo" +
           (members == 2 ? "" : "s");
}

SorrelCore::ScanItem makePhotoItem(const std::filesystem::path &photo, const std::string &reason)
{
    const auto facts = SorrelPlatform::fileFacts(photo);
    return SorrelCore::ScanItem{
        .id = SorrelCore::Uuid::generate(),
        .path = photo,
        .displayName = lastComponent(photo),
        .sizeBytes = facts ? facts->logicalSize : 0,
        .categoryID = "duplicate-photos",
        .riskLevel = SorrelCore::CleanupRiskLevel::review,
        .reason = reason,
        .discoveredAt = SorrelCore::now(),
        .relatedBundleID = std::nullopt,
        .lastModifiedAt = facts ? facts->modifiedAt : std::nullopt,
        .lastOpenedAt = std::nullopt,
    };
}

// Root of x in the union-find forest, compressing the path walked.
std::size_t unionFindRoot(std::vector<std::size_t> &parent, std::size_t x)
{
    std::size_t root = x;
    while (parent[root] != root)
        root = parent[root];
    while (parent[x] != root)
        x = std::exchange(parent[x], root);
    return root;
}

} // namespace

bool hasPhotoExtension(const std::filesystem::path &file)
{
    static const std::unordered_set<std::string> photoExtensions{
        "jpg", "jpeg", "png", "heic", "heif", "tiff", "tif", "gif", "bmp"};
    const std::string name = lastComponent(file);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    std::string extension = name.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return photoExtensions.count(extension) > 0;
}

DefaultPhotoSimilarityEngine::DefaultPhotoSimilarityEngine(
    SorrelCore::ExcludedPathsProvider excludedPathsProvider, float similarityThreshold,
    PhotoAnalysis analysis)
    : m_excludedPathsProvider(std::move(excludedPathsProvider)),
      m_similarityThreshold(similarityThreshold), m_analysis(std::move(analysis))
{
    if (!m_analysis.featurePrintStep)
        m_analysis.featurePrintStep = [](const std::filesystem::path &file) {
            return featurePrint(file);
        };
    if (!m_analysis.distanceStep)
        m_analysis.distanceStep = featurePrintDistance;
    if (!m_analysis.blurScoreStep)
        m_analysis.blurScoreStep = blurScore;
}

std::vector<SorrelCore::PhotoSimilarityGroup> DefaultPhotoSimilarityEngine::findSimilarPhotos(
    const std::vector<std::filesystem::path> &roots,
    const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) const
{
    const auto excluded =
        m_excludedPathsProvider ? m_excludedPathsProvider() : std::set<std::filesystem::path>{};

    const auto candidates = SorrelDuplicates::listCandidateFiles(
        roots, excluded,
        [](std::string_view name, const SorrelPlatform::FileFacts &) {
            return hasPhotoExtension(std::filesystem::path(name));
        },
        progress);
    if (candidates.size() < 2)
        return {};

    // Exact stage. Sizes come from the listing; there is no minimum, so empty photos pair too.
    std::unordered_map<std::int64_t, std::vector<std::size_t>> bySize;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        bySize[candidates.fileSize(i)].push_back(i);
    std::vector<const std::vector<std::size_t> *> sizeLists;
    std::int64_t hashTotal = 0;
    for (const auto &entry : bySize) {
        if (entry.second.size() >= 2) {
            sizeLists.push_back(&entry.second);
            hashTotal += static_cast<std::int64_t>(entry.second.size());
        }
    }
    std::unordered_map<std::string, std::vector<std::size_t>> byDigest;
    std::int64_t hashed = 0;
    for (const auto *list : sizeLists) {
        if (stop.stop_requested())
            throw SorrelCore::CancellationError();
        for (const std::size_t index : *list) {
            ++hashed;
            try {
                byDigest[SorrelDuplicates::FileHasher::fullHash(candidates.path(index), stop)]
                    .push_back(index);
            } catch (const SorrelCore::CancellationError &) {
                throw;
            } catch (...) {
                // Left out of the exact groups; still compared for similarity.
            }
            if (progress)
                progress({hashed, hashTotal, std::string(candidates.name(index))});
        }
    }

    std::vector<SorrelCore::PhotoSimilarityGroup> groups;
    std::vector<bool> inExactGroup(candidates.size(), false);
    for (const auto &entry : byDigest) {
        if (entry.second.size() < 2)
            continue;
        std::vector<std::filesystem::path> members;
        for (const std::size_t index : entry.second) {
            members.push_back(candidates.path(index));
            inExactGroup[index] = true;
        }
        const bool screenshots = std::all_of(members.begin(), members.end(), isScreenshot);
        groups.push_back(makeGroup(members,
                                   screenshots ? SorrelCore::PhotoMatchType::screenshot
                                               : SorrelCore::PhotoMatchType::exactDuplicate,
                                   exactReason(members.size())));
    }

    std::vector<std::filesystem::path> remaining;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!inExactGroup[i])
            remaining.push_back(candidates.path(i));
    }

    if (stop.stop_requested())
        throw SorrelCore::CancellationError();
    auto lookAlikes = findSimilarPhotoClusters(remaining, progress, stop);
    std::move(lookAlikes.begin(), lookAlikes.end(), std::back_inserter(groups));
    return groups;
}

std::vector<SorrelCore::PhotoSimilarityGroup>
DefaultPhotoSimilarityEngine::findSimilarPhotoClusters(
    const std::vector<std::filesystem::path> &photos,
    const SorrelCore::OperationProgressCallback &progress, const std::stop_token &stop) const
{
    const std::size_t count = photos.size();
    if (count < 2)
        return {};

    // The prints are made ahead on several threads; the checks, the reports and the list of
    // prints follow photo order here. A search cancelled before the stage decodes nothing.
    std::vector<std::size_t> printed; // index into photos of each print
    std::vector<FeaturePrint> prints;
    if (stop.stop_requested())
        throw SorrelCore::CancellationError();
    SorrelCore::computeInOrder<std::optional<FeaturePrint>>(
        count, SorrelCore::fileReadingThreads(count),
        [&](std::size_t i) -> std::optional<FeaturePrint> {
            try {
                return m_analysis.featurePrintStep(photos[i]);
            } catch (...) {
                // No print: the photo takes no part in the comparisons.
                return std::nullopt;
            }
        },
        [&](std::size_t i, std::optional<FeaturePrint> &&print) {
            if (stop.stop_requested())
                throw SorrelCore::CancellationError();
            if (print) {
                prints.push_back(*print);
                printed.push_back(i);
            }
            if (progress)
                progress({static_cast<std::int64_t>(i + 1), static_cast<std::int64_t>(count),
                          lastComponent(photos[i])});
        });

    const std::size_t printCount = prints.size();
    if (printCount < 2)
        return {};
    const auto pairTotal = static_cast<std::int64_t>(printCount * (printCount - 1) / 2);
    std::vector<std::size_t> parent(printCount);
    std::iota(parent.begin(), parent.end(), std::size_t{0});
    std::int64_t compared = 0;
    for (std::size_t i = 0; i < printCount; ++i) {
        if (stop.stop_requested())
            throw SorrelCore::CancellationError();
        for (std::size_t j = i + 1; j < printCount; ++j) {
            float distance = std::numeric_limits<float>::max();
            try {
                distance = m_analysis.distanceStep(prints[i], prints[j]);
            } catch (...) {
                // A distance that cannot be computed keeps the pair apart.
            }
            // A distance equal to the threshold, or one that is not a number, does not join.
            if (distance < m_similarityThreshold) {
                const std::size_t ri = unionFindRoot(parent, i);
                const std::size_t rj = unionFindRoot(parent, j);
                if (ri != rj)
                    parent[ri] = rj;
            }
            ++compared;
            if (progress)
                progress({compared, pairTotal, std::nullopt});
        }
    }

    std::unordered_map<std::size_t, std::vector<std::size_t>> clusters;
    for (std::size_t x = 0; x < printCount; ++x)
        clusters[unionFindRoot(parent, x)].push_back(x);

    std::vector<SorrelCore::PhotoSimilarityGroup> groups;
    for (const auto &entry : clusters) {
        if (entry.second.size() < 2)
            continue;
        std::vector<std::filesystem::path> members;
        for (const std::size_t x : entry.second)
            members.push_back(photos[printed[x]]);
        const auto type = classifyCluster(members);
        groups.push_back(makeGroup(members, type, lookAlikeReason(type, members.size())));
    }
    return groups;
}

SorrelCore::PhotoSimilarityGroup
DefaultPhotoSimilarityEngine::makeGroup(const std::vector<std::filesystem::path> &photos,
                                        SorrelCore::PhotoMatchType type,
                                        const std::string &reason) const
{
    std::vector<SorrelCore::ScanItem> items;
    items.reserve(photos.size());
    for (const auto &photo : photos)
        items.push_back(makePhotoItem(photo, reason));
    const SorrelCore::Uuid keep = recommendedKeepPhoto(items);
    return SorrelCore::PhotoSimilarityGroup(SorrelCore::Uuid::generate(), std::move(items), type,
                                            keep);
}

SorrelCore::Uuid DefaultPhotoSimilarityEngine::recommendedKeepPhoto(
    const std::vector<SorrelCore::ScanItem> &items) const
{
    if (items.empty())
        return {};
    const SorrelCore::ScanItem *sharpest = nullptr;
    double bestScore = 0;
    for (const auto &item : items) {
        std::optional<double> score;
        try {
            score = m_analysis.blurScoreStep(item.path);
        } catch (...) {
        }
        if (score && (!sharpest || *score > bestScore)) {
            sharpest = &item;
            bestScore = *score;
        }
    }
    if (sharpest)
        return sharpest->id;
    const SorrelCore::ScanItem *largest = &items.front();
    for (const auto &item : items) {
        if (item.sizeBytes > largest->sizeBytes)
            largest = &item;
    }
    return largest->id;
}

} // namespace SorrelPhotos
