#include "design-system/Appearance.h"
#include "design-system/ControlColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRRadius.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

using namespace SorrelDesignSystem;

namespace {

struct Rgba
{
    int red;
    int green;
    int blue;
    double alpha;
};

Rgba hex(std::uint32_t rgb)
{
    return {static_cast<int>(rgb >> 16), static_cast<int>((rgb >> 8) & 0xFF),
            static_cast<int>(rgb & 0xFF), 1.0};
}

void expectColor(const QColor &color, const Rgba &expected, const char *name)
{
    EXPECT_EQ(color.spec(), QColor::Rgb) << name;
    EXPECT_EQ(color.red(), expected.red) << name;
    EXPECT_EQ(color.green(), expected.green) << name;
    EXPECT_EQ(color.blue(), expected.blue) << name;
    EXPECT_NEAR(color.alphaF(), expected.alpha, 1.0 / 65535) << name;
}

// Whether any printable ASCII character or one of a few accented letters has another advance
// than "0".
bool advancesDiffer(const QFont &font)
{
    const QFontMetricsF metrics(font);
    QString glyphs = QStringLiteral("éÅßøñ");
    for (char c = ' '; c <= '~'; ++c)
        glyphs += QLatin1Char(c);
    const qreal zero = metrics.horizontalAdvance(QLatin1Char('0'));
    return std::any_of(glyphs.cbegin(), glyphs.cend(),
                       [&](QChar glyph) { return metrics.horizontalAdvance(glyph) != zero; });
}

} // namespace

TEST(ColorTokens, ResolveToTheirLightAndDarkValues)
{
    const struct
    {
        const char *name;
        const DynamicColor &token;
        Rgba light;
        Rgba dark;
    } cases[] = {
        {"background", SRColor::background, hex(0xF7F3EA), hex(0x1B2126)},
        {"backgroundSecondary", SRColor::backgroundSecondary, hex(0xEFE9DC), hex(0x242C33)},
        {"surface", SRColor::surface, hex(0xFBF9F4), hex(0x202730)},
        {"textPrimary", SRColor::textPrimary, hex(0x2A2620), hex(0xEDE7DA)},
        {"textSecondary", SRColor::textSecondary, hex(0x55504A), hex(0x9BA5AC)},
        {"textTertiary", SRColor::textTertiary, hex(0x6B655A), hex(0x8B96A0)},
        {"border", SRColor::border, {0, 0, 0, 0.08}, {255, 255, 255, 0.08}},
        {"borderStrong", SRColor::borderStrong, {0, 0, 0, 0.14}, {255, 255, 255, 0.14}},
        {"accent", SRColor::accent, hex(0x8F5F1F), hex(0xC99A44)},
        {"onAccent", SRColor::onAccent, hex(0xF7F3EA), hex(0x1B2126)},
        {"neutralAccent", SRColor::neutralAccent, hex(0x6A89A7), hex(0x6A89A7)},
        {"info", SRColor::info, hex(0x4F6A82), hex(0x9FC1DC)},
        {"success", SRColor::success, hex(0x3E7A4C), hex(0x6FA37A)},
        {"warning", SRColor::warning, hex(0x93540F), hex(0xD98B3D)},
        {"danger", SRColor::danger, hex(0x953827), hex(0xDD8272)},
        {"successAlias", SRColor::successAlias, hex(0x3E7A4C), hex(0x6FA37A)},
        {"warningAlias", SRColor::warningAlias, hex(0x93540F), hex(0xD98B3D)},
        {"warningAlias2", SRColor::warningAlias2, hex(0x93540F), hex(0xD98B3D)},
        {"dangerAlias", SRColor::dangerAlias, hex(0x953827), hex(0xDD8272)},
        {"dangerAlias2", SRColor::dangerAlias2, hex(0x953827), hex(0xDD8272)},
    };
    for (const auto &c : cases) {
        expectColor(c.token.resolve(Appearance::light), c.light, c.name);
        expectColor(c.token.resolve(Appearance::dark), c.dark, c.name);
    }
    // The background is exactly 247/255, 243/255, 234/255 in double precision.
    EXPECT_NEAR(SRColor::background.resolve(Appearance::light).redF(), 247.0 / 255.0, 1e-6);
}

TEST(ColorTokens, AliasesAreTheSameTokens)
{
    EXPECT_EQ(&SRColor::successAlias, &SRColor::success);
    EXPECT_EQ(&SRColor::warningAlias, &SRColor::warning);
    EXPECT_EQ(&SRColor::warningAlias2, &SRColor::warning);
    EXPECT_EQ(&SRColor::dangerAlias, &SRColor::danger);
    EXPECT_EQ(&SRColor::dangerAlias2, &SRColor::danger);
    EXPECT_EQ(SRColor::onAccent, SRColor::background);
}

TEST(ColorTokens, ResolveAgainstTheCurrentAppearanceEachTime)
{
    const Appearance before = currentAppearance();
    setCurrentAppearance(Appearance::dark);
    EXPECT_EQ(SRColor::accent.resolve(), SRColor::accent.resolve(Appearance::dark));
    setCurrentAppearance(Appearance::light);
    EXPECT_EQ(SRColor::accent.resolve(), SRColor::accent.resolve(Appearance::light));
    setCurrentAppearance(before);
}

TEST(ColorContrast, FollowsTheWebContentAccessibilityFormula)
{
    const struct
    {
        QColor first;
        QColor second;
        double ratio;
    } cases[] = {
        {Qt::black, Qt::white, 21.0},
        {Qt::white, Qt::black, 21.0},
        {QColor(0x77, 0x77, 0x77), Qt::white, 4.48},
        {QColor(0x2A, 0x26, 0x20), QColor(0xF7, 0xF3, 0xEA), 13.58},
        {QColor(0xFF, 0x00, 0x00), QColor(0xFF, 0x00, 0x00), 1.0},
        {QColor(0x00, 0x00, 0xFF), Qt::white, 8.59},
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(contrastRatio(c.first, c.second), c.ratio, 0.01)
            << c.first.name().toStdString() << " on " << c.second.name().toStdString();
    }
}

// Focus was invisible on the sidebar, on list rows and on the dashboard's cards.
TEST(FocusRing, StandsOutFromEveryGroundAndIsPaintedInItsColour)
{
    const Appearance before = currentAppearance();
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const char *name = appearance == Appearance::dark ? "dark" : "light";
        const QColor ring = focusRingColor.resolve(appearance);
        for (const DynamicColor *ground :
             {&SRColor::background, &SRColor::backgroundSecondary, &SRColor::surface})
            EXPECT_GE(contrastRatio(ring, ground->resolve(appearance)), 3.0) << name;

        setCurrentAppearance(appearance);
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(SRColor::surface.resolve(appearance));
        QPainter painter(&image);
        paintFocusRing(painter, QRectF(5, 5, 30, 20), 6);
        painter.end();
        // Both pixels of the ring's width on each straight edge, nothing inside or outside it.
        for (const QPoint at :
             {QPoint(20, 5), QPoint(20, 6), QPoint(5, 15), QPoint(34, 15), QPoint(20, 24)})
            EXPECT_EQ(image.pixelColor(at), ring) << name << " " << at.x() << "," << at.y();
        for (const QPoint at : {QPoint(20, 4), QPoint(20, 7), QPoint(20, 15), QPoint(35, 15)})
            EXPECT_EQ(image.pixelColor(at), SRColor::surface.resolve(appearance))
                << name << " " << at.x() << "," << at.y();
    }
    setCurrentAppearance(before);
}

// An empty progress track could not be told from the dark window.
TEST(ProgressTrack, StandsOutFromTheWindowAndTheSurfaceAndFromTheAccentFillingIt)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const char *name = appearance == Appearance::dark ? "dark" : "light";
        const QColor track = progressTrack.resolve(appearance);
        for (const DynamicColor *ground : {&SRColor::background, &SRColor::surface})
            EXPECT_GE(contrastRatio(track, ground->resolve(appearance)), 1.5) << name;
        EXPECT_GE(contrastRatio(track, SRColor::accent.resolve(appearance)), 3.0) << name;
    }
}

TEST(MetricTokens, HaveTheirValues)
{
    const struct
    {
        const char *name;
        double value;
        double expected;
    } cases[] = {
        {"SRSpacing.xxs", SRSpacing::xxs, 4},
        {"SRSpacing.xs", SRSpacing::xs, 8},
        {"SRSpacing.sm", SRSpacing::sm, 12},
        {"SRSpacing.md", SRSpacing::md, 16},
        {"SRSpacing.lg", SRSpacing::lg, 24},
        {"SRSpacing.xl", SRSpacing::xl, 32},
        {"SRSpacing.xxl", SRSpacing::xxl, 48},
        {"SRRadius.small", SRRadius::small, 6},
        {"SRRadius.medium", SRRadius::medium, 10},
        {"SRRadius.large", SRRadius::large, 14},
        {"LineHeight.display", SRTypography::LineHeight::display, 34},
        {"LineHeight.title", SRTypography::LineHeight::title, 26},
        {"LineHeight.headline", SRTypography::LineHeight::headline, 20},
        {"LineHeight.body", SRTypography::LineHeight::body, 18},
        {"LineHeight.caption", SRTypography::LineHeight::caption, 14},
        {"LineHeight.mono", SRTypography::LineHeight::mono, 16},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.value, c.expected) << c.name;
}

TEST(FontTokens, HaveTheirPixelSizeWeightAndDesign)
{
    const struct
    {
        const char *name;
        const QFont &(*token)();
        int pixelSize;
        QFont::Weight weight;
        FontDesign design;
    } cases[] = {
        {"display", SRTypography::display, 28, QFont::DemiBold, FontDesign::serif},
        {"title", SRTypography::title, 20, QFont::DemiBold, FontDesign::serif},
        {"headline", SRTypography::headline, 15, QFont::Medium, FontDesign::default_},
        {"body", SRTypography::body, 13, QFont::Normal, FontDesign::default_},
        {"caption", SRTypography::caption, 11, QFont::Normal, FontDesign::default_},
        {"mono", SRTypography::mono, 12, QFont::Normal, FontDesign::monospaced},
    };
    const QString defaultFamily = QFontInfo(SRTypography::body()).family();
    for (const auto &c : cases) {
        const QFont &font = c.token();
        // Made once: a second read is the very same font.
        EXPECT_EQ(&c.token(), &font) << c.name;
        EXPECT_EQ(font.pixelSize(), c.pixelSize) << c.name;
        EXPECT_EQ(font.pointSize(), -1) << c.name;
        EXPECT_EQ(font.weight(), c.weight) << c.name;
        const QFontInfo info(font);
        // Measured, not read from the font database's fixed-pitch flag, which some monospaced
        // faces do not carry.
        EXPECT_EQ(advancesDiffer(font), c.design != FontDesign::monospaced) << c.name;
        EXPECT_EQ(info.family() == defaultFamily, c.design == FontDesign::default_)
            << c.name << " resolved to " << info.family().toStdString();
    }
}
