#include "SorrelApp/screens/kit/ScreenText.h"

#include "core/DisplayText.h"

#include <chrono>
#include <ctime>

#include <QStringList>

namespace SorrelApp {

QString countText(std::int64_t count)
{
    return QString::number(static_cast<qlonglong>(count));
}

QString pluralS(std::int64_t count)
{
    return count == 1 ? QString() : QStringLiteral("s");
}

QString byteText(std::int64_t bytes)
{
    return QString::fromStdString(SorrelCore::byteCountText(bytes));
}

QString dateText(SorrelCore::Timestamp time)
{
    return QString::fromStdString(SorrelCore::abbreviatedDateText(time));
}

QString dateTimeText(SorrelCore::Timestamp time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    char clock[16];
    if (std::strftime(clock, sizeof clock, "%H:%M", &local) == 0)
        return dateText(time);
    return dateText(time) + QStringLiteral(", ") + QString::fromLatin1(clock);
}

std::optional<double>
operationFraction(const std::optional<SorrelCore::OperationProgress> &progress)
{
    if (!progress)
        return std::nullopt;
    return progress->fractionCompleted();
}

QString operationStatusText(const std::optional<SorrelCore::OperationProgress> &progress,
                            const QString &busyWord)
{
    if (progress && progress->currentItemLabel)
        return QString::fromStdString(*progress->currentItemLabel);
    return busyWord;
}

QString scanButtonText(bool isScanning, bool hasResult)
{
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
    return selectedCount > 0 && !isQuarantining;
}

QString failureLines(const std::vector<SorrelCore::QuarantineFailure> &failures)
{
    QStringList lines;
    for (const auto &failure : failures)
        lines << QString::fromStdString(failure.item.displayName) + QStringLiteral(": ") +
                     QString::fromStdString(failure.reason);
    return lines.join(QLatin1Char('\n'));
}

QString scanSaveFailureText(const std::map<std::string, std::string> &failures,
                            const std::string &scope)
{
    const auto found = failures.find(scope);
    if (found == failures.end())
        return {};
    return QStringLiteral("Not saved to the scan history: ") +
           QString::fromStdString(found->second);
}

} // namespace SorrelApp
