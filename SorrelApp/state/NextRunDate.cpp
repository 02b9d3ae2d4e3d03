/*
 * Steps a local calendar date by the frequency, measures how long that step lasted in
 * milliseconds, and adds the length to the original time.
 */
#include "SorrelApp/state/NextRunDate.h"

#include <QDateTime>

namespace SorrelApp {

using SorrelPersistence::ScheduledTaskFrequency;

std::optional<SorrelCore::Timestamp> nextRunDate(SorrelCore::Timestamp after,
                                                 ScheduledTaskFrequency frequency)
{
    using std::chrono::milliseconds;
    const milliseconds start = std::chrono::floor<milliseconds>(after.time_since_epoch());
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(start.count(), Qt::LocalTime);
    // The switch has no default: a frequency not listed in it leaves this date unset, hence
    // invalid, and also ends in nullopt.
    QDateTime next;
    switch (frequency) {
    case ScheduledTaskFrequency::daily:
        next = local.addDays(1);
        break;
    case ScheduledTaskFrequency::weekly:
        next = local.addDays(7);
        break;
    case ScheduledTaskFrequency::monthly:
        next = local.addMonths(1);
        break;
    case ScheduledTaskFrequency::onLowDiskSpace:
    case ScheduledTaskFrequency::onLogin:
    case ScheduledTaskFrequency::onExternalDriveAttach:
    case ScheduledTaskFrequency::beforeShutdown:
    case ScheduledTaskFrequency::manual:
        return std::nullopt;
    }
    if (!next.isValid())
        return std::nullopt;
    // The step is added to the original time, so its part below a millisecond is kept.
    const auto step = std::chrono::duration_cast<SorrelCore::Timestamp::duration>(
        milliseconds(next.toMSecsSinceEpoch() - start.count()));
    // Comparing with max() - step finds an overflow before the addition is made. A step of zero or
    // less is refused because the next run must lie after `after`.
    if (step.count() <= 0 || after > SorrelCore::Timestamp::max() - step)
        return std::nullopt;
    return after + step;
}

} // namespace SorrelApp
