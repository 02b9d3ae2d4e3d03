/*
 * Shows how far a running operation has come, as a bar, a percentage and an estimate of the time
 * left. The widget stores only the inputs (fraction, start, clock), and refresh derives the bar
 * and both figures from them through the free functions above it. refresh runs after a change of
 * any of these inputs, on showing, and on each tick of a timer that runs between showEvent and
 * hideEvent. The status text and the colours take paths of their own, setStatusLabel and
 * applyColors.
 */
#include "SorrelApp/screens/kit/ScanProgressBar.h"

#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "design-system/ControlColors.h"
#include "design-system/SRColor.h"
#include "design-system/SRTypography.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;

namespace {
// QProgressBar counts in whole numbers, so the fraction is scaled to thousandths: 0.4256 becomes
// step 426.
constexpr int barSteps = 1000;
} // namespace

std::optional<double> progressFraction(std::int64_t completed, std::optional<std::int64_t> total)
{
    // This test also keeps the division below from a zero total.
    if (!total || *total < 1)
        return std::nullopt;
    const double fraction = static_cast<double>(completed) / static_cast<double>(*total);
    // A count past its total, say 120 of 100, gives 1.0, and a negative count 0.0.
    return std::clamp(fraction, 0.0, 1.0);
}

std::optional<std::string> percentText(std::optional<double> fractionComplete)
{
    // The fraction is expected within 0 to 1, as progressFraction gives it; it is not clamped
    // here, so 1.2 would read "120%".
    if (!fractionComplete || !std::isfinite(*fractionComplete))
        return std::nullopt;
    // std::llround rounds halves away from zero (0.125 gives 13, not the even 12).
    return std::to_string(std::llround(*fractionComplete * 100.0)) + "%";
}

std::optional<std::string> formatRemainingTime(double seconds)
{
    // NaN compares false with both bounds, so it needs the isfinite test. The upper bound keeps
    // the value well inside the range of long long for llround.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 9.0e15)
        return std::nullopt;
    // Rounding comes before the split into minutes, so 59.6 reads "1m 0s" and not "60s".
    const long long whole = std::llround(seconds);
    const long long minutes = whole / 60;
    const long long rest = whole % 60;
    if (minutes == 0)
        return std::to_string(rest) + "s";
    return std::to_string(minutes) + "m " + std::to_string(rest) + "s";
}

std::optional<std::string> timeRemainingText(std::optional<double> fractionComplete,
                                             std::optional<SorrelCore::Timestamp> startedAt,
                                             SorrelCore::Timestamp now)
{
    if (!fractionComplete || !startedAt || !std::isfinite(*fractionComplete))
        return std::nullopt;
    const double fraction = *fractionComplete;
    // The lower bound also keeps the divisor below away from zero, where the estimate would grow
    // without limit.
    if (fraction < 0.03 || fraction >= 1.0)
        return std::nullopt;
    const double elapsed = std::chrono::duration<double>(now - *startedAt).count();
    if (elapsed < 1.5)
        return std::nullopt;
    // Assumes the pace so far holds: 30 seconds for a fraction of 0.25 give 30 / 0.25 - 30 = 90,
    // shown as "1m 30s left".
    const double remaining = std::max(elapsed / fraction - elapsed, 0.0);
    const auto formatted = formatRemainingTime(remaining);
    if (!formatted)
        return std::nullopt;
    return *formatted + " left";
}

ScanProgressBar::ScanProgressBar(std::optional<double> fractionComplete,
                                 std::optional<SorrelCore::Timestamp> startedAt,
                                 const QString &statusLabel, QWidget *parent)
    : QWidget(parent), m_fraction(fractionComplete), m_startedAt(startedAt),
      m_statusText(statusLabel), m_clock(&SorrelCore::now)
{
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("bar"));
    m_bar->setTextVisible(false);

    auto *status = new ElidedLabel(Qt::ElideMiddle, 1, this);
    // m_status is declared as a QLabel but must point to an ElidedLabel, since setStatusLabel
    // casts it back.
    m_status = status;
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_percent = new QLabel(this);
    m_percent->setObjectName(QStringLiteral("percentLabel"));
    m_timeLeft = new QLabel(this);
    m_timeLeft->setObjectName(QStringLiteral("timeLeftLabel"));
    // As plain text, a status such as a file name with "<" in it is shown literally and not read
    // as markup.
    for (QLabel *label : {m_status, m_percent, m_timeLeft}) {
        label->setFont(SR::SRTypography::caption());
        label->setTextFormat(Qt::PlainText);
    }

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_status);
    // The expanding spacer takes the free width and so holds the percentage and the time left at
    // the trailing edge.
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row->addWidget(m_percent);
    row->addWidget(m_timeLeft);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(m_bar);
    column->addLayout(row);

    // The timer is only set up here; showEvent starts it.
    m_ticker.setInterval(1000);
    connect(&m_ticker, &QTimer::timeout, this, &ScanProgressBar::refresh);

    // refresh does not touch the status text, so it is set here. All labels must exist before
    // these three calls.
    status->setFullText(m_statusText);
    applyColors();
    refresh();
}

void ScanProgressBar::setFractionComplete(std::optional<double> fraction)
{
    m_fraction = fraction;
    refresh();
}

void ScanProgressBar::setStartedAt(std::optional<SorrelCore::Timestamp> startedAt)
{
    m_startedAt = startedAt;
    refresh();
}

void ScanProgressBar::setStatusLabel(const QString &text)
{
    m_statusText = text;
    static_cast<ElidedLabel *>(m_status)->setFullText(text);
}

void ScanProgressBar::setClock(Clock clock)
{
    // refresh calls the clock each time, even without a fraction, so an empty function must not be
    // passed: calling it would throw.
    m_clock = std::move(clock);
    refresh();
}

// applyColors changes the palettes of the child widgets only, so it sends this widget no further
// palette change and cannot loop.
bool ScanProgressBar::event(QEvent *event)
{
    // Token colours resolve anew when the palette (and so perhaps the appearance) changes.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange)
        applyColors();
    return QWidget::event(event);
}

void ScanProgressBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // No ticks ran while the widget was hidden, so the estimate is brought up to date now and not
    // a second later.
    refresh();
    m_ticker.start();
}

void ScanProgressBar::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_ticker.stop();
}

void ScanProgressBar::refresh()
{
    // percentText and timeRemainingText make the same test, so without a finite fraction the bar
    // turns indeterminate and both figures disappear together.
    if (m_fraction && std::isfinite(*m_fraction)) {
        m_bar->setRange(0, barSteps);
        m_bar->setValue(
            static_cast<int>(std::lround(std::clamp(*m_fraction, 0.0, 1.0) * barSteps)));
    } else {
        // A range of 0 to 0 is how QProgressBar is told to show its busy state.
        m_bar->setRange(0, 0);
    }
    const auto percent = percentText(m_fraction);
    m_percent->setText(percent ? QString::fromStdString(*percent) : QString());
    m_percent->setVisible(percent.has_value());
    const auto timeLeft = timeRemainingText(m_fraction, m_startedAt, m_clock());
    m_timeLeft->setText(timeLeft ? QString::fromStdString(*timeLeft) : QString());
    m_timeLeft->setVisible(timeLeft.has_value());
    // Emitted last, so that slots find the new texts. A slot that always calls a setter which
    // refreshes would recurse without end.
    emit refreshed();
}

void ScanProgressBar::applyColors()
{
    const auto paint = [](QWidget *widget, QPalette::ColorRole role,
                          const SR::DynamicColor &token) {
        // Starts from the widget's present palette, so that the second call for m_bar keeps the
        // Highlight set by the first.
        QPalette palette = widget->palette();
        palette.setColor(role, token.resolve());
        widget->setPalette(palette);
    };
    paint(m_bar, QPalette::Highlight, SR::SRColor::accent);
    // The track is drawn in the base colour, which is the surface's and all but the window's.
    paint(m_bar, QPalette::Base, SR::progressTrack);
    paint(m_status, QPalette::WindowText, SR::SRColor::textSecondary);
    paint(m_percent, QPalette::WindowText, SR::SRColor::textPrimary);
    paint(m_timeLeft, QPalette::WindowText, SR::SRColor::textTertiary);
}

} // namespace SorrelApp
