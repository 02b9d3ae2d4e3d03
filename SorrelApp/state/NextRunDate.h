#pragma once

#include "core/Timestamp.h"
#include "persistence/ScheduledTask.h"

#include <optional>

namespace SorrelApp {

// The next run time of a task of `frequency` counted from `after`, on the local calendar:
// daily adds one calendar day, weekly seven calendar days and monthly one calendar month, which
// ends on the month's last day when the day does not exist (31 January gives the last day of
// February). The local time of day is kept, so a day across a daylight-saving change lasts 23 or
// 25 hours; a time that the change skips moves forward by the skipped hour. Every other
// frequency gives nullopt, as does a date the calendar or a Timestamp cannot hold. Pure; any
// thread.
std::optional<SorrelCore::Timestamp>
nextRunDate(SorrelCore::Timestamp after, SorrelPersistence::ScheduledTaskFrequency frequency);

} // namespace SorrelApp
