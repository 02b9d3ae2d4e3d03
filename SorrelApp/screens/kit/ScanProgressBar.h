#pragma once

#include "core/Timestamp.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <QString>
#include <QTimer>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace SorrelApp {

// The fraction a screen passes to the bar for `completed` of `total` units: their quotient
// clamped to 0..1; nullopt (an indeterminate bar) without a total or with a total below 1.
std::optional<double> progressFraction(std::int64_t completed, std::optional<std::int64_t> total);

// The percentage for a fraction done: the fraction times 100 rounded to the nearest whole
// number, halves away from zero, then "%" (0.425 gives "43%"). nullopt without a fraction (or
// with one that is not a number).
std::optional<std::string> percentText(std::optional<double> fractionComplete);

// A duration in minutes and seconds, abbreviated ("1m 37s", "2s", "62m 5s"): whole seconds
// rounded to the nearest, no hours, a leading zero minute dropped and a trailing zero second
// kept ("1m 0s"). nullopt for a negative or non-finite duration.
std::optional<std::string> formatRemainingTime(double seconds);

// The time-left estimate at `now`: elapsed / fraction - elapsed (never below 0), formatted by
// formatRemainingTime, then " left". nullopt without a fraction or a start, for a fraction below
// 0.03 or of 1 or more, and while less than 1.5 seconds have elapsed (a start in the future
// included).
std::optional<std::string> timeRemainingText(std::optional<double> fractionComplete,
                                             std::optional<SorrelCore::Timestamp> startedAt,
                                             SorrelCore::Timestamp now);

// The one progress display of every busy state: a bar (determinate with a fraction, else
// indeterminate) over a row of the status text (one line, shortened in the middle), the
// percentage and the time left. While the widget is visible the texts are refreshed every
// second, so the estimate moves even without new progress. GUI thread.
class ScanProgressBar final : public QWidget
{
    Q_OBJECT

public:
    using Clock = std::function<SorrelCore::Timestamp()>;

    // fractionComplete: 0 to 1, or none while the work has no total. statusLabel is shown as
    // it is, as plain text.
    explicit ScanProgressBar(std::optional<double> fractionComplete = std::nullopt,
                             std::optional<SorrelCore::Timestamp> startedAt = std::nullopt,
                             const QString &statusLabel = {}, QWidget *parent = nullptr);

    void setFractionComplete(std::optional<double> fraction);
    void setStartedAt(std::optional<SorrelCore::Timestamp> startedAt);
    void setStatusLabel(const QString &text);

    std::optional<double> fractionComplete() const { return m_fraction; }
    std::optional<SorrelCore::Timestamp> startedAt() const { return m_startedAt; }
    QString statusLabel() const { return m_statusText; }

    // The clock the time-left estimate reads; the system clock unless a test sets another.
    void setClock(Clock clock);

    // Whether the one-second refresh runs (only while visible).
    bool isTicking() const { return m_ticker.isActive(); }

signals:
    // After every refresh of the texts, the one-second ticks included.
    void refreshed();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void applyColors();

    std::optional<double> m_fraction;
    std::optional<SorrelCore::Timestamp> m_startedAt;
    QString m_statusText;
    Clock m_clock;
    QTimer m_ticker;
    QProgressBar *m_bar = nullptr;
    QLabel *m_status = nullptr;
    QLabel *m_percent = nullptr;
    QLabel *m_timeLeft = nullptr;
};

} // namespace SorrelApp
