#pragma once

#include "SorrelApp/screens/kit/QuarantineFlow.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "core/ScanItem.h"
#include "core/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include <QString>

class QPushButton;
class QWidget;

namespace SorrelApp {

class CheckableListModel;
class ScreenHeader;
class SelectableList;
class SelectionFooter;

// The parts that every screen listing items to tick for the quarantine builds alike: the header
// with its scan button, under it the checkable list and its selection footer in a results
// stack, the ticked ids, and the quarantine flow. Lays the screen out; owned by it and used on
// the GUI thread only.
class TickedItems final
{
public:
    struct Setup
    {
        QString title{};
        // The object name of the list view (tests find it by it).
        QString listName{};
        // Whether the ids handed to the quarantine leave the ticks; a screen that seeds its
        // ticks again from what is left does without.
        bool untickHandedOver = true;
        // Whether the rows wrap their detail and note, to be read in full, instead of cutting
        // them.
        bool wrapsText = false;
    };

    // `scan` runs when the scan button is pressed, `refresh` once the user changed a tick, and
    // `confirm` when the footer's quarantine button is pressed.
    TickedItems(QWidget &screen, const Setup &setup, std::function<void()> scan,
                std::function<void()> refresh, std::function<void()> confirm);
    ~TickedItems();

    ScreenHeader *header() const { return m_header; }
    QPushButton *scanButton() const { return m_scanButton; }
    CheckableListModel *model() const;
    SelectionFooter *footer() const;

    // The ids of the ticked items, ids of items no longer listed included.
    std::set<SorrelCore::Uuid> &ids() { return m_ids; }
    const std::set<SorrelCore::Uuid> &ids() const { return m_ids; }

    // The scan button's text; it is enabled unless the scan `isBusy`.
    void showScanButton(const QString &text, bool isBusy);

    // Shows what ResultsStack::show chooses and the ticks, and closes an open confirmation when
    // the list goes (it belongs to the list). Returns what it shows.
    OperationContent show(bool hasResults, bool isBusy, const BusyLook &busy,
                          const EmptyLook &empty);

    using Route = QuarantineFlow::Route;
    // Opens the confirmation of `count` items, `title` over `message`; its action hands the
    // items that `ticked` lists at that moment to `route`, unless there are none.
    void confirm(std::int64_t count, const QString &title, const QString &message,
                 std::function<std::vector<SorrelCore::ScanItem>()> ticked, Route route);
    // The same with the hand-over the screen builds itself.
    void confirm(std::int64_t count, const QString &title, const QString &message,
                 QuarantineFlow::HandOver handOver);

private:
    std::set<SorrelCore::Uuid> m_ids;
    ScreenHeader *m_header = nullptr;
    QPushButton *m_scanButton = nullptr;
    SelectableList *m_items = nullptr;
    ResultsStack *m_stack = nullptr;
    std::unique_ptr<QuarantineFlow> m_flow;
};

} // namespace SorrelApp
