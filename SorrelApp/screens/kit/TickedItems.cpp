/*
 * Wires a header, a tickable list with its footer and a quarantine flow into one screen around a
 * single set of ids, m_ids. A tick edits that set and then runs the screen's refresh callback,
 * while show writes the set back into the list. Both confirm overloads end in the flow.
 */
#include "SorrelApp/screens/kit/TickedItems.h"

#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/SelectableList.h"

#include <QPushButton>

namespace SorrelApp {

TickedItems::TickedItems(QWidget &screen, const Setup &setup, std::function<void()> scan,
                         std::function<void()> refresh, std::function<void()> confirm)
{
    m_header = new ScreenHeader(setup.title, &screen);
    m_scanButton = m_header->addButton(QStringLiteral("scanButton"), scanButtonText(false, false));
    QObject::connect(m_scanButton, &QPushButton::clicked, &screen, std::move(scan));

    m_items = new SelectableList(&screen);
    m_items->view()->setObjectName(setup.listName);
    m_items->view()->setWrapsText(setup.wrapsText);
    // `refresh` is copied here because the flow below takes it by move; `confirm` has no later use
    // and is moved at once.
    m_items->bind(m_ids, refresh, std::move(confirm));

    m_stack = new ResultsStack(m_items, &screen);
    // With untickHandedOver off the flow gets a null pointer instead of the set, so it has no
    // access to the ticks.
    m_flow = std::make_unique<QuarantineFlow>(screen, setup.untickHandedOver ? &m_ids : nullptr,
                                              std::move(refresh), m_items->view());
    layOutScreen(&screen, {m_header}, m_stack);
}

// Members are destroyed in reverse order, so m_flow goes before m_ids, the set it may point to.
TickedItems::~TickedItems() = default;

CheckableListModel *TickedItems::model() const
{
    return m_items->model();
}

SelectionFooter *TickedItems::footer() const
{
    return m_items->footer();
}

void TickedItems::showScanButton(const QString &text, bool isBusy)
{
    m_scanButton->setText(text);
    m_scanButton->setEnabled(!isBusy);
}

OperationContent TickedItems::show(bool hasResults, bool isBusy, const BusyLook &busy,
                                   const EmptyLook &empty)
{
    const OperationContent content = m_stack->show(hasResults, isBusy, busy, empty);
    if (content != OperationContent::results)
        m_flow->dismissConfirmation();
    // A change the screen makes through ids() reaches the rows here, at the next show.
    m_items->showTicked(m_ids);
    return content;
}

void TickedItems::confirm(std::int64_t count, const QString &title, const QString &message,
                          std::function<std::vector<SorrelCore::ScanItem>()> ticked, Route route)
{
    // handOverTicked folds both callbacks into one HandOver, which selects the overload below.
    confirm(count, title, message, handOverTicked(std::move(ticked), std::move(route)));
}

void TickedItems::confirm(std::int64_t count, const QString &title, const QString &message,
                          QuarantineFlow::HandOver handOver)
{
    m_flow->confirm(count, title, message, std::move(handOver));
}

} // namespace SorrelApp
