#include "photos/tests/support/SyntheticPhotos.h"

#include <QBuffer>
#include <QColor>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>

#include <libexif/exif-data.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>

namespace SorrelTestSupport {

QImage drawScene(unsigned seed, int width, int height)
{
    std::mt19937 random(seed * 7919u + 17u);
    const auto uniform = [&](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const double horizon = uniform(0.35, 0.65) * height;
    QLinearGradient sky(0, 0, width, horizon);
    sky.setColorAt(0, QColor::fromHsvF(uniform(0, 1), uniform(0.3, 0.9), uniform(0.6, 1.0)));
    sky.setColorAt(1, QColor::fromHsvF(uniform(0, 1), uniform(0.3, 0.9), uniform(0.4, 0.9)));
    painter.fillRect(QRectF(0, 0, width, horizon), sky);
    QLinearGradient ground(0, horizon, width * uniform(0.2, 0.8), height);
    ground.setColorAt(0, QColor::fromHsvF(uniform(0, 1), uniform(0.4, 1.0), uniform(0.2, 0.7)));
    ground.setColorAt(1, QColor::fromHsvF(uniform(0, 1), uniform(0.4, 1.0), uniform(0.1, 0.5)));
    painter.fillRect(QRectF(0, horizon, width, height - horizon), ground);

    painter.setPen(Qt::NoPen);
    for (int shape = 0; shape < 12; ++shape) {
        painter.setBrush(QColor::fromHsvF(uniform(0, 1), uniform(0.6, 1.0), uniform(0.3, 1.0)));
        const double w = uniform(0.08, 0.35) * width;
        const double h = uniform(0.08, 0.35) * height;
        const double x = uniform(-0.1, 0.95) * width;
        const double y = uniform(-0.1, 0.95) * height;
        switch (shape % 3) {
        case 0:
            painter.drawEllipse(QRectF(x, y, w, h));
            break;
        case 1:
            painter.drawRect(QRectF(x, y, w, h));
            break;
        default:
            painter.drawPolygon(QPolygonF({QPointF(x, y + h), QPointF(x + w * uniform(0, 1), y),
                                           QPointF(x + w, y + h * uniform(0.5, 1))}));
        }
    }
    // A bright marker in the left third keeps every scene from being mirror-symmetric.
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(width * 0.08, height * 0.1, width * 0.12, width * 0.12));
    painter.end();
    return image;
}

QImage resized(const QImage &image, double factor)
{
    return image.scaled(std::max(1, static_cast<int>(image.width() * factor)),
                        std::max(1, static_cast<int>(image.height() * factor)),
                        Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage cropped(const QImage &image, double fraction)
{
    const int dx = static_cast<int>(image.width() * fraction);
    const int dy = static_cast<int>(image.height() * fraction);
    return image.copy(dx, dy, image.width() - 2 * dx, image.height() - 2 * dy);
}

QImage shifted(const QImage &image, double fraction)
{
    QImage result = image;
    QPainter painter(&result);
    painter.drawImage(QPointF(image.width() * fraction, image.height() * fraction), image);
    return result;
}

QImage brightened(const QImage &image, double factor)
{
    QImage result = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const auto scale = [&](int value) {
                return std::clamp(static_cast<int>(value * factor + 0.5), 0, 255);
            };
            row[x] = qRgb(scale(qRed(row[x])), scale(qGreen(row[x])), scale(qBlue(row[x])));
        }
    }
    return result;
}

QImage hueShifted(const QImage &image, int degrees)
{
    QImage result = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < result.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            QColor colour = QColor::fromRgb(row[x]).toHsl();
            if (colour.hslHue() >= 0)
                colour.setHsl((colour.hslHue() + degrees) % 360, colour.hslSaturation(),
                              colour.lightness());
            row[x] = colour.rgb();
        }
    }
    return result;
}

QImage blurred(const QImage &image, int radius)
{
    QImage current = image.convertToFormat(QImage::Format_RGB32);
    for (int pass = 0; pass < 3; ++pass) {
        QImage next = current;
        for (int y = 0; y < current.height(); ++y) {
            auto *out = reinterpret_cast<QRgb *>(next.scanLine(y));
            for (int x = 0; x < current.width(); ++x) {
                int r = 0, g = 0, b = 0, n = 0;
                for (int dy = -radius; dy <= radius; ++dy) {
                    const int sy = std::clamp(y + dy, 0, current.height() - 1);
                    const auto *row = reinterpret_cast<const QRgb *>(current.constScanLine(sy));
                    for (int dx = -radius; dx <= radius; ++dx) {
                        const QRgb p = row[std::clamp(x + dx, 0, current.width() - 1)];
                        r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
                    }
                }
                out[x] = qRgb(r / n, g / n, b / n);
            }
        }
        current = next;
    }
    return current;
}

QImage mirrored(const QImage &image)
{
    return image.mirrored(true, false);
}

namespace {

void addText(ExifData *data, ExifIfd ifd, ExifTag tag, const std::string &text)
{
    ExifEntry *entry = exif_entry_new();
    exif_content_add_entry(data->ifd[ifd], entry);
    exif_entry_initialize(entry, tag); // an ASCII date of 20 bytes
    if (!entry->data || entry->size < 20 || text.size() != 19)
        throw std::runtime_error("date texts are 19 characters");
    std::memcpy(entry->data, text.c_str(), 20);
    exif_entry_unref(entry);
}

} // namespace

QByteArray exifPayload(const ExifFields &fields)
{
    ExifData *data = exif_data_new();
    exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
    if (fields.dateTimeOriginal)
        addText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, *fields.dateTimeOriginal);
    if (fields.dateTimeDigitized)
        addText(data, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, *fields.dateTimeDigitized);
    if (fields.tiffDateTime)
        addText(data, EXIF_IFD_0, EXIF_TAG_DATE_TIME, *fields.tiffDateTime);
    if (fields.orientation) {
        ExifEntry *entry = exif_entry_new();
        exif_content_add_entry(data->ifd[EXIF_IFD_0], entry);
        exif_entry_initialize(entry, EXIF_TAG_ORIENTATION);
        exif_set_short(entry->data, EXIF_BYTE_ORDER_INTEL,
                       static_cast<ExifShort>(*fields.orientation));
        exif_entry_unref(entry);
    }
    unsigned char *bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    QByteArray payload(reinterpret_cast<const char *>(bytes), static_cast<int>(size));
    free(bytes);
    exif_data_unref(data);
    return payload;
}

QByteArray jpegBytes(const QImage &image, int quality, const QByteArray &exif)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image))
        throw std::runtime_error("cannot encode JPEG");
    if (exif.isEmpty())
        return bytes;
    // APP1 right after the start-of-image marker.
    const int length = static_cast<int>(exif.size()) + 2;
    QByteArray segment("\xFF\xE1", 2);
    segment.append(static_cast<char>(length >> 8));
    segment.append(static_cast<char>(length & 0xff));
    segment.append(exif);
    bytes.insert(2, segment);
    return bytes;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

QByteArray tiffBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "tiff");
    if (!writer.canWrite() || !writer.write(image))
        return {};
    return bytes;
}

QByteArray jpegStoredSideways(const QImage &image, int quality)
{
    const QImage sideways = image.transformed(QTransform().rotate(-90));
    ExifFields fields;
    fields.orientation = 6;
    return jpegBytes(sideways, quality, exifPayload(fields));
}

QByteArray heicBytes(const QImage &image, const QByteArray &exif)
{
    if (!heif_have_encoder_for_format(heif_compression_HEVC))
        return {};
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    heif_context *context = heif_context_alloc();
    heif_image *heifImage = nullptr;
    heif_image_create(rgb.width(), rgb.height(), heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                      &heifImage);
    heif_image_add_plane(heifImage, heif_channel_interleaved, rgb.width(), rgb.height(), 8);
    int stride = 0;
    std::uint8_t *plane = heif_image_get_plane(heifImage, heif_channel_interleaved, &stride);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(plane + y * stride, rgb.constScanLine(y), rgb.width() * 3);
    heif_encoder *encoder = nullptr;
    heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder);
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_image_handle *handle = nullptr;
    heif_context_encode_image(context, heifImage, encoder, nullptr, &handle);
    if (!exif.isEmpty() && handle) {
        const QByteArray tiff = exif.mid(6); // without "Exif\0\0"
        heif_context_add_exif_metadata(context, handle, tiff.constData(),
                                       static_cast<int>(tiff.size()));
    }
    struct Sink
    {
        static heif_error write(heif_context *, const void *data, size_t size, void *userdata)
        {
            static_cast<QByteArray *>(userdata)->append(static_cast<const char *>(data),
                                                        static_cast<qsizetype>(size));
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
        }
    };
    QByteArray bytes;
    heif_writer writer{1, &Sink::write};
    heif_context_write(context, &writer, &bytes);
    if (handle)
        heif_image_handle_release(handle);
    heif_encoder_release(encoder);
    heif_image_release(heifImage);
    heif_context_free(context);
    return bytes;
}

void writeBytes(const std::filesystem::path &file, const QByteArray &bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.constData(), bytes.size());
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

} // namespace SorrelTestSupport
