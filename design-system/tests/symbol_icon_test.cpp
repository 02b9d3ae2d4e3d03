#include "design-system/SparklesGlyph.h"
#include "design-system/SymbolIcon.h"

#include <gtest/gtest.h>

#include <set>

#include <QImage>

using namespace SorrelDesignSystem;

namespace {

// The colours of the drawn pixels, ignoring coverage at the antialiased edges.
std::set<QRgb> inkColors(const QImage &image)
{
    std::set<QRgb> colors;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb pixel = argb.pixel(x, y);
            if (qAlpha(pixel) == 255)
                colors.insert(pixel & 0xFFFFFF);
        }
    }
    return colors;
}

int maxAlpha(const QImage &image)
{
    int most = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y)
        for (int x = 0; x < argb.width(); ++x)
            most = std::max(most, qAlpha(argb.pixel(x, y)));
    return most;
}

} // namespace

TEST(SymbolIcon, EveryMappedSymbolHasAnIconInTheTheme)
{
    prepareSymbolTheme();
    std::set<std::string_view> seen;
    for (const SymbolMapping &mapping : symbolMappings()) {
        const std::string name(mapping.symbol);
        EXPECT_TRUE(seen.insert(mapping.symbol).second) << "listed twice: " << name;
        const std::optional<QString> themeName = themeIconName(mapping.symbol);
        ASSERT_TRUE(themeName.has_value()) << name;
        EXPECT_TRUE(themeName->endsWith(QStringLiteral("-symbolic"))) << name;
        EXPECT_FALSE(QIcon::fromTheme(*themeName).isNull())
            << name << " -> " << themeName->toStdString() << " is not in the icon theme";
    }
    EXPECT_FALSE(themeIconName("sparkles").has_value());
    EXPECT_FALSE(themeIconName("no.such.symbol").has_value());
}

TEST(SymbolIcon, IsNeverBlankAndTakesTheTintOfTheCurrentAppearance)
{
    const Appearance before = currentAppearance();
    const struct
    {
        const char *name;
        std::string_view symbol;
    } cases[] = {
        {"theme icon", "trash"},
        {"our own glyph", "sparkles"},
        {"unknown symbol", "no.such.symbol"},
        {"empty name", ""},
    };
    for (const auto &c : cases) {
        const QIcon icon = symbolIcon(c.symbol, SRColor::accent);
        ASSERT_FALSE(icon.isNull()) << c.name;
        for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
            setCurrentAppearance(appearance);
            const QImage image = icon.pixmap(QSize(32, 32)).toImage();
            EXPECT_EQ(image.size(), QSize(32, 32)) << c.name;
            const std::set<QRgb> colors = inkColors(image);
            // Solid pixels exist and every one of them is the tint.
            EXPECT_EQ(colors, std::set<QRgb>{SRColor::accent.resolve(appearance).rgb() & 0xFFFFFF})
                << c.name;
        }
    }
    setCurrentAppearance(before);
}

TEST(SymbolIcon, DisabledIconIsFainter)
{
    const QIcon icon = symbolIcon("gearshape", SRColor::textPrimary);
    EXPECT_EQ(maxAlpha(icon.pixmap(QSize(24, 24), QIcon::Normal).toImage()), 255);
    const int disabled = maxAlpha(icon.pixmap(QSize(24, 24), QIcon::Disabled).toImage());
    EXPECT_GT(disabled, 0);
    EXPECT_LT(disabled, 128);
}

TEST(SparklesGlyph, FillsItsBoxWithoutLeavingIt)
{
    for (const QRectF box :
         {QRectF(0, 0, 100, 100), QRectF(10, 20, 240.8448, 240.8448), QRectF(0, 0, 200, 100)}) {
        const QRectF bounds = sparklesPath(box).boundingRect();
        const double side = std::min(box.width(), box.height());
        EXPECT_TRUE(box.adjusted(-1e-9, -1e-9, 1e-9, 1e-9).contains(bounds));
        EXPECT_GT(bounds.height(), side * 0.95);
        EXPECT_NEAR(bounds.center().x(), box.center().x(), side * 0.05);
    }
}
