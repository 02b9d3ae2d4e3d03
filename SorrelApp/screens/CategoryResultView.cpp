/*
 * Shows one scan category: its items, largest first, with ticks that choose what goes into
 * quarantine. The view keeps no copy of the scan; currentRun looks it up in AppEnvironment each
 * time, and the free functions derive order, counts and texts from it. Ticks live in TickedItems
 * as a set of ids and are matched against the run when used. rebuildRows has to run before
 * refresh, since a new run may replace the ticks that refresh counts.
 */
#include "SorrelApp/screens/CategoryResultView.h"

#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/SelectableList.h"
#include "SorrelApp/screens/kit/SelectionFooter.h"
#include "SorrelApp/screens/kit/TickedItems.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/ByteTotal.h"
#include "core/Progress.h"
#include "core/QuarantineResult.h"
#include "core/SafetyEngine.h"
#include "core/ScanRun.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>

#include <QLabel>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::ScanItem;
using SorrelCore::ScanRun;
using SorrelCore::Uuid;

namespace CategoryResult {

// A null run counts as no result, and so does one in which nothing has completed.
bool hasResult(const ScanRun *run)
{
    return run && run->hasCompletedAny();
}

CategoryContent content(const ScanRun *run, bool isScanning)
{
    // Found items stay visible during a new scan. A category scanned before with nothing found
    // goes back to busy, and once no scan runs, hasResult tells it apart from one never scanned.
    if (run && !run->items.empty())
        return CategoryContent::items;
    if (isScanning)
        return CategoryContent::busy;
    return hasResult(run) ? CategoryContent::nothingFound : CategoryContent::notScanned;
}

namespace {

// Calls `visit` with each of the run's items whose id is in `selected`, in the run's order.
template <typename Visit>
void forEachSelected(const ScanRun *run, const std::set<Uuid> &selected, Visit visit)
{
    if (!run)
        return;
    // Ids that are not in the run are passed over, so ticks left from items already removed add
    // nothing to a count or a move.
    for (const ScanItem &item : run->items) {
        if (selected.contains(item.id))
            visit(item);
    }
}

} // namespace

// The pointers refer into run.items and are valid only while that vector is unchanged, so callers
// use them at once. Sizes 10, 40, 10 come out as 40, then the two 10s in stored order.
std::vector<const ScanItem *> largestFirst(const ScanRun &run)
{
    // Sorting pointers keeps a large run from being copied and moved about item by item.
    std::vector<const ScanItem *> order;
    order.reserve(run.items.size());
    for (const ScanItem &item : run.items)
        order.push_back(&item);
    std::stable_sort(order.begin(), order.end(), [](const ScanItem *a, const ScanItem *b) {
        return a->sizeBytes > b->sizeBytes;
    });
    return order;
}

// Returns copies, so the result does not depend on the run's lifetime.
std::vector<ScanItem> shownItems(const ScanRun &run)
{
    std::vector<ScanItem> items;
    items.reserve(run.items.size());
    for (const ScanItem *item : largestFirst(run))
        items.push_back(*item);
    return items;
}

std::vector<ScanItem> selectedItems(const ScanRun *run, const std::set<Uuid> &selected)
{
    std::vector<ScanItem> items;
    forEachSelected(run, selected, [&](const ScanItem &item) { items.push_back(item); });
    return items;
}

std::pair<std::int64_t, std::int64_t> selectedCountAndBytes(const ScanRun *run,
                                                            const std::set<Uuid> &selected)
{
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    // One pass gives both figures for the same items without copying them, which matters because
    // refresh() asks for them each time it runs.
    forEachSelected(run, selected, [&](const ScanItem &item) {
        ++count;
        bytes = SorrelCore::addBytes(bytes, item.sizeBytes);
    });
    return {count, bytes};
}

QString caption(const ScanRun &run)
{
    // Without a result the caption is empty, since "0 items" would read as a finished scan.
    if (!hasResult(&run))
        return {};
    return countText(static_cast<std::int64_t>(run.items.size())) + QStringLiteral(" items — ") +
           byteText(run.totalBytes()) + QStringLiteral(" reclaimable");
}

QString confirmationTitle(std::int64_t count)
{
    return QStringLiteral("Move ") + countText(count) + QStringLiteral(" item") + pluralS(count) +
           QStringLiteral(" to quarantine?");
}

QString confirmationMessage(std::int64_t bytes)
{
    return QStringLiteral("Items move to Quarantine, not permanent deletion — you can restore "
                          "them anytime from Quarantine. ") +
           byteText(bytes) + QStringLiteral(" will be freed.");
}

std::optional<double> scanFraction(const std::optional<SorrelCore::ScanProgress> &progress)
{
    // No value differs from 0: the progress is unknown, not just begun.
    if (!progress)
        return std::nullopt;
    return progress->fractionCompleted();
}

QString scanStatusText(const std::optional<SorrelCore::ScanProgress> &progress)
{
    if (!progress)
        return QStringLiteral("Scanning…");
    return countText(progress->itemsFound) + QStringLiteral(" items found");
}

bool wrapsReasons(std::string_view categoryID)
{
    return categoryID == "privacy-traces";
}

std::set<Uuid> seedSelection(const ScanRun *run, const SorrelCore::SafetyEngine &safety)
{
    std::set<Uuid> ids;
    if (!run)
        return ids;
    // The answers are matched to the items by index, so there must be one per item, in the same
    // order.
    const std::vector<bool> allowed = safety.canAutoSelectEach(run->items);
    for (std::size_t i = 0; i < run->items.size(); ++i) {
        if (allowed[i])
            ids.insert(run->items[i].id);
    }
    return ids;
}

} // namespace CategoryResult

struct CategoryResultView::Selection
{
    // The run id the ticks were last seeded for; nullopt inside while there was no run.
    std::optional<std::optional<Uuid>> seededFor;
};

CategoryResultView::CategoryResultView(SidebarItem sidebarItem, std::string categoryID,
                                       AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_sidebarItem(sidebarItem), m_categoryID(std::move(categoryID)),
      m_environment(environment), m_selection(std::make_unique<Selection>())
{
    const std::string_view titleText = title(sidebarItem);
    // The size is passed because a string_view need not end in a null character.
    const QString heading =
        QString::fromUtf8(titleText.data(), static_cast<qsizetype>(titleText.size()));
    setWindowTitle(heading);
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    // Reads m_categoryID, since the parameter was moved from in the initialiser list. The
    // callbacks scan this category, refresh the screen and ask for the quarantine.
    m_ticked = std::make_unique<TickedItems>(
        *this,
        TickedItems::Setup{.title = heading,
                           .listName = QStringLiteral("itemList"),
                           .wrapsText = CategoryResult::wrapsReasons(m_categoryID)},
        [this] { m_environment.scanCategory(m_categoryID); }, [this] { refresh(); },
        [this] { confirmQuarantine(); });
    m_ticked->header()->captionLabel()->setFont(SR::SRTypography::caption());

    // Only a change of the runs touches the rows; the signals below call refresh alone, so scan
    // progress does not reset the list.
    connect(&m_environment, &AppEnvironment::categoryRunsChanged, this, [this] {
        rebuildRows();
        refresh();
    });
    connect(&m_environment.scanning(), &LongOperationSignals::changed, this,
            &CategoryResultView::refresh);
    connect(&m_environment.quarantining(), &LongOperationSignals::changed, this,
            &CategoryResultView::refresh);
    connect(&m_environment, &AppEnvironment::scanSaveFailuresChanged, this,
            &CategoryResultView::refresh);
    rebuildRows();
    refresh();
}

CategoryResultView::~CategoryResultView() = default;

// The pointer leads into the environment's map and may dangle once the runs change, so callers
// fetch it anew and do not store it. Null means the category has no run.
const ScanRun *CategoryResultView::currentRun() const
{
    const auto &runs = m_environment.categoryRuns();
    const auto found = runs.find(m_categoryID);
    return found == runs.end() ? nullptr : &found->second;
}

const std::set<Uuid> &CategoryResultView::selectedIDs() const
{
    return m_ticked->ids();
}

void CategoryResultView::rebuildRows()
{
    const ScanRun *run = currentRun();

    // The ticks are seeded again only when the run's id changes (a new scan), not when a
    // quarantine prunes the same run.
    const std::optional<Uuid> runID = run ? std::optional(run->id) : std::nullopt;
    if (m_selection->seededFor != runID) {
        // Ticks made by hand are lost here, since the set is replaced and not merged.
        m_ticked->ids() = CategoryResult::seedSelection(run, *m_environment.safetyEngine());
        m_selection->seededFor = runID;
    }

    std::vector<CheckableRow> rows;
    if (run) {
        const std::vector<const ScanItem *> items = CategoryResult::largestFirst(*run);
        rows.reserve(items.size());
        for (const ScanItem *item : items)
            rows.push_back({.key = rowKey(item->id),
                            .title = QString::fromStdString(item->displayName),
                            .path = QString::fromStdString(item->path.native()),
                            .detail = QString::fromStdString(item->reason),
                            .trailing = byteText(item->sizeBytes)});
    }
    // Reached without a run too, so that an empty list replaces the old rows.
    m_ticked->model()->setRows(std::move(rows));
}

void CategoryResultView::refresh()
{
    const ScanRun *run = currentRun();
    const bool isScanning = m_environment.isScanning();
    const bool isQuarantining = m_environment.isQuarantining();

    QString caption = run ? CategoryResult::caption(*run) : QString();
    const QString saveFailure = scanSaveFailureText(m_environment.scanSaveFailures(), m_categoryID);
    // The line break is added only between two texts, so a failure without a caption does not
    // start with an empty line.
    if (!saveFailure.isEmpty())
        caption += (caption.isEmpty() ? QString() : QStringLiteral("\n")) + saveFailure;
    m_ticked->header()->setCaption(caption);
    m_ticked->showScanButton(scanButtonText(isScanning, CategoryResult::hasResult(run)),
                             isScanning);

    m_content = CategoryResult::content(run, isScanning);
    const std::string_view symbol = systemImage(m_sidebarItem);
    const auto &progress = m_environment.scanProgress();
    // The busy and the empty look are both passed on each call; the empty text matters only
    // without items and without a scan.
    m_ticked->show(m_content == CategoryContent::items, isScanning,
                   {.fraction = CategoryResult::scanFraction(progress),
                    .startedAt = m_environment.scanStartedAt(),
                    .status = CategoryResult::scanStatusText(progress),
                    .placement = EmptyOrBusyBlock::BusyPlacement::top},
                   {.symbol = std::string(symbol),
                    .text = m_content == CategoryContent::nothingFound
                                ? QStringLiteral("Nothing found")
                                : QStringLiteral("Not scanned yet")});
    // Counted from the run and not from the size of the id set, which may hold ids of items no
    // longer listed.
    const auto [count, bytes] = CategoryResult::selectedCountAndBytes(run, m_ticked->ids());
    m_ticked->footer()->show(count, bytes, isQuarantining);
}

void CategoryResultView::confirmQuarantine()
{
    // The ticked items of the moment, in the run's order.
    const auto ticked = [this] {
        return CategoryResult::selectedItems(currentRun(), m_ticked->ids());
    };
    // This snapshot gives the title and the message the same items. The callable itself goes to
    // confirm as well, which can then read the ticks again instead of relying on the snapshot.
    const std::vector<ScanItem> selected = ticked();
    const auto count = static_cast<std::int64_t>(selected.size());
    m_ticked->confirm(count, CategoryResult::confirmationTitle(count),
                      CategoryResult::confirmationMessage(SorrelCore::totalBytes(selected)), ticked,
                      [this](std::vector<ScanItem> items, QuarantineFlow::Done done) {
                          m_environment.quarantineCategoryItems(std::move(items), m_categoryID,
                                                                std::move(done));
                      });
}

} // namespace SorrelApp
