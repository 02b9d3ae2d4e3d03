/*
 * Shows what uninstalled apps left behind, grouped by app, and lets the user tick items and move
 * them to quarantine. The functions in AppLeftovers turn the groups into rows, totals and texts
 * without touching any widget. The view keeps no copy of the groups: it reads them from
 * AppEnvironment whenever it draws or acts, while TickedItems holds the ticks. Signals from the
 * search and from quarantining lead back to rebuildRows and refresh, which bring the screen up to
 * date.
 */
#include "SorrelApp/screens/AppLeftoversView.h"

#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/SelectableList.h"
#include "SorrelApp/screens/kit/SelectionFooter.h"
#include "SorrelApp/screens/kit/TickedItems.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/AppLeftoverGroup.h"
#include "core/ByteTotal.h"
#include "core/Progress.h"
#include "core/QuarantineResult.h"
#include "design-system/SRColor.h"

#include <algorithm>
#include <climits>

#include <QLabel>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::AppLeftoverGroup;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

namespace {} // namespace

namespace AppLeftovers {

std::int64_t groupTotal(const AppLeftoverGroup &group)
{
    return SorrelCore::totalBytes(group.items);
}

// Largest total first, sorted on a copy so the stored order stays as it is. The sort is stable:
// groups totalling 5, 9 and 5 bytes come out as 9, then the two fives in their stored order.
std::vector<AppLeftoverGroup> groupOrder(const std::vector<AppLeftoverGroup> &groups)
{
    std::vector<AppLeftoverGroup> sorted = groups;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AppLeftoverGroup &a, const AppLeftoverGroup &b) {
                         // Must stay a strict comparison; with >= two equal groups would each come
                         // before the other, which std::stable_sort does not allow.
                         return groupTotal(a) > groupTotal(b);
                     });
    return sorted;
}

// The same rule within a group: largest item first, equal sizes in stored order, on a copy.
std::vector<ScanItem> rowOrder(const AppLeftoverGroup &group)
{
    std::vector<ScanItem> items = group.items;
    std::stable_sort(items.begin(), items.end(), [](const ScanItem &a, const ScanItem &b) {
        return a.sizeBytes > b.sizeBytes;
    });
    return items;
}

// Joins the groups in stored order, not in the order shown on screen.
std::vector<ScanItem> allItems(const std::vector<AppLeftoverGroup> &groups)
{
    std::vector<ScanItem> items;
    for (const AppLeftoverGroup &group : groups)
        items.insert(items.end(), group.items.begin(), group.items.end());
    return items;
}

// Walks the groups rather than the ticks, so the result is in stored order and an ID whose item is
// no longer in any group is dropped.
std::vector<ScanItem> selectedItems(const std::vector<AppLeftoverGroup> &groups,
                                    const std::set<Uuid> &selected)
{
    std::vector<ScanItem> items;
    for (const AppLeftoverGroup &group : groups) {
        for (const ScanItem &item : group.items) {
            if (selected.contains(item.id))
                items.push_back(item);
        }
    }
    return items;
}

// The cast cuts off the fraction instead of rounding: 0.756 gives 75 and 0.999 gives 99, so a
// score just short of 1 is not shown as 100.
int confidencePercent(double score)
{
    return static_cast<int>(score * 100.0);
}

QString confidenceText(double score)
{
    return QStringLiteral("confidence ") + QString::number(confidencePercent(score)) +
           QStringLiteral("%");
}

// Counts the groups but adds up the bytes of their items, ticked or not.
QString summaryText(const std::vector<AppLeftoverGroup> &groups)
{
    return countText(static_cast<std::int64_t>(groups.size())) + QStringLiteral(" apps — ") +
           byteText(SorrelCore::totalBytes(allItems(groups))) + QStringLiteral(" total");
}

QString confirmationTitle(std::int64_t count)
{
    return QStringLiteral("Move ") + countText(count) + QStringLiteral(" item") + pluralS(count) +
           QStringLiteral(" to quarantine?");
}

QString confirmationMessage(std::int64_t bytes)
{
    return QStringLiteral("These belong to apps that are no longer installed. ") + byteText(bytes) +
           QStringLiteral(" will be freed.");
}

// Flattens the groups into one list, each section row followed by its items, so two groups with
// two items and one make five rows. A group without items still gets its section row.
std::vector<CheckableRow> rows(const std::vector<AppLeftoverGroup> &groups)
{
    std::vector<CheckableRow> result;
    for (const AppLeftoverGroup &group : groupOrder(groups)) {
        // The key is built from the group's id while the title shows its bundle ID. Sections
        // cannot be ticked, so ticks belong to items only.
        result.push_back({.key = QStringLiteral("group:") + QString::fromStdString(group.id),
                          .title = QString::fromStdString(group.bundleID),
                          .trailing = confidenceText(group.confidenceScore),
                          .checkable = false,
                          .isSection = true});
        for (const ScanItem &item : rowOrder(group))
            result.push_back({.key = rowKey(item.id),
                              .title = QString::fromStdString(item.displayName),
                              .path = QString::fromStdString(item.path.string()),
                              .trailing = byteText(item.sizeBytes)});
    }
    return result;
}

} // namespace AppLeftovers

// m_ticked has to be made before the header is used and before the first rebuildRows and refresh,
// which all go through it.
AppLeftoversView::AppLeftoversView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment)
{
    setWindowTitle(QStringLiteral("App Leftovers"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_ticked = std::make_unique<TickedItems>(
        *this,
        TickedItems::Setup{.title = QStringLiteral("App Leftovers"),
                           .listName = QStringLiteral("itemList")},
        [this] { m_environment.findAppLeftovers(); }, [this] { refresh(); },
        [this] { confirmQuarantine(); });
    ScreenHeader *header = m_ticked->header();
    header->setCaption(QStringLiteral(
        "Application Support, Caches, Preferences, Containers, and Saved Application State — "
        "grouped by bundle ID, for apps no longer installed."));
    header->captionLabel()->setWordWrap(true);

    // A search can change the groups, so it has a callback that rebuilds the rows beside the one
    // that only refreshes.
    m_environment.appLeftoverSearch().follow(
        this, [this] { rebuildRows(); }, [this] { refresh(); });
    // With the view as receiver, Qt drops the connection when the view is destroyed.
    connect(&m_environment.quarantining(), &LongOperationSignals::changed, this,
            &AppLeftoversView::refresh);
    // Shows at once whatever groups the environment already holds when the screen is made.
    rebuildRows();
    refresh();
}

// Defined here, where TickedItems is a complete type, as std::unique_ptr needs in order to delete
// it.
AppLeftoversView::~AppLeftoversView() = default;

// Refers to the set kept by m_ticked, so it must not be held beyond the life of the view.
const std::set<Uuid> &AppLeftoversView::selectedIDs() const
{
    return m_ticked->ids();
}

// Replaces the whole set of rows. Kept apart from refresh, which updates what surrounds them and
// can run without resetting the list.
void AppLeftoversView::rebuildRows()
{
    m_ticked->model()->setRows(AppLeftovers::rows(m_environment.appLeftoverGroups()));
}

// Derives the header, scan button, list state and footer afresh from the environment and the
// ticks, so it can be called after any change, in any order.
void AppLeftoversView::refresh()
{
    const auto &groups = m_environment.appLeftoverGroups();
    const bool isFinding = m_environment.isFindingAppLeftovers();
    const bool isQuarantining = m_environment.isQuarantining();

    m_ticked->header()->setCountLine(groups.empty() ? QString()
                                                    : AppLeftovers::summaryText(groups));
    m_ticked->showScanButton(scanButtonText(isFinding, !groups.empty()), isFinding);
    m_ticked->show(!groups.empty(), isFinding,
                   operationBusyLook(m_environment.appLeftoversProgress(),
                                     m_environment.appLeftoversStartedAt(),
                                     QStringLiteral("Scanning…")),
                   {.symbol = "app.badge.checkmark",
                    .text = QStringLiteral("No leftovers found yet — run a scan")});
    // The footer counts the ticked items still found in the groups, not the raw number of ticked
    // IDs.
    const std::vector<ScanItem> selected = AppLeftovers::selectedItems(groups, m_ticked->ids());
    m_ticked->footer()->show(static_cast<std::int64_t>(selected.size()),
                             SorrelCore::totalBytes(selected), isQuarantining);
}

// Reads the ticks now for the count and size in the question, and also hands over the function
// itself, so the items can be read again later instead of being fixed to this list.
void AppLeftoversView::confirmQuarantine()
{
    // The ticked items of the moment, in stored order.
    const auto ticked = [this] {
        return AppLeftovers::selectedItems(m_environment.appLeftoverGroups(), m_ticked->ids());
    };
    const std::vector<ScanItem> selected = ticked();
    const auto count = static_cast<std::int64_t>(selected.size());
    m_ticked->confirm(count, AppLeftovers::confirmationTitle(count),
                      AppLeftovers::confirmationMessage(SorrelCore::totalBytes(selected)), ticked,
                      [this](std::vector<ScanItem> items, QuarantineFlow::Done done) {
                          // The list and the completion callback are moved on to the environment,
                          // which does the quarantining; the view learns of changes through the
                          // signal connected in the constructor.
                          m_environment.quarantineAppLeftovers(std::move(items), std::move(done));
                      });
}

} // namespace SorrelApp
