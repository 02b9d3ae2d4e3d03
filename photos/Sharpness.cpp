#include "photos/Sharpness.h"

#include "photos/ImageDecoding.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace SorrelPhotos {

QImage laplacianResponse(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};
    const int longer = std::max(image.width(), image.height());
    const double factor = static_cast<double>(sharpnessWorkingSide) / longer;
    const QSize size(std::max(1, static_cast<int>(std::lround(image.width() * factor))),
                     std::max(1, static_cast<int>(std::lround(image.height() * factor))));
    QImage scaled = image.size() == size
                        ? image
                        : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    scaled = scaled.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    const int w = size.width();
    const int h = size.height();
    std::vector<double> grey(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(scaled.constScanLine(y));
        for (int x = 0; x < w; ++x)
            grey[static_cast<std::size_t>(y) * w + x] =
                0.2126 * qRed(row[x]) + 0.7152 * qGreen(row[x]) + 0.0722 * qBlue(row[x]);
    }
    const auto at = [&](int x, int y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return grey[static_cast<std::size_t>(y) * w + x];
    };

    QImage response(w, h, QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        uchar *out = response.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double value =
                at(x, y - 1) + at(x - 1, y) - 4.0 * at(x, y) + at(x + 1, y) + at(x, y + 1);
            out[x] = static_cast<uchar>(std::lround(std::clamp(value, 0.0, 255.0)));
        }
    }
    return response;
}

double grayscaleVariance(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return 0.0;
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return 0.0;
    const int w = grey.width();
    const int h = grey.height();
    const double count = static_cast<double>(w) * h;
    double sum = 0;
    for (int y = 0; y < h; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x)
            sum += row[x];
    }
    const double mean = sum / count;
    double squares = 0;
    for (int y = 0; y < h; ++y) {
        const uchar *row = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const double difference = row[x] - mean;
            squares += difference * difference;
        }
    }
    return squares / count;
}

std::optional<double> blurScore(const std::filesystem::path &file)
{
    try {
        const QImage response =
            laplacianResponse(decodePhoto(file, sharpnessWorkingSide, Enlarge::yes));
        if (response.isNull())
            return std::nullopt;
        return grayscaleVariance(response);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

} // namespace SorrelPhotos
