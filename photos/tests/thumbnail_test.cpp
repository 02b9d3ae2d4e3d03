#include "photos/ImageDecoding.h"

#include "photos/tests/support/SyntheticPhotos.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

namespace SorrelPhotos {
namespace {

using namespace SorrelTestSupport;

// Red, green and blue bands across a wide picture: only the green middle survives a square cut
// to the centre.
QImage bands(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 4, height, Qt::red);
    painter.fillRect(width / 4, 0, width / 2, height, Qt::green);
    painter.fillRect(width * 3 / 4, 0, width - width * 3 / 4, height, Qt::blue);
    return image;
}

TEST(ThumbnailTest, photosBecomeSquaresCutFromTheirCentre)
{
    SorrelTesting::TempFolder folder;
    const struct
    {
        const char *name;
        QByteArray bytes;
        int side;
    } cases[] = {
        {"wide.png", pngBytes(bands(400, 100)), 50},
        {"camera.jpg", jpegBytes(drawScene(3, 4000, 3000), 85), 140},
        {"tiny.png", pngBytes(bands(20, 10)), 140},
        {"phone.heic", heicBytes(drawScene(4, 1200, 900)), 140},
    };
    for (const auto &c : cases) {
        if (c.bytes.isEmpty())
            continue; // no HEVC encoder here
        writeBytes(folder / c.name, c.bytes);
        const QImage thumbnail = decodeThumbnail(folder / c.name, c.side);
        EXPECT_EQ(thumbnail.size(), QSize(c.side, c.side)) << c.name;
    }
    const QImage wide = decodeThumbnail(folder / "wide.png", 50);
    for (const QPoint corner : {QPoint(0, 0), QPoint(49, 0), QPoint(0, 49), QPoint(49, 49)})
        EXPECT_EQ(wide.pixelColor(corner), QColor(Qt::green)) << corner.x() << "," << corner.y();
}

TEST(ThumbnailTest, whatCannotBeDecodedThrows)
{
    SorrelTesting::TempFolder folder;
    writeBytes(folder / "broken.jpg", QByteArray("\xFF\xD8\xFF\xE0 not really a photo", 26));
    writeBytes(folder / "fine.png", pngBytes(bands(40, 40)));
    EXPECT_THROW(decodeThumbnail(folder / "broken.jpg", 140), ImageDecodeError);
    EXPECT_THROW(decodeThumbnail(folder / "missing.jpg", 140), ImageDecodeError);
    EXPECT_THROW(decodeThumbnail(folder / "fine.png", 0), ImageDecodeError);
}

} // namespace
} // namespace SorrelPhotos
