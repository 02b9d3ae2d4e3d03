#include "design-system/Appearance.h"
#include "design-system/SRColor.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

using namespace SorrelDesignSystem;

namespace {

QPalette paletteWith(const QColor &window, const QColor &text)
{
    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    return palette;
}

} // namespace

TEST(Appearance, IsDecidedByTheOverrideElseByThePlatformPalette)
{
    const QPalette lightDesktop = paletteWith(QColor(0xEFEFEF), QColor(0x202020));
    const QPalette darkDesktop = paletteWith(QColor(0x2B2B2B), QColor(0xEEEEEE));
    // A saturated dark window with a pale text is dark, whatever the hue.
    const QPalette darkBlueDesktop = paletteWith(QColor(0x102040), QColor(0xC0C0C0));
    const struct
    {
        const char *name;
        std::optional<std::string_view> overrideText;
        const QPalette &palette;
        Appearance expected;
    } cases[] = {
        {"light desktop", std::nullopt, lightDesktop, Appearance::light},
        {"dark desktop", std::nullopt, darkDesktop, Appearance::dark},
        {"dark blue desktop", std::nullopt, darkBlueDesktop, Appearance::dark},
        {"override dark", "dark", lightDesktop, Appearance::dark},
        {"override light", "light", darkDesktop, Appearance::light},
        {"override is exact", "Dark", lightDesktop, Appearance::light},
        {"override padded", "dark ", lightDesktop, Appearance::light},
        {"empty override", "", darkDesktop, Appearance::dark},
    };
    for (const auto &c : cases)
        EXPECT_EQ(decideAppearance(c.overrideText, c.palette), c.expected) << c.name;
}

TEST(Appearance, PaletteIsDrawnFromTheTokens)
{
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        const QPalette palette = makePalette(appearance);
        const char *name = appearance == Appearance::dark ? "dark" : "light";
        EXPECT_EQ(palette.color(QPalette::Window), SRColor::background.resolve(appearance)) << name;
        EXPECT_EQ(palette.color(QPalette::WindowText), SRColor::textPrimary.resolve(appearance))
            << name;
        EXPECT_EQ(palette.color(QPalette::Highlight), SRColor::accent.resolve(appearance)) << name;
        // A palette of ours reads back as the appearance it was made for.
        EXPECT_EQ(appearanceFromPalette(palette), appearance) << name;
    }
}

TEST(Appearance, ApplyingItSwitchesTheApplicationPaletteAndTheTokens)
{
    const Appearance before = currentAppearance();
    applyAppearance(Appearance::dark);
    EXPECT_EQ(currentAppearance(), Appearance::dark);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window),
              SRColor::background.resolve(Appearance::dark));
    EXPECT_EQ(SRColor::textPrimary.resolve(), SRColor::textPrimary.resolve(Appearance::dark));
    applyAppearance(Appearance::light);
    EXPECT_EQ(QGuiApplication::palette().color(QPalette::Window),
              SRColor::background.resolve(Appearance::light));
    setCurrentAppearance(before);
}
