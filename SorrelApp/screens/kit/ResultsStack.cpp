#include "SorrelApp/screens/kit/ResultsStack.h"

#include "SorrelApp/screens/kit/ScreenText.h"

namespace SorrelApp {

OperationContent operationContent(bool hasResults, bool isBusy)
{
    if (hasResults)
        return OperationContent::results;
    return isBusy ? OperationContent::busy : OperationContent::empty;
}

BusyLook operationBusyLook(const std::optional<SorrelCore::OperationProgress> &progress,
                           std::optional<SorrelCore::Timestamp> startedAt, const QString &busyWord)
{
    return {.fraction = operationFraction(progress),
            .startedAt = startedAt,
            .status = operationStatusText(progress, busyWord)};
}

ResultsStack::ResultsStack(QWidget *results, QWidget *parent)
    : QStackedWidget(parent), m_results(results)
{
    m_empty = new EmptyOrBusyBlock(this);
    addWidget(m_empty);
    addWidget(m_results);
}

OperationContent ResultsStack::show(bool hasResults, bool isBusy, const BusyLook &busy,
                                    const EmptyLook &empty)
{
    const OperationContent content = operationContent(hasResults, isBusy);
    switch (content) {
    case OperationContent::results:
        setCurrentWidget(m_results);
        break;
    case OperationContent::busy:
        m_empty->showBusy(busy.fraction, busy.startedAt, busy.status, busy.placement);
        setCurrentWidget(m_empty);
        break;
    case OperationContent::empty:
        m_empty->showEmpty(empty.symbol, *empty.tint, empty.text);
        setCurrentWidget(m_empty);
        break;
    }
    return content;
}

} // namespace SorrelApp
