#include "photos/ClusterClassification.h"

#include "photos/CaptureDate.h"
#include "photos/ScreenshotMarker.h"

#include <algorithm>

namespace SorrelPhotos {

SorrelCore::PhotoMatchType classifyCluster(const std::vector<std::filesystem::path> &photos)
{
    if (std::all_of(photos.begin(), photos.end(), isScreenshot))
        return SorrelCore::PhotoMatchType::screenshot;

    std::optional<SorrelCore::Timestamp> earliest;
    std::optional<SorrelCore::Timestamp> latest;
    for (const auto &photo : photos) {
        const auto time = captureDate(photo);
        if (!time)
            return SorrelCore::PhotoMatchType::similar;
        earliest = earliest ? std::min(*earliest, *time) : *time;
        latest = latest ? std::max(*latest, *time) : *time;
    }
    if (earliest && *latest - *earliest <= burstSpan)
        return SorrelCore::PhotoMatchType::burst;
    return SorrelCore::PhotoMatchType::similar;
}

} // namespace SorrelPhotos
