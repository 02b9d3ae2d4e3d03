#include "photos/FeaturePrint.h"

#include "photos/ImageDecoding.h"
#include "photos/PhotoSimilarityError.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

namespace SorrelPhotos {

namespace {

constexpr int lumaSide = 32;
constexpr int dctSide = 8;
constexpr int gridSide = 4;
// Decoding a little above the luma size keeps the area averages below faithful and lets JPEG
// decode at a fraction of its resolution.
constexpr int decodeLongSide = 128;

// The first eight rows of the 32-point DCT-II basis.
const std::array<std::array<double, lumaSide>, dctSide> &dctBasis()
{
    static const auto basis = [] {
        std::array<std::array<double, lumaSide>, dctSide> rows{};
        for (int u = 0; u < dctSide; ++u) {
            for (int x = 0; x < lumaSide; ++x)
                rows[u][x] = std::cos((2.0 * x + 1.0) * u * std::numbers::pi / (2.0 * lumaSide));
        }
        return rows;
    }();
    return basis;
}

// Area averages of the image's channels over an outW x outH grid: each output cell is the
// mean of the source pixels it covers, weighted by the part of each pixel it covers.
std::vector<std::array<double, 3>> areaAverages(const QImage &image, int outW, int outH)
{
    const int w = image.width();
    const int h = image.height();
    std::vector<std::array<double, 3>> sums(static_cast<std::size_t>(outW) * outH);
    std::vector<double> weights(sums.size(), 0.0);
    const double cellW = static_cast<double>(w) / outW;
    const double cellH = static_cast<double>(h) / outH;
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        // The output rows this source row overlaps, with the overlapped fraction.
        const int oy0 = std::min(outH - 1, static_cast<int>(y / cellH));
        const int oy1 = std::min(outH - 1, static_cast<int>((y + 1) / cellH - 1e-9));
        for (int x = 0; x < w; ++x) {
            const int ox0 = std::min(outW - 1, static_cast<int>(x / cellW));
            const int ox1 = std::min(outW - 1, static_cast<int>((x + 1) / cellW - 1e-9));
            const QRgb pixel = row[x];
            const std::array<double, 3> rgb{qRed(pixel) / 255.0, qGreen(pixel) / 255.0,
                                            qBlue(pixel) / 255.0};
            for (int oy = oy0; oy <= oy1; ++oy) {
                const double fy =
                    std::min<double>(y + 1, (oy + 1) * cellH) - std::max<double>(y, oy * cellH);
                for (int ox = ox0; ox <= ox1; ++ox) {
                    const double fx =
                        std::min<double>(x + 1, (ox + 1) * cellW) - std::max<double>(x, ox * cellW);
                    const double weight = fx * fy;
                    if (weight <= 0)
                        continue;
                    auto &sum = sums[static_cast<std::size_t>(oy) * outW + ox];
                    for (int c = 0; c < 3; ++c)
                        sum[c] += rgb[c] * weight;
                    weights[static_cast<std::size_t>(oy) * outW + ox] += weight;
                }
            }
        }
    }
    for (std::size_t i = 0; i < sums.size(); ++i) {
        for (auto &value : sums[i])
            value = weights[i] > 0 ? value / weights[i] : 0.0;
    }
    return sums;
}

std::uint64_t perceptualHash(const std::vector<std::array<double, 3>> &cells)
{
    // Rec. 709 luma of the 32 x 32 cells.
    std::array<std::array<double, lumaSide>, lumaSide> luma{};
    for (int y = 0; y < lumaSide; ++y) {
        for (int x = 0; x < lumaSide; ++x) {
            const auto &rgb = cells[static_cast<std::size_t>(y) * lumaSide + x];
            luma[y][x] = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
        }
    }
    const auto &basis = dctBasis();
    // Separable transform: rows first (8 x 32 per row), then columns.
    std::array<std::array<double, dctSide>, lumaSide> rowPass{};
    for (int y = 0; y < lumaSide; ++y) {
        for (int u = 0; u < dctSide; ++u) {
            double sum = 0;
            for (int x = 0; x < lumaSide; ++x)
                sum += basis[u][x] * luma[y][x];
            rowPass[y][u] = sum;
        }
    }
    std::array<double, dctSide * dctSide> coefficients{};
    for (int v = 0; v < dctSide; ++v) {
        for (int u = 0; u < dctSide; ++u) {
            double sum = 0;
            for (int y = 0; y < lumaSide; ++y)
                sum += basis[v][y] * rowPass[y][u];
            coefficients[v * dctSide + u] = sum;
        }
    }
    std::array<double, dctSide * dctSide - 1> ac{};
    std::copy(coefficients.begin() + 1, coefficients.end(), ac.begin());
    std::nth_element(ac.begin(), ac.begin() + ac.size() / 2, ac.end());
    const double median = ac[ac.size() / 2];
    std::uint64_t hash = 0;
    for (std::size_t k = 0; k < coefficients.size(); ++k) {
        if (coefficients[k] > median)
            hash |= std::uint64_t{1} << k;
    }
    return hash;
}

} // namespace

FeaturePrint featurePrintOfImage(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        throw PhotoSimilarityError();
    const QImage rgb = image.format() == QImage::Format_RGB32
                           ? image
                           : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    FeaturePrint print;
    print.hash = perceptualHash(areaAverages(rgb, lumaSide, lumaSide));
    const auto grid = areaAverages(rgb, gridSide, gridSide);
    for (std::size_t cell = 0; cell < grid.size(); ++cell) {
        for (int c = 0; c < 3; ++c)
            print.colour[cell * 3 + c] = static_cast<float>(grid[cell][c]);
    }
    return print;
}

FeaturePrint featurePrint(const std::filesystem::path &file)
{
    return featurePrintOfImage(decodePhoto(file, decodeLongSide, Enlarge::no));
}

float featurePrintDistance(const FeaturePrint &a, const FeaturePrint &b)
{
    const float hashPart = static_cast<float>(std::popcount(a.hash ^ b.hash)) / hashBitsScale;
    float squares = 0;
    for (std::size_t i = 0; i < a.colour.size(); ++i) {
        const float difference = a.colour[i] - b.colour[i];
        squares += difference * difference;
    }
    const float colourPart = colourScale * std::sqrt(squares / static_cast<float>(a.colour.size()));
    return std::max(hashPart, colourPart);
}

} // namespace SorrelPhotos
