#include "SorrelApp/shell/BrandMark.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

using namespace SorrelApp;
namespace SR = SorrelDesignSystem;

TEST(BrandMarkGeometry, RingWidthAndGlyphSizeFollowTheSize)
{
    const struct
    {
        double size;
        double lineWidth;
        double glyphSize;
    } cases[] = {
        {10, 1.5, 4.2},           // 0.45 is below the minimum
        {22, 1.5, 9.24},          // sidebar header: 0.99 is below the minimum
        {33.34, 1.5003, 14.0028}, // just above the minimum
        {96, 4.32, 40.32},        // splash
        {200, 9, 84},
        {573.44, 25.8048, 240.8448}, // application icon
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(brandMarkLineWidth(c.size), c.lineWidth, 1e-9) << c.size;
        EXPECT_NEAR(brandMarkGlyphSize(c.size), c.glyphSize, 1e-9) << c.size;
    }
}

TEST(BrandMarkGeometry, RingTouchesTheFrameWithItsStrokeCentredOnTheCircle)
{
    // A 200 mark in a 220 image: the ring's circle touches the frame at 10..210, drawn 9 wide.
    QImage image(220, 220, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    const QColor tint(0x8F, 0x5F, 0x1F);
    paintBrandMark(painter, QRectF(10, 10, 200, 200), "sparkles", tint);
    painter.end();

    const auto alphaAt = [&](int x, int y) { return qAlpha(image.pixel(x, y)); };
    // Across the top of the ring: outside, the stroke on both sides of the frame, inside.
    EXPECT_EQ(alphaAt(110, 4), 0);
    EXPECT_EQ(alphaAt(110, 7), 255);  // outside the frame, within half the line width
    EXPECT_EQ(alphaAt(110, 12), 255); // inside the frame
    EXPECT_EQ(alphaAt(110, 16), 0);
    EXPECT_EQ(image.pixelColor(110, 10).rgb(), tint.rgb());
    // The corners of the frame stay empty, the symbol fills the middle.
    EXPECT_EQ(alphaAt(14, 14), 0);
    EXPECT_EQ(alphaAt(205, 205), 0);
    int ink = 0;
    for (int y = 68; y < 152; ++y)
        for (int x = 68; x < 152; ++x)
            ink += alphaAt(x, y) == 255 ? 1 : 0;
    EXPECT_GT(ink, 84 * 84 / 10);
}

TEST(BrandMarkWidget, TakesExactlyItsSizeAndFollowsTheAppearance)
{
    const SR::Appearance before = SR::currentAppearance();
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        SR::setCurrentAppearance(appearance);
        BrandMark mark(22, "sparkles", SR::SRColor::accent);
        EXPECT_EQ(mark.size(), QSize(22, 22));
        EXPECT_EQ(mark.sizeHint(), QSize(22, 22));
        const QImage image = mark.grab().toImage().convertToFormat(QImage::Format_ARGB32);
        // The ring's outer edge lies on the frame: the top middle is the tint.
        EXPECT_EQ(image.pixelColor(11, 0).rgb(), SR::SRColor::accent.resolve(appearance).rgb());
    }
    SR::setCurrentAppearance(before);
}
