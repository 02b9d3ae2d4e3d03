/*
 * Checks the ScanProgressBar widget from outside: the tests find its child bar and labels by
 * object name and read their text, visibility, geometry and colours. A replaceable clock makes the
 * time estimate predictable, while the refresh itself runs on the widget's real timer, so the test
 * for it waits on the refreshed signal. The appearance is shared by the whole process, so the
 * colour test puts the former one back at the end.
 */
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "design-system/Appearance.h"
#include "design-system/SRColor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>

using namespace SorrelApp;
namespace SR = SorrelDesignSystem;

namespace {

SorrelCore::Timestamp afterStart(SorrelCore::Timestamp start, double seconds)
{
    return start + std::chrono::duration_cast<SorrelCore::Timestamp::duration>(
                       std::chrono::duration<double>(seconds));
}

struct Parts
{
    QProgressBar *bar;
    QLabel *status;
    QLabel *percent;
    QLabel *timeLeft;
};

// The lookup uses object names, so renaming a child in the widget yields a null pointer here. The
// pointers belong to the widget and are valid as long as it lives.
Parts partsOf(const ScanProgressBar &widget)
{
    return {widget.findChild<QProgressBar *>(QStringLiteral("bar")),
            widget.findChild<QLabel *>(QStringLiteral("statusLabel")),
            widget.findChild<QLabel *>(QStringLiteral("percentLabel")),
            widget.findChild<QLabel *>(QStringLiteral("timeLeftLabel"))};
}

} // namespace

TEST(ScanProgressBarWidget, ShowsBarPercentageAndTimeLeftForItsProgress)
{
    const SorrelCore::Timestamp start = SorrelCore::now();
    const struct
    {
        const char *name;
        std::optional<double> fraction;
        std::optional<SorrelCore::Timestamp> startedAt;
        // A determinate bar counts in thousandths: a fraction of 0.125 becomes 125 of 1000,
        // although the label rounds it to 13%.
        int maximum; // 0: indeterminate
        int value;
        QString percent; // empty: hidden
        QString timeLeft;
    } cases[] = {
        {"no total yet", std::nullopt, start, 0, 0, {}, {}},
        {"half done", 0.5, start, 1000, 500, QStringLiteral("50%"), QStringLiteral("2s left")},
        {"without a start", 0.125, std::nullopt, 1000, 125, QStringLiteral("13%"), {}},
        {"just begun", 0.02, start, 1000, 20, QStringLiteral("2%"), {}},
        {"done", 1.0, start, 1000, 1000, QStringLiteral("100%"), {}},
    };
    for (const auto &c : cases) {
        ScanProgressBar widget(c.fraction, c.startedAt, QStringLiteral("Scanning…"));
        // The clock stands still at 2.4 s after the start. Half done then leaves 2.4 × 0.5 / 0.5 =
        // 2.4 s, shown as "2s left"; at 0.02 the fraction is still too small for an estimate.
        widget.setClock([&] { return afterStart(start, 2.4); });
        widget.resize(360, widget.sizeHint().height());
        widget.show();
        const Parts parts = partsOf(widget);
        ASSERT_TRUE(parts.bar && parts.status && parts.percent && parts.timeLeft) << c.name;
        EXPECT_EQ(parts.bar->maximum(), c.maximum) << c.name;
        // An indeterminate bar has no meaningful value, so none is compared.
        if (c.maximum != 0) {
            EXPECT_EQ(parts.bar->value(), c.value) << c.name;
        }
        EXPECT_FALSE(parts.bar->isTextVisible()) << c.name;
        EXPECT_EQ(parts.status->text(), QStringLiteral("Scanning…")) << c.name;
        EXPECT_EQ(parts.percent->isHidden(), c.percent.isEmpty()) << c.name;
        EXPECT_EQ(parts.percent->text(), c.percent) << c.name;
        EXPECT_EQ(parts.timeLeft->isHidden(), c.timeLeft.isEmpty()) << c.name;
        EXPECT_EQ(parts.timeLeft->text(), c.timeLeft) << c.name;
    }
}

TEST(ScanProgressBarWidget, LongStatusStaysOnOneLineShortenedInTheMiddle)
{
    // With 300 filler characters the text cannot fit in 360 pixels, which forces the shortening;
    // the distinct start and end show that the middle was cut.
    const QString longStatus = QStringLiteral("/home/ana/") + QString(300, QLatin1Char('x')) +
                               QStringLiteral("/end-of-path.cache");
    ScanProgressBar widget(0.4, std::nullopt, longStatus);
    widget.resize(360, widget.sizeHint().height());
    widget.show();
    const Parts parts = partsOf(widget);

    const QString shown = parts.status->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/ana/"))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QStringLiteral("end-of-path.cache"))) << shown.toStdString();
    EXPECT_LE(parts.status->fontMetrics().horizontalAdvance(shown), parts.status->width());
    // A height of exactly one font line rules out wrapping.
    EXPECT_EQ(parts.status->height(), parts.status->fontMetrics().height());
    EXPECT_LE(widget.width(), 360);
    // The whole text stays available.
    EXPECT_EQ(widget.statusLabel(), longStatus);
    EXPECT_EQ(parts.status->toolTip(), longStatus);
    // The percentage keeps its place beside it.
    EXPECT_EQ(parts.percent->text(), QStringLiteral("40%"));
    // The right edge of a QRect is x + width − 1, so this asks for at least 7 free pixels between
    // the two labels.
    EXPECT_GE(parts.percent->x(), parts.status->geometry().right() + 8);
}

TEST(ScanProgressBarWidget, TimeLeftMovesEverySecondWhileVisible)
{
    const SorrelCore::Timestamp start = SorrelCore::now();
    // One second is too short for an estimate, so the label starts out hidden. The clock lambda
    // captures this variable by reference, and changing it moves the widget's time.
    SorrelCore::Timestamp now = afterStart(start, 1.0);
    ScanProgressBar widget(0.5, start, QStringLiteral("Hashing"));
    widget.setClock([&] { return now; });
    EXPECT_FALSE(widget.isTicking());

    widget.show();
    EXPECT_TRUE(widget.isTicking());
    const Parts parts = partsOf(widget);
    EXPECT_TRUE(parts.timeLeft->isHidden());

    // No new progress arrives; the next tick alone brings the estimate.
    now = afterStart(start, 2.4);
    QSignalSpy ticks(&widget, &ScanProgressBar::refreshed);
    // Waits for the widget's own timer; the generous limit allows for a slow machine, and the wait
    // ends at the first signal.
    ASSERT_TRUE(ticks.wait(30000));
    EXPECT_FALSE(parts.timeLeft->isHidden());
    EXPECT_EQ(parts.timeLeft->text(), QStringLiteral("2s left"));

    // Hiding must stop the timer and showing must start it again, so a hidden widget does no
    // periodic work.
    widget.hide();
    EXPECT_FALSE(widget.isTicking());
    widget.show();
    EXPECT_TRUE(widget.isTicking());
}

TEST(ScanProgressBarWidget, ColoursFollowTheAppearance)
{
    const SR::Appearance before = SR::currentAppearance();
    ScanProgressBar widget(0.5, std::nullopt, QStringLiteral("Scanning…"));
    const Parts parts = partsOf(widget);
    // Going through both appearances guarantees a real change whichever one was active before.
    for (const SR::Appearance appearance : {SR::Appearance::dark, SR::Appearance::light}) {
        SR::applyAppearance(appearance);
        // The palette change reaches widgets as a posted event.
        QCoreApplication::processEvents();
        EXPECT_EQ(parts.bar->palette().color(QPalette::Highlight),
                  SR::SRColor::accent.resolve(appearance));
        EXPECT_EQ(parts.status->palette().color(QPalette::WindowText),
                  SR::SRColor::textSecondary.resolve(appearance));
        EXPECT_EQ(parts.percent->palette().color(QPalette::WindowText),
                  SR::SRColor::textPrimary.resolve(appearance));
        EXPECT_EQ(parts.timeLeft->palette().color(QPalette::WindowText),
                  SR::SRColor::textTertiary.resolve(appearance));
    }
    // EXPECT failures do not leave the function, so this restore also runs after a colour
    // mismatch.
    SR::applyAppearance(before);
}
