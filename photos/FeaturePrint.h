#pragma once

#include <QImage>

#include <array>
#include <cstdint>
#include <filesystem>

namespace SorrelPhotos {

// A compact perceptual description of one image, for telling near-identical photos (re-saved,
// resized, slightly cropped or shifted, a little brighter or darker, rotated by their
// orientation tag) from different ones:
// - hash: a 64-bit DCT perceptual hash of the 32 x 32 luma image; bit k is set when
//   coefficient k of the top-left 8 x 8 DCT block lies above the median of its 63 AC
//   coefficients;
// - colour: the mean red, green and blue (0 to 1) of each cell of a 4 x 4 grid, row by row.
struct FeaturePrint
{
    std::uint64_t hash = 0;
    std::array<float, 48> colour{};

    friend bool operator==(const FeaturePrint &, const FeaturePrint &) = default;
};

// The two calibrated constants of the distance. With the engine's rule "distance below 0.3",
// two prints join when at most 17 hash bits differ (17 / 58 = 0.293, 18 / 58 = 0.310) and the
// RMS difference of their colour grids is below 0.06. Calibrated on synthetic scenes:
// re-saves, resizes and orientation-tagged copies differ by at most 2 bits; 3% crops and 2%
// shifts by up to 16 bits; all of them, and 8% brightness changes, by an RMS of at most 0.042.
// Different scenes differ by an RMS of 0.11 or more, hue-turned copies by 0.09 or more, and
// mirror images by 28 bits or more.
inline constexpr float hashBitsScale = 58.0f;
inline constexpr float colourScale = 5.0f;

// The print of an image. Throws PhotoSimilarityError when the image has no pixels.
FeaturePrint featurePrintOfImage(const QImage &image);

// The print of the photo in a file, decoded at a reduced size. Throws ImageDecodeError when
// the file cannot be decoded and PhotoSimilarityError when the image has no pixels.
FeaturePrint featurePrint(const std::filesystem::path &file);

// The larger of (differing hash bits / hashBitsScale) and (colourScale x the RMS difference of
// the colour grids): 0 for identical prints, symmetric, never negative, never fails. The
// smaller, the more alike.
float featurePrintDistance(const FeaturePrint &a, const FeaturePrint &b);

} // namespace SorrelPhotos
