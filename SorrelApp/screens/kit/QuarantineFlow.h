#pragma once

#include "core/QuarantineResult.h"
#include "core/ScanItem.h"
#include "core/Uuid.h"

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include <QPointer>
#include <QString>

class QMessageBox;
class QWidget;

namespace SorrelApp {

// The confirmed move of ticked items into the quarantine that every screen listing items to
// tick shares: one confirmation ("quarantineConfirmation") at a time, the hand-over to a route
// of the state object, the ids handed over leaving the ticks, and one alert
// ("quarantineFailureAlert") with a line per failed item. Owned by its screen and used on the
// GUI thread only.
class QuarantineFlow final
{
public:
    using Done = std::function<void(SorrelCore::QuarantineResult)>;
    // Hands items to a route of the state object, passing `done` on, and returns the ids of the
    // items it handed over; an empty list means nothing was handed over and `done` never runs.
    // `done` must run from a later event, as it does from every route of the state object.
    using HandOver = std::function<std::vector<SorrelCore::Uuid>(Done done)>;
    // Hands items to a route of the state object, passing `done` on.
    using Route =
        std::function<void(std::vector<SorrelCore::ScanItem> items, QuarantineFlow::Done done)>;

    // `ticks` (may be null, then no tick is removed) holds the screen's ticked ids; `refresh`
    // redraws the screen once the ticks changed. `list`, which lists the items to tick, is where
    // the keyboard goes once the items are handed over: to the place of the rows that go.
    QuarantineFlow(QWidget &screen, std::set<SorrelCore::Uuid> *ticks,
                   std::function<void()> refresh, QWidget *list);
    ~QuarantineFlow();

    // Opens the destructive confirmation, `title` over `message` with `actionText` and
    // "Cancel", unless `count` is 0 or a confirmation is already open; its action runs
    // `handOver`.
    void confirm(std::int64_t count, const QString &title, const QString &message,
                 HandOver handOver, const QString &actionText = QStringLiteral("Quarantine"));
    // Closes an open confirmation without its action: it belongs to a list that went away.
    void dismissConfirmation();
    bool isConfirming() const { return !m_confirmation.isNull(); }

private:
    void finished(const std::vector<SorrelCore::Uuid> &passed,
                  const SorrelCore::QuarantineResult &result);

    QPointer<QWidget> m_screen;
    QPointer<QWidget> m_list;
    std::set<SorrelCore::Uuid> *m_ticks = nullptr;
    std::function<void()> m_refresh;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_alert;
};

// The hand-over of the items that `ticked` lists at that moment to `route`, unless there are
// none.
QuarantineFlow::HandOver handOverTicked(std::function<std::vector<SorrelCore::ScanItem>()> ticked,
                                        QuarantineFlow::Route route);

// The ids of `items` (anything with an `id`), in order.
template <class Item>
std::vector<SorrelCore::Uuid> idsOf(const std::vector<Item> &items)
{
    std::vector<SorrelCore::Uuid> ids;
    ids.reserve(items.size());
    for (const Item &item : items)
        ids.push_back(item.id);
    return ids;
}

} // namespace SorrelApp
