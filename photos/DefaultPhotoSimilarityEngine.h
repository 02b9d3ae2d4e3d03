#pragma once

#include "core/ExclusionMatching.h"
#include "core/PhotoSimilarityEngine.h"
#include "core/PhotoSimilarityGroup.h"
#include "core/ScanItem.h"
#include "duplicates/CandidateListing.h"
#include "photos/FeaturePrint.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SorrelPhotos {

// The image analyses the engine runs on each photo; each defaults to the real one. A large
// search makes feature prints on several threads at once.
struct PhotoAnalysis
{
    // Throws when no print can be made (the photo then takes no part in the comparisons).
    std::function<FeaturePrint(const std::filesystem::path &)> featurePrintStep;
    // May throw: the pair then counts as not similar.
    std::function<float(const FeaturePrint &, const FeaturePrint &)> distanceStep;
    // nullopt when the photo cannot be scored.
    std::function<std::optional<double>(const std::filesystem::path &)> blurScoreStep;
};

// The lower-case file-name extensions that make a file a photo.
bool hasPhotoExtension(const std::filesystem::path &file);

// Finds the photo files below some folders and returns groups of two origins: exact copies
// (equal size and equal SHA-256 of the whole content), typed exactDuplicate, or screenshot when
// every copy carries the screenshot marker; and, among the other photos, look-alikes whose
// feature prints lie closer than the threshold, joined transitively and typed screenshot,
// burst or similar. Every group recommends its sharpest member to keep (the largest file when
// none can be scored). Holds no state between calls; several searches may run at once.
class DefaultPhotoSimilarityEngine final : public SorrelCore::PhotoSimilarityEngine
{
public:
    explicit DefaultPhotoSimilarityEngine(
        SorrelCore::ExcludedPathsProvider excludedPathsProvider = {},
        float similarityThreshold = 0.3f, PhotoAnalysis analysis = {});

    using SorrelCore::PhotoSimilarityEngine::findSimilarPhotos;

    // Progress: one report per listed photo (no total); one per photo hashed in the exact
    // stage (total T1); one per remaining photo in the similarity stage (total N); one per
    // compared pair (total M × (M − 1) / 2, no label). Cancellation is tested before each size
    // list of the exact stage, between the blocks of every whole-file read, between the
    // stages, before each feature print and before each row of comparisons, and throws
    // SorrelCore::CancellationError. A photo that cannot be read or decoded drops out of the
    // stage it failed in; no other error leaves the search. Exact groups come first.
    std::vector<SorrelCore::PhotoSimilarityGroup>
    findSimilarPhotos(const std::vector<std::filesystem::path> &roots,
                      const SorrelCore::OperationProgressCallback &progress,
                      std::stop_token stop = {}) const override;

private:
    SorrelCore::Uuid recommendedKeepPhoto(const std::vector<SorrelCore::ScanItem> &items) const;
    std::vector<SorrelCore::PhotoSimilarityGroup>
    findSimilarPhotoClusters(const std::vector<std::filesystem::path> &photos,
                             const SorrelCore::OperationProgressCallback &progress,
                             const std::stop_token &stop) const;
    SorrelCore::PhotoSimilarityGroup makeGroup(const std::vector<std::filesystem::path> &photos,
                                               SorrelCore::PhotoMatchType type,
                                               const std::string &reason) const;

    SorrelCore::ExcludedPathsProvider m_excludedPathsProvider;
    float m_similarityThreshold;
    PhotoAnalysis m_analysis;
};

} // namespace SorrelPhotos
