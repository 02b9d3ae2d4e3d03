/*
 * Switches the lower part of a screen between an operation's results and one block that serves
 * both the busy and the empty state. show picks the state from two flags and hands over to
 * showResults, showBusy or showEmpty. The last two fill the shared block before showEmptyBlock
 * moves the focus off the results and brings the block forward.
 */
#include "SorrelApp/screens/kit/ResultsStack.h"

#include "SorrelApp/screens/kit/KeyboardFocus.h"
#include "SorrelApp/screens/kit/ScreenText.h"

#include <QVBoxLayout>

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
    // Placement is not set here, so it keeps the default of BusyLook, centred.
    return {.fraction = operationFraction(progress),
            .startedAt = startedAt,
            .status = operationStatusText(progress, busyWord)};
}

ResultsStack::ResultsStack(QWidget *results, QWidget *parent)
    : QStackedWidget(parent), m_results(results)
{
    m_empty = new EmptyOrBusyBlock(this);
    // Added first, so the block is the current page until another is chosen.
    addWidget(m_empty);
    addWidget(m_results);
}

OperationContent ResultsStack::show(bool hasResults, bool isBusy, const BusyLook &busy,
                                    const EmptyLook &empty)
{
    const OperationContent content = operationContent(hasResults, isBusy);
    switch (content) {
    case OperationContent::results:
        showResults();
        break;
    case OperationContent::busy:
        showBusy(busy);
        break;
    case OperationContent::empty:
        showEmpty(empty);
        break;
    }
    return content;
}

void ResultsStack::showResults()
{
    setCurrentWidget(m_results);
}

void ResultsStack::showBusy(const BusyLook &busy)
{
    m_empty->showBusy(busy.fraction, busy.startedAt, busy.status, busy.placement);
    showEmptyBlock();
}

void ResultsStack::showEmpty(const EmptyLook &empty)
{
    // Both tints are dereferenced, so neither pointer may be null when this runs.
    m_empty->showEmpty(empty.symbol, *empty.tint, empty.text, *empty.textTint);
    showEmptyBlock();
}

void ResultsStack::showEmptyBlock()
{
    // The stack would hand a focus it held to the empty page, which has nothing to show it on.
    if (currentWidget() == m_results)
        moveFocusOutOf(m_results);
    setCurrentWidget(m_empty);
}

void layOutScreen(QWidget *screen, std::initializer_list<QWidget *> above, QWidget *body)
{
    auto *column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (QWidget *widget : above)
        column->addWidget(widget);
    // Stretch 1 against 0 for the widgets above gives body the spare height.
    column->addWidget(body, 1);
}

} // namespace SorrelApp
