#pragma once

#include <QImage>

#include <filesystem>
#include <optional>

namespace SorrelPhotos {

// Length of the longer side of the copy that is scored (smaller images are enlarged).
inline constexpr int sharpnessWorkingSide = 256;

// The edge response that the sharpness score measures: the image scaled so that its longer
// side is 256 pixels (each side at least 1), made grey (Rec. 709 weights), filtered with the
// Laplacian 0 1 0 / 1 -4 1 / 0 1 0 (edges repeated at the border), clipped to 0…255. A
// Grayscale8 image; null for a null image.
QImage laplacianResponse(const QImage &image);

// The population variance (divided by the pixel count) of the grey levels of an image; 0 for
// an image without pixels. Never throws.
double grayscaleVariance(const QImage &image);

// The sharpness of the photo in a file: the variance of its Laplacian response, higher for
// sharper images; nullopt when the file cannot be decoded. Never throws.
std::optional<double> blurScore(const std::filesystem::path &file);

} // namespace SorrelPhotos
