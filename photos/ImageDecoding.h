#pragma once

#include <QImage>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace SorrelPhotos {

// A photo that could not be decoded: unreadable, not an image, damaged, or larger than the
// decoding limits allow. Every photo is untrusted input; this error stays with that photo.
class ImageDecodeError final : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Decoding limits: a photo whose stored dimensions exceed them is refused before any pixel is
// decoded, and no decoder may allocate more than decodeAllocationLimitMiB for one image.
inline constexpr int maximumImageSide = 65'535;
inline constexpr long long maximumImagePixels = 100'000'000;
inline constexpr int decodeAllocationLimitMiB = 512;

enum class Enlarge { no, yes };

// Decodes the first image of a photo file, turned upright by its orientation tag, at a size
// whose longer side is `longSide` (with Enlarge::no, a smaller image keeps its own size).
// JPEG, PNG, GIF, BMP and, where the Qt plugin is installed, TIFF are read with QImageReader
// (JPEG is decoded straight at a reduced scale); HEIC and HEIF with libheif. The format is
// judged by the content, and only those raster formats are decoded, whatever the name says. The
// result is opaque RGB32 (transparent parts over black). Opens only regular files, reads a HEIF
// file of at most 512 MiB. Throws ImageDecodeError on any failure; never throws anything else. Safe
// to call from any thread.
QImage decodePhoto(const std::filesystem::path &file, int longSide, Enlarge enlarge);

// The longer side a thumbnail is decoded at, at most: twice a 140 px tile.
inline constexpr int thumbnailDecodeSide = 280;

// A square thumbnail of a photo, `side` px wide: the photo decoded as decodePhoto does with its
// longer side at most thumbnailDecodeSide, scaled to fill the square and cut to its centre.
// Throws ImageDecodeError on any failure (and when `side` is below 1). Safe to call from any
// thread.
QImage decodeThumbnail(const std::filesystem::path &file, int side);

} // namespace SorrelPhotos
