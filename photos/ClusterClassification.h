#pragma once

#include "core/PhotoMatchType.h"

#include <chrono>
#include <filesystem>
#include <vector>

namespace SorrelPhotos {

// The largest spread of capture times within a burst, inclusive.
inline constexpr std::chrono::milliseconds burstSpan{2000};

// The type of one cluster of look-alike photos (two or more, in the engine's order):
// screenshot when every photo carries the screenshot marker; otherwise burst when every photo
// has a capture time and the latest minus the earliest is at most burstSpan; otherwise
// similar. Never throws.
SorrelCore::PhotoMatchType classifyCluster(const std::vector<std::filesystem::path> &photos);

} // namespace SorrelPhotos
