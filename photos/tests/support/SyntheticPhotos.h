#pragma once

#include <QByteArray>
#include <QImage>

#include <filesystem>
#include <optional>
#include <string>

namespace SorrelTestSupport {

// A synthetic photograph: a gradient sky over ground, with a dozen saturated shapes placed by
// the seed. Different seeds give different scenes; no scene is left-right symmetric.
QImage drawScene(unsigned seed, int width = 640, int height = 480);

// Variants of a scene, as a camera, an editor or a re-save would make them.
QImage resized(const QImage &image, double factor);
QImage cropped(const QImage &image, double fraction);  // this fraction cut from every side
QImage shifted(const QImage &image, double fraction);  // content moved right and down
QImage brightened(const QImage &image, double factor); // every channel times factor
QImage hueShifted(const QImage &image, int degrees);   // hue turned, lightness kept
QImage blurred(const QImage &image, int radius);       // a box blur, repeated
QImage mirrored(const QImage &image);                  // left and right swapped

// EXIF metadata for a JPEG: any of the three date texts (19 characters each) and an
// orientation tag. The result is an APP1 payload ("Exif\0\0" and a TIFF structure).
struct ExifFields
{
    std::optional<std::string> dateTimeOriginal;
    std::optional<std::string> dateTimeDigitized;
    std::optional<std::string> tiffDateTime;
    std::optional<int> orientation;
};
QByteArray exifPayload(const ExifFields &fields);

// JPEG bytes of the image at a quality, with the EXIF payload inserted when given.
QByteArray jpegBytes(const QImage &image, int quality, const QByteArray &exif = {});
QByteArray pngBytes(const QImage &image);
// TIFF bytes; empty where Qt's TIFF plugin is not installed.
QByteArray tiffBytes(const QImage &image);

// The image stored turned by 90 degrees clockwise, with the orientation tag (6) that turns it
// back when decoded.
QByteArray jpegStoredSideways(const QImage &image, int quality);

// HEIC bytes (HEVC through libheif) with optional EXIF; empty when no HEVC encoder exists.
QByteArray heicBytes(const QImage &image, const QByteArray &exif = {});

void writeBytes(const std::filesystem::path &file, const QByteArray &bytes);

} // namespace SorrelTestSupport
