/*
 * Runs SplashScreenView in real time, with and without motion, and checks when it reports, which
 * scale and opacities it starts and ends with, and what it paints. A report reaches the owner by
 * the finished signal and by the callback given at construction, and the first test counts both.
 * Each showing gives one report, and the splash stays visible afterwards until its owner hides it.
 * The drawing test uses reduced motion so that its single grab already holds the final picture.
 */
#include "SorrelApp/shell/SplashScreenView.h"
#include "design-system/Appearance.h"
#include "design-system/SRColor.h"
#include "design-system/SRTypography.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

using namespace SorrelApp;
namespace SR = SorrelDesignSystem;

TEST(SplashScreen, ReportsOnceAfterItsTimeWithOrWithoutMotion)
{
    const struct
    {
        const char *name;
        bool reduceMotion;
        qreal firstScale;
        qreal firstMarkOpacity;
        qreal firstTextOpacity;
    } cases[] = {
        {"reduced motion: final state from the first frame", true, 1.0, 1.0, 1.0},
        {"motion: mark and name start small and clear", false, 0.82, 0.0, 0.0},
    };
    for (const auto &c : cases) {
        int calls = 0;
        SplashScreenView splash(c.reduceMotion, [&calls] { ++calls; });
        EXPECT_EQ(splash.reduceMotion(), c.reduceMotion) << c.name;
        // Before show() both cases hold the same start values; reduced motion takes effect only
        // when the splash is shown.
        EXPECT_EQ(splash.markScale(), 0.82) << c.name;
        EXPECT_EQ(splash.markOpacity(), 0.0) << c.name;
        EXPECT_EQ(splash.textOpacity(), 0.0) << c.name;

        QSignalSpy finished(&splash, &SplashScreenView::finished);
        QElapsedTimer clock;
        // Started before show(), so the measured time covers the whole showing. Only the lower
        // limit of 1500 ms is checked, since a slow machine may take longer.
        clock.start();
        splash.resize(960, 640);
        splash.show();
        // Read straight after show(), before the test runs the event loop that would move an
        // animation on.
        EXPECT_EQ(splash.markScale(), c.firstScale) << c.name;
        EXPECT_EQ(splash.markOpacity(), c.firstMarkOpacity) << c.name;
        EXPECT_EQ(splash.textOpacity(), c.firstTextOpacity) << c.name;

        ASSERT_TRUE(finished.wait(30000)) << c.name;
        EXPECT_GE(clock.elapsed(), 1500) << c.name;
        EXPECT_EQ(calls, 1) << c.name;
        // Everything settles at its final values, and the splash is still there for its owner.
        // The animations end at 0.65 s, but a loaded machine may deliver their last step after
        // the finish.
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                return splash.markScale() == 1.0 && splash.markOpacity() == 1.0 &&
                       splash.textOpacity() == 1.0;
            },
            30000))
            << c.name;
        EXPECT_EQ(splash.markScale(), 1.0) << c.name;
        EXPECT_EQ(splash.markOpacity(), 1.0) << c.name;
        EXPECT_EQ(splash.textOpacity(), 1.0) << c.name;
        EXPECT_TRUE(splash.isVisible()) << c.name;

        // No second report for the same showing.
        EXPECT_FALSE(finished.wait(800)) << c.name;
        EXPECT_EQ(finished.count(), 1) << c.name;
        EXPECT_EQ(calls, 1) << c.name;
    }
}

TEST(SplashScreen, ReportsAgainWhenShownAgain)
{
    SplashScreenView splash(true);
    QSignalSpy finished(&splash, &SplashScreenView::finished);
    splash.show();
    ASSERT_TRUE(finished.wait(30000));
    splash.hide();
    splash.show();
    // wait() answers true only for a signal that arrives during the call, so this one proves a new
    // report rather than the first.
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(finished.count(), 2);
}

TEST(SplashScreen, DrawsBackgroundMarkAndNameInTheAppearanceColours)
{
    const SR::Appearance before = SR::currentAppearance();
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        SR::setCurrentAppearance(appearance);
        SplashScreenView splash(true);
        splash.resize(960, 640);
        splash.show();
        const QImage image = splash.grab().toImage().convertToFormat(QImage::Format_RGB32);

        const double textHeight = QFontMetricsF(SR::SRTypography::title()).height();
        // The mark (96), the gap (16) and the name are centred as one block in the 640 px height.
        // A text height of 28 would give (640 - 140) / 2 = 250 for the mark's top and 250 + 112 =
        // 362 for the name's.
        const double top = (640 - (96 + 16 + textHeight)) / 2;
        const char *name = appearance == SR::Appearance::dark ? "dark" : "light";
        EXPECT_EQ(image.pixelColor(5, 5), SR::SRColor::background.resolve(appearance)) << name;
        // The ring crosses the middle column at the top of the 96-point mark.
        EXPECT_EQ(image.pixelColor(480, static_cast<int>(top)),
                  SR::SRColor::accent.resolve(appearance))
            << name;
        // The name is drawn below the mark in the primary text colour.
        bool nameDrawn = false;
        const QColor text = SR::SRColor::textPrimary.resolve(appearance);
        // One pixel of the exact colour is enough, because smoothed glyph edges blend with the
        // background and would not match.
        for (int y = static_cast<int>(top + 112); y < top + 112 + textHeight && !nameDrawn; ++y)
            for (int x = 380; x < 580 && !nameDrawn; ++x)
                nameDrawn = image.pixelColor(x, y) == text;
        EXPECT_TRUE(nameDrawn) << name;
    }
    SR::setCurrentAppearance(before);
}
