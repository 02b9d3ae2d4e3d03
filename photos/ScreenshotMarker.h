#pragma once

#include <filesystem>

namespace SorrelPhotos {

// The extended attribute whose presence marks a screenshot (stored in the "user." namespace on
// Linux, as the platform layer stores every attribute of the system's naming).
inline constexpr const char *screenshotMarkerAttribute =
    "com.apple.metadata:kMDItemIsScreenCapture";

// True when the file (after following symbolic links) carries the screenshot marker, whatever
// its value, even an empty one; false when it does not or cannot be examined. Never throws.
bool isScreenshot(const std::filesystem::path &file);

} // namespace SorrelPhotos
