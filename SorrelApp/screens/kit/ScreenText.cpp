/*
 * Turns counts, sizes, times and operation states into the strings that screens show. Times take
 * one path: localDateTime converts them to local time, and a pattern derived from the locale
 * formats the result. dateText and dateTimeText derive their patterns on each call, while the two
 * formatter makers derive them once and return a function that carries them. The other functions
 * choose or join a label from their arguments alone.
 */
#include "SorrelApp/screens/kit/ScreenText.h"

#include "core/DisplayText.h"

#include <chrono>

#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>

namespace SorrelApp {

QString countText(std::int64_t count)
{
    // QString::number ignores the locale, so 1234567 stays "1234567" without group separators.
    return QString::number(static_cast<qlonglong>(count));
}

QString pluralS(std::int64_t count)
{
    // Only exactly 1 is singular; 0 takes the "s" as well.
    return count == 1 ? QString() : QStringLiteral("s");
}

QString byteText(std::int64_t bytes)
{
    return QString::fromStdString(SorrelCore::byteCountText(bytes));
}

// For example, "dddd, d 'de' MMMM 'de' yyyy" becomes "d 'de' MMM 'de' yyyy": the quoted runs are
// copied whole, so letters inside them are never taken for pattern letters.
QString abbreviatedDateFormat(const QLocale &locale)
{
    const QString pattern = locale.dateFormat(QLocale::LongFormat);
    // The pattern as runs of literal text (quoted) and of pattern letters; only the latter change.
    QString result;
    qsizetype at = 0;
    while (at < pattern.size()) {
        if (pattern[at] == QLatin1Char('\'')) {
            const qsizetype close = pattern.indexOf(QLatin1Char('\''), at + 1);
            // A quote that is never closed makes the rest of the pattern literal, which also
            // guarantees that the loop ends.
            const qsizetype end = close < 0 ? pattern.size() : close + 1;
            result += pattern.mid(at, end - at);
            at = end;
            continue;
        }
        qsizetype end = pattern.indexOf(QLatin1Char('\''), at);
        if (end < 0)
            end = pattern.size();
        QString run = pattern.mid(at, end - at);
        // The weekday with the separator that joins it to the rest ("dddd, " before, " dddd"
        // after), then the month's full name shortened.
        static const QRegularExpression weekday(
            QStringLiteral("d{4}[,\\x{060C}\\s]*|[,\\x{060C}\\s]*d{4}$|d{4}"));
        // Four letters are required, so the day of the month ("d" or "dd") stays.
        run.remove(weekday);
        run.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
        result += run;
        at = end;
    }
    // Removing the weekday can leave a space at either end.
    return result.trimmed();
}

QString shortTimeFormat(const QLocale &locale)
{
    // The C locale's short pattern keeps the seconds ("HH:mm:ss").
    static const QRegularExpression seconds(QStringLiteral("[:.]ss?"));
    // The separator goes with the seconds, so "HH:mm:ss" becomes "HH:mm"; a pattern without
    // seconds is unchanged.
    return locale.timeFormat(QLocale::ShortFormat).remove(seconds);
}

namespace {

// The single conversion to the machine's time zone, shared by the functions below so that their
// dates and times agree.
QDateTime localDateTime(SorrelCore::Timestamp time)
{
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::LocalTime);
}

} // namespace

QString dateText(SorrelCore::Timestamp time, const QLocale &locale)
{
    return locale.toString(localDateTime(time).date(), abbreviatedDateFormat(locale));
}

QString dateTimeText(SorrelCore::Timestamp time, const QLocale &locale)
{
    return dateText(time, locale) + QStringLiteral(", ") +
           locale.toString(localDateTime(time).time(), shortTimeFormat(locale));
}

SorrelCore::DateFormatter abbreviatedDateFormatter(const QLocale &locale)
{
    // The pattern is worked out once, when the formatter is made, so calls skip the regular
    // expression work.
    return [locale, pattern = abbreviatedDateFormat(locale)](SorrelCore::Timestamp time) {
        // A copy of its own for each call: the formatter runs on several threads at once.
        const QLocale own = locale;
        return own.toString(localDateTime(time).date(), pattern).toStdString();
    };
}

SorrelCore::DateFormatter numericDateTimeFormatter(const QLocale &locale)
{
    // The locale's short date pattern is used as it is; only the time pattern is altered, losing
    // its seconds.
    return [locale, datePattern = locale.dateFormat(QLocale::ShortFormat),
            timePattern = shortTimeFormat(locale)](SorrelCore::Timestamp time) {
        const QLocale own = locale;
        const QDateTime local = localDateTime(time);
        return (own.toString(local.date(), datePattern) + QStringLiteral(", ") +
                own.toString(local.time(), timePattern))
            .toStdString();
    };
}

std::optional<double>
operationFraction(const std::optional<SorrelCore::OperationProgress> &progress)
{
    // No progress gives no fraction, which ScanProgressBar shows as an indeterminate bar.
    if (!progress)
        return std::nullopt;
    return progress->fractionCompleted();
}

QString operationStatusText(const std::optional<SorrelCore::OperationProgress> &progress,
                            const QString &busyWord)
{
    // Progress can be present without a label, so both are tested; the busy word covers either
    // gap.
    if (progress && progress->currentItemLabel)
        return QString::fromStdString(*progress->currentItemLabel);
    return busyWord;
}

QString scanButtonText(bool isScanning, bool hasResult)
{
    // A running scan takes precedence, so a repeated scan also reads "Scanning…".
    if (isScanning)
        return QStringLiteral("Scanning…");
    return hasResult ? QStringLiteral("Rescan") : QStringLiteral("Scan");
}

QString selectionSummaryText(std::int64_t count, std::int64_t bytes)
{
    return countText(count) + QStringLiteral(" selected — ") + byteText(bytes);
}

QString quarantineButtonText(bool isQuarantining)
{
    return isQuarantining ? QStringLiteral("Quarantining…") : QStringLiteral("Quarantine Selected");
}

bool quarantineButtonEnabled(std::int64_t selectedCount, bool isQuarantining)
{
    // Disabling the button during a run keeps it from starting a second one.
    return selectedCount > 0 && !isQuarantining;
}

QString failureLines(const std::vector<SorrelCore::QuarantineFailure> &failures)
{
    // Joining puts line breaks only between entries, so one failure gives a single line and no
    // failures give an empty string.
    QStringList lines;
    for (const auto &failure : failures)
        lines << QString::fromStdString(failure.item.displayName) + QStringLiteral(": ") +
                     QString::fromStdString(failure.reason);
    return lines.join(QLatin1Char('\n'));
}

QString scanSaveFailureText(const std::map<std::string, std::string> &failures,
                            const std::string &scope)
{
    // The scope must equal a key exactly. An empty result means no failure is recorded for it, and
    // ScreenHeader::setWarningLine hides its line for an empty text.
    const auto found = failures.find(scope);
    if (found == failures.end())
        return {};
    return QStringLiteral("Not saved to the scan history: ") +
           QString::fromStdString(found->second);
}

} // namespace SorrelApp
