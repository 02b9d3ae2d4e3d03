#include "photos/ImageDecoding.h"

#include "platform/FileFacts.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QImageReader>

#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace SorrelPhotos {

namespace {

constexpr std::size_t maximumHeifFileBytes = std::size_t{512} * 1024 * 1024;

// True when the file holds a HEIF container, whatever its name says: a photo named .jpg may
// hold HEIC data and one named .heic may hold a JPEG.
bool holdsHeif(const std::filesystem::path &file)
{
    const SorrelPlatform::UniqueFd opened(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!opened)
        return false;
    std::uint8_t head[32];
    struct stat status;
    ssize_t count = -1;
    if (fstat(opened.get(), &status) == 0 && S_ISREG(status.st_mode)) {
        do {
            count = read(opened.get(), head, sizeof head);
        } while (count < 0 && errno == EINTR);
    }
    return count >= 12 && heif_check_filetype(head, static_cast<int>(count)) != heif_filetype_no;
}

void checkDimensions(long long width, long long height, const std::filesystem::path &file)
{
    if (width < 1 || height < 1)
        throw ImageDecodeError("image without pixels: " + file.string());
    if (width > maximumImageSide || height > maximumImageSide ||
        width * height > maximumImagePixels)
        throw ImageDecodeError("image larger than the decoding limits: " + file.string());
}

// The size with the given longer side and the image's aspect ratio, each side at least 1.
QSize scaledToLongSide(QSize size, int longSide, Enlarge enlarge)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= 0 || (enlarge == Enlarge::no && longer <= longSide))
        return size;
    const double factor = static_cast<double>(longSide) / longer;
    return QSize(std::max(1, static_cast<int>(std::lround(size.width() * factor))),
                 std::max(1, static_cast<int>(std::lround(size.height() * factor))));
}

QImage opaque(QImage image)
{
    if (image.hasAlphaChannel())
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Premultiplied colour read without its alpha is the image composed over black.
    return image.convertToFormat(QImage::Format_RGB32);
}

QImage decodeWithQt(const std::filesystem::path &file, int longSide, Enlarge enlarge)
{
    // Opened by descriptor, so that a path that is not valid UTF-8 is read as it is, and only
    // when it is a regular file, so that a FIFO cannot block the search.
    SorrelPlatform::UniqueFd opened(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!opened)
        throw ImageDecodeError("cannot open " + file.string());
    struct stat status;
    if (fstat(opened.get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw ImageDecodeError("not a regular file: " + file.string());
    QFile device;
    if (!device.open(opened.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        throw ImageDecodeError("cannot open " + file.string());
    opened.release(); // the device closes it now

    QImageReader reader(&device);
    reader.setAutoTransform(true);
    // Only the raster formats of photos: never a vector or other format that Qt's plugins
    // would also read, which a file could claim by its content.
    static const QList<QByteArray> rasterFormats{"jpeg", "png", "gif", "bmp", "tiff"};
    if (!rasterFormats.contains(reader.format()))
        throw ImageDecodeError("not a photo format: " + file.string());
    const QSize stored = reader.size();
    if (!stored.isValid())
        throw ImageDecodeError("not a readable image: " + file.string());
    checkDimensions(stored.width(), stored.height(), file);
    const QSize wanted = scaledToLongSide(stored, longSide, enlarge);
    if (wanted != stored)
        reader.setScaledSize(wanted);
    QImage image = reader.read();
    if (image.isNull())
        throw ImageDecodeError("cannot decode " + file.string() + ": " +
                               reader.errorString().toStdString());
    return image;
}

struct HeifDeleter
{
    void operator()(heif_context *context) const { heif_context_free(context); }
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
    void operator()(heif_image *image) const { heif_image_release(image); }
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};
template <typename T>
using HeifPointer = std::unique_ptr<T, HeifDeleter>;

void checkHeif(const heif_error &error, const std::filesystem::path &file)
{
    if (error.code != heif_error_Ok)
        throw ImageDecodeError("cannot decode " + file.string() + ": " +
                               (error.message ? error.message : "libheif error"));
}

QImage decodeWithLibheif(const std::filesystem::path &file)
{
    const auto bytes = SorrelPlatform::readSmallFile(file, maximumHeifFileBytes);
    if (!bytes)
        throw ImageDecodeError("cannot read " + file.string());

    // libheif keeps its own default security limits on top of the checks made here.
    HeifPointer<heif_context> context(heif_context_alloc());
    if (!context)
        throw ImageDecodeError("cannot decode " + file.string());
    checkHeif(heif_context_read_from_memory_without_copy(context.get(), bytes->data(),
                                                         bytes->size(), nullptr),
              file);
    heif_image_handle *rawHandle = nullptr;
    checkHeif(heif_context_get_primary_image_handle(context.get(), &rawHandle), file);
    HeifPointer<heif_image_handle> handle(rawHandle);
    checkDimensions(heif_image_handle_get_width(handle.get()),
                    heif_image_handle_get_height(handle.get()), file);

    // Default options apply the stored rotation and mirroring.
    HeifPointer<heif_decoding_options> options(heif_decoding_options_alloc());
    heif_image *rawImage = nullptr;
    checkHeif(heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                heif_chroma_interleaved_RGB, options.get()),
              file);
    HeifPointer<heif_image> image(rawImage);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    checkDimensions(width, height, file);
    int stride = 0;
    const std::uint8_t *pixels =
        heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || stride < width * 3)
        throw ImageDecodeError("cannot decode " + file.string());
    return QImage(pixels, width, height, stride, QImage::Format_RGB888).copy();
}

} // namespace

QImage decodePhoto(const std::filesystem::path &file, int longSide, Enlarge enlarge)
{
    static const bool limitSet = [] {
        QImageReader::setAllocationLimit(decodeAllocationLimitMiB);
        return true;
    }();
    (void)limitSet;

    try {
        QImage image;
        if (holdsHeif(file)) {
            image = decodeWithLibheif(file);
            const QSize wanted = scaledToLongSide(image.size(), longSide, enlarge);
            if (wanted != image.size())
                image = image.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        } else {
            image = decodeWithQt(file, longSide, enlarge);
        }
        if (image.isNull())
            throw ImageDecodeError("cannot decode " + file.string());
        return opaque(std::move(image));
    } catch (const ImageDecodeError &) {
        throw;
    } catch (const std::exception &error) {
        throw ImageDecodeError("cannot decode " + file.string() + ": " + error.what());
    }
}

QImage decodeThumbnail(const std::filesystem::path &file, int side)
{
    if (side < 1)
        throw ImageDecodeError("thumbnail without pixels: " + file.string());
    // Decoded small first: a JPEG is decoded straight at the reduced scale, so a large photo
    // never costs its full size in memory.
    const QImage decoded = decodePhoto(file, thumbnailDecodeSide, Enlarge::no);
    const QImage filled =
        decoded.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    return filled.copy((filled.width() - side) / 2, (filled.height() - side) / 2, side, side);
}

} // namespace SorrelPhotos
