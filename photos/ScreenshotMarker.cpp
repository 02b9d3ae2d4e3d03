#include "photos/ScreenshotMarker.h"

#include "platform/FileFacts.h"

#include <system_error>

namespace SorrelPhotos {

bool isScreenshot(const std::filesystem::path &file)
{
    std::error_code error;
    const auto target = std::filesystem::canonical(file, error);
    if (error)
        return false;
    return SorrelPlatform::extendedAttribute(target, screenshotMarkerAttribute).has_value();
}

} // namespace SorrelPhotos
