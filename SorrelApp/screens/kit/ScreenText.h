#pragma once

#include "core/DisplayText.h"
#include "core/Progress.h"
#include "core/QuarantineResult.h"
#include "core/Timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QString>

namespace SorrelApp {

// The texts that every screen builds its labels from. Pure functions, any thread.

// A count in plain decimal digits, without grouping ("12345", "-3").
QString countText(std::int64_t count);

// "" for a count of exactly 1, "s" for every other count (0 included), for the few texts that
// pluralise by appending an "s".
QString pluralS(std::int64_t count);

// A byte count in Sorrel's one byte text ("Zero KB", "4 KB", "1.5 GB").
QString byteText(std::int64_t bytes);

// The abbreviated date pattern of `locale`: its long date pattern without the weekday and with
// the month's short name ("MMM d, yyyy" in en_US, "d. MMM yyyy" in de_DE). Quoted literal text
// is kept as it is.
QString abbreviatedDateFormat(const QLocale &locale);

// The short time pattern of `locale`, without seconds ("h:mm AP" in en_US, "HH:mm" in de_DE
// and in the C locale).
QString shortTimeFormat(const QLocale &locale);

// A date in the local time zone, written in the abbreviated style of `locale` ("Dec 17, 2026" in
// en_US, "17. Dez. 2026" in de_DE), without a time. Screens pass no locale: the user's own
// (LC_TIME, else LANG) decides.
QString dateText(SorrelCore::Timestamp time, const QLocale &locale = QLocale::system());
// The same date followed by ", " and the time in the short style of `locale` (shortTimeFormat):
// "Dec 17, 2026, 3:39 PM" in en_US, "17. Dez. 2026, 15:39" in de_DE.
QString dateTimeText(SorrelCore::Timestamp time, const QLocale &locale = QLocale::system());

// How the engines write the dates their results carry, on `locale` in the local time zone, so
// that what they write reads as the screens do. The patterns are worked out here, once; the
// formatters may then be called from any thread.
// The date alone, as dateText writes it (a Large & Old Files reason: "Not modified since
// Dec 17, 2026").
SorrelCore::DateFormatter abbreviatedDateFormatter(const QLocale &locale = QLocale::system());
// The numeric date, ", " and the short time (report files): "12/17/26, 3:39 PM" in en_US,
// "17.12.26, 15:39" in de_DE.
SorrelCore::DateFormatter numericDateTimeFormatter(const QLocale &locale = QLocale::system());

// The fraction an operation's progress bar shows: none (an indeterminate bar) without a
// progress value, without a total or with a total below 1; else the units done over the total,
// clamped to 0..1.
std::optional<double>
operationFraction(const std::optional<SorrelCore::OperationProgress> &progress);

// The status line of an operation's progress bar: the progress value's current item label when
// there is one, else `busyWord`.
QString operationStatusText(const std::optional<SorrelCore::OperationProgress> &progress,
                            const QString &busyWord);

// The label of a header button that starts a search: "Scanning…" while it runs, else "Rescan"
// when there is a result to replace and "Scan" when there is none.
QString scanButtonText(bool isScanning, bool hasResult);

// What a scan's summary says where it has nothing to show yet: before the first scan, and for a
// category that the last scan did not finish (so it cannot say "Nothing found" there).
inline constexpr const char *scanInvitationText = "Run a scan to see results";

// The title of the alert after a quarantine in which some items failed.
inline constexpr const char *quarantineFailureTitle = "Some items couldn't be quarantined";

// The count of ticked items and their size, as in "3 selected — 12 KB".
QString selectionSummaryText(std::int64_t count, std::int64_t bytes);

// The label of a quarantine button: "Quarantining…" while a quarantine runs, else
// "Quarantine Selected".
QString quarantineButtonText(bool isQuarantining);

// Whether a quarantine button can be pressed: something is ticked and no quarantine runs.
bool quarantineButtonEnabled(std::int64_t selectedCount, bool isQuarantining);

// The message of a failed quarantine: one line per failure, in order, of the item's display
// name, ": " and the reason, joined with single line feeds.
QString failureLines(const std::vector<SorrelCore::QuarantineFailure> &failures);

// The line that says the last run of a scan was not saved to the scan history, with the
// reason in plain words ("Not saved to the scan history: the database file is damaged."); empty
// when
// `failures` (AppEnvironment::scanSaveFailures) has nothing for `scope` (the category id, empty
// for the Smart Scan).
QString scanSaveFailureText(const std::map<std::string, std::string> &failures,
                            const std::string &scope);

} // namespace SorrelApp
