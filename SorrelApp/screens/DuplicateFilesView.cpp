/*
 * Lists groups of duplicate files with tick boxes and sends the ticked copies to quarantine after
 * a confirmation. The environment holds the groups; rebuildRows turns them into rows and seeds the
 * ticks, while refresh updates the texts, progress and footer around the list without touching the
 * rows. The ticks are kept as ids in TickedItems, and the items behind them are looked up in the
 * current groups each time they are needed. Ids whose group is gone therefore drop out of the
 * counts and of the move.
 */
#include "SorrelApp/screens/DuplicateFilesView.h"

#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/KeeperGroups.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/SelectableList.h"
#include "SorrelApp/screens/kit/SelectionFooter.h"
#include "SorrelApp/screens/kit/TickedItems.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/ByteTotal.h"
#include "core/DuplicateGroup.h"
#include "core/Progress.h"
#include "core/QuarantineResult.h"
#include "design-system/SRColor.h"

#include <QLabel>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::DuplicateGroup;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

// The label goes through three stages: no report yet, a count while the total is unknown, and a
// count against the total. 40 units without a total read "40 files enumerated"; with a total of
// 200 they read "40 of 200 checked".
QString duplicateProgressLabel(const std::optional<SorrelCore::OperationProgress> &progress)
{
    if (!progress)
        return QStringLiteral("Enumerating files…");
    if (!progress->totalUnits)
        return countText(progress->unitsCompleted) + QStringLiteral(" files enumerated");
    return countText(progress->unitsCompleted) + QStringLiteral(" of ") +
           countText(*progress->totalUnits) + QStringLiteral(" checked");
}

namespace DuplicateFiles {

std::vector<ScanItem> allItems(const std::vector<DuplicateGroup> &groups)
{
    return itemsOfGroups(groups);
}

std::vector<ScanItem> selectedItems(const std::vector<DuplicateGroup> &groups,
                                    const std::set<Uuid> &selected)
{
    return selectedItemsOfGroups(groups, selected);
}

std::set<Uuid> seedSelection(const std::vector<DuplicateGroup> &groups)
{
    return seedAllButKeepers(groups);
}

std::vector<Uuid> groupIDs(const std::vector<DuplicateGroup> &groups)
{
    return idsOfGroups(groups);
}

QString countLine(const std::vector<DuplicateGroup> &groups)
{
    // The bytes are those of all copies in the groups, not just the ticked ones; the footer shows
    // the ticked sum.
    return groupsCountLine(static_cast<std::int64_t>(groups.size()),
                           SorrelCore::totalBytes(allItems(groups)));
}

QString sectionHeader(const DuplicateGroup &group)
{
    const auto &items = group.items();
    // The size is that of one copy, not the group's sum: the copies are exact duplicates, so the
    // first speaks for the rest. The check keeps front() from being called on an empty list.
    return countText(static_cast<std::int64_t>(items.size())) + QStringLiteral(" copies — ") +
           (items.empty() ? QString() : byteText(items.front().sizeBytes));
}

std::vector<ScanItem> sortedItems(const DuplicateGroup &group)
{
    return largestFirst(group.items());
}

QString confirmationTitle(std::int64_t count)
{
    return QStringLiteral("Move ") + countText(count) + QStringLiteral(" duplicate") +
           pluralS(count) + QStringLiteral(" to quarantine?");
}

QString confirmationMessage(std::int64_t bytes)
{
    return keepCopyMessage(bytes);
}

} // namespace DuplicateFiles

struct DuplicateFilesView::Selection
{
    // The group ids the ticks were last seeded for.
    std::optional<std::vector<Uuid>> seededFor;
};

DuplicateFilesView::DuplicateFilesView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_selection(std::make_unique<Selection>())
{
    setWindowTitle(QStringLiteral("Duplicate Files"));
    (new TokenColors(this))->setBackground(this, SR::SRColor::background);

    // Built before the connections and first calls below, since rebuildRows and refresh both go
    // through m_ticked.
    m_ticked = std::make_unique<TickedItems>(
        *this,
        TickedItems::Setup{.title = QStringLiteral("Duplicate Files"),
                           .listName = QStringLiteral("groupList"),
                           // The ticks are seeded again from the groups left after a quarantine.
                           .untickHandedOver = false},
        [this] { m_environment.findDuplicateFiles(); }, [this] { refresh(); },
        [this] { confirmQuarantine(); });
    m_ticked->header()->setCaption(QStringLiteral(
        "Downloads, Documents, and Desktop — hash-confirmed exact duplicates only."));

    m_environment.duplicateFileSearch().follow(
        this, [this] { rebuildRows(); }, [this] { refresh(); });
    connect(&m_environment.quarantining(), &LongOperationSignals::changed, this,
            &DuplicateFilesView::refresh);
    // Rows come first because rebuildRows seeds the ticks that refresh counts for the footer.
    rebuildRows();
    refresh();
}

// Defined here, where Selection is a complete type, as the unique_ptr needs in order to delete it.
DuplicateFilesView::~DuplicateFilesView() = default;

const std::set<Uuid> &DuplicateFilesView::selectedIDs() const
{
    return m_ticked->ids();
}

void DuplicateFilesView::rebuildRows()
{
    const auto &groups = m_environment.duplicateGroups();
    // Seeded again only when the list of group ids changes; every search and every quarantine
    // gives the groups new ids.
    std::vector<Uuid> ids = DuplicateFiles::groupIDs(groups);
    // seededFor is empty before the first call, and an empty optional differs even from an empty
    // list, so the first call always seeds. With unchanged ids the block is skipped, and the ticks
    // the user has set survive a rebuild.
    if (m_selection->seededFor != ids) {
        // Replaces the whole set, so ticks set for earlier groups are gone.
        m_ticked->ids() = DuplicateFiles::seedSelection(groups);
        m_selection->seededFor = std::move(ids);
    }

    std::vector<CheckableRow> rows;
    // Each group gives a section row followed by its copies, so a group of 3 makes 4 rows.
    for (const DuplicateGroup &group : groups) {
        // The prefix keeps a group's key apart from the keys of item rows.
        rows.push_back({.key = QStringLiteral("group:") + rowKey(group.id()),
                        .title = DuplicateFiles::sectionHeader(group),
                        .isSection = true});
        for (const ScanItem &item : DuplicateFiles::sortedItems(group)) {
            // The recommended copy stays in the list but cannot be ticked, so the user sees what
            // remains. Its accessible text says in words what the badge and the missing tick box
            // show.
            const bool keep = item.id == group.recommendedKeepID();
            const QString name = QString::fromStdString(item.displayName);
            rows.push_back({.key = rowKey(item.id),
                            .title = name,
                            .path = QString::fromStdString(item.path.string()),
                            .badge = keep ? QStringLiteral("KEEP") : QString(),
                            .checkable = !keep,
                            .accessibleText =
                                keep
                                    ? name + QStringLiteral(", recommended to keep, not selectable")
                                    : QString()});
        }
    }
    m_ticked->model()->setRows(std::move(rows));
}

// Takes all its values from the environment and the ticks on each call, so it can answer a signal
// without knowing what changed.
void DuplicateFilesView::refresh()
{
    const auto &groups = m_environment.duplicateGroups();
    const bool isFinding = m_environment.isFindingDuplicateFiles();
    const bool isQuarantining = m_environment.isQuarantining();
    m_ticked->header()->setCountLine(groups.empty() ? QString()
                                                    : DuplicateFiles::countLine(groups));
    m_ticked->showScanButton(scanButtonText(isFinding, !groups.empty()), isFinding);

    const auto &progress = m_environment.duplicateFilesProgress();
    m_ticked->show(
        !groups.empty(), isFinding,
        {.fraction = operationFraction(progress),
         .startedAt = m_environment.duplicateFilesStartedAt(),
         .status = duplicateProgressLabel(progress)},
        {.symbol = "doc.on.doc", .text = QStringLiteral("No duplicates found yet — run a scan")});
    // Counted from the items found in the current groups, not from the size of the tick set, which
    // may still hold ids that are no longer listed.
    const std::vector<ScanItem> selected = DuplicateFiles::selectedItems(groups, m_ticked->ids());
    m_ticked->footer()->show(static_cast<std::int64_t>(selected.size()),
                             SorrelCore::totalBytes(selected), isQuarantining);
}

void DuplicateFilesView::confirmQuarantine()
{
    // Handed to confirm as a function beside the fixed title and message: each call looks the
    // ticks up again in the groups of that moment, whereas `selected` only supplies the figures
    // for the texts.
    const auto ticked = [this] {
        return DuplicateFiles::selectedItems(m_environment.duplicateGroups(), m_ticked->ids());
    };
    const std::vector<ScanItem> selected = ticked();
    const auto count = static_cast<std::int64_t>(selected.size());
    m_ticked->confirm(count, DuplicateFiles::confirmationTitle(count),
                      DuplicateFiles::confirmationMessage(SorrelCore::totalBytes(selected)), ticked,
                      [this](std::vector<ScanItem> items, QuarantineFlow::Done done) {
                          // Moves on the items passed in by the confirmation, not the list read
                          // above, and hands over the completion callback with them.
                          m_environment.quarantineDuplicateFiles(std::move(items), std::move(done));
                      });
}

} // namespace SorrelApp
