#include "SorrelApp/screens/DuplicateFilesView.h"

#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/KeeperGroups.h"
#include "SorrelApp/screens/kit/QuarantineFlow.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/SelectableList.h"
#include "SorrelApp/screens/kit/SelectionFooter.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/DuplicateGroup.h"
#include "core/Progress.h"
#include "core/QuarantineResult.h"
#include "design-system/SRColor.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::DuplicateGroup;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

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
    return groupsCountLine(static_cast<std::int64_t>(groups.size()), bytesOf(allItems(groups)));
}

QString sectionHeader(const DuplicateGroup &group)
{
    const auto &items = group.items();
    return countText(static_cast<std::int64_t>(items.size())) + QStringLiteral(" copies — ") +
           (items.empty() ? QString() : byteText(items.front().sizeBytes));
}

std::vector<ScanItem> sortedItems(const DuplicateGroup &group)
{
    return largestFirst(group.items());
}

QString scanButtonText(bool isFinding, bool hasGroups)
{
    return scanOrRescanText(isFinding, hasGroups);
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
    std::set<Uuid> ids;
    // The group ids the ticks were last seeded for.
    std::optional<std::vector<Uuid>> seededFor;
};

DuplicateFilesView::DuplicateFilesView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_selection(std::make_unique<Selection>())
{
    setWindowTitle(QStringLiteral("Duplicate Files"));
    (new TokenColors(this))->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Duplicate Files"), this);
    m_header->setCaption(QStringLiteral(
        "Downloads, Documents, and Desktop — hash-confirmed exact duplicates only."));
    m_scanButton = m_header->addButton(QStringLiteral("scanButton"), QStringLiteral("Scan"));
    connect(m_scanButton, &QPushButton::clicked, this,
            [this] { m_environment.findDuplicateFiles(); });

    m_items = new SelectableList(this);
    m_items->view()->setObjectName(QStringLiteral("groupList"));
    m_model = m_items->model();
    m_footer = m_items->footer();
    m_items->bind(
        m_selection->ids, [this] { refresh(); }, [this] { confirmQuarantine(); });

    m_stack = new ResultsStack(m_items, this);
    // The ticks are seeded again from the groups left after a quarantine.
    m_flow = std::make_unique<QuarantineFlow>(*this, nullptr, [this] { refresh(); });
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_stack, 1);

    connect(&m_environment, &AppEnvironment::duplicateGroupsChanged, this, [this] {
        rebuildRows();
        refresh();
    });
    for (auto signal :
         {&AppEnvironment::isFindingDuplicateFilesChanged,
          &AppEnvironment::duplicateFilesProgressChanged,
          &AppEnvironment::duplicateFilesStartedAtChanged, &AppEnvironment::isQuarantiningChanged})
        connect(&m_environment, signal, this, &DuplicateFilesView::refresh);
    rebuildRows();
    refresh();
}

DuplicateFilesView::~DuplicateFilesView() = default;

const std::set<Uuid> &DuplicateFilesView::selectedIDs() const
{
    return m_selection->ids;
}

void DuplicateFilesView::rebuildRows()
{
    const auto &groups = m_environment.duplicateGroups();
    // Seeded again only when the list of group ids changes; every search and every quarantine
    // gives the groups new ids.
    std::vector<Uuid> ids = DuplicateFiles::groupIDs(groups);
    if (m_selection->seededFor != ids) {
        m_selection->ids = DuplicateFiles::seedSelection(groups);
        m_selection->seededFor = std::move(ids);
    }

    std::vector<CheckableRow> rows;
    for (const DuplicateGroup &group : groups) {
        rows.push_back({.key = QStringLiteral("group:") + rowKey(group.id()),
                        .title = DuplicateFiles::sectionHeader(group),
                        .isSection = true});
        for (const ScanItem &item : DuplicateFiles::sortedItems(group)) {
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
    m_model->setRows(std::move(rows));
}

void DuplicateFilesView::refresh()
{
    const auto &groups = m_environment.duplicateGroups();
    const bool isFinding = m_environment.isFindingDuplicateFiles();
    const bool isQuarantining = m_environment.isQuarantining();
    m_header->setCountLine(groups.empty() ? QString() : DuplicateFiles::countLine(groups));
    m_scanButton->setText(DuplicateFiles::scanButtonText(isFinding, !groups.empty()));
    m_scanButton->setEnabled(!isFinding);

    const auto &progress = m_environment.duplicateFilesProgress();
    const OperationContent content = m_stack->show(
        !groups.empty(), isFinding,
        {.fraction = operationFraction(progress),
         .startedAt = m_environment.duplicateFilesStartedAt(),
         .status = duplicateProgressLabel(progress)},
        {.symbol = "doc.on.doc", .text = QStringLiteral("No duplicates found yet — run a scan")});
    // The confirmation belongs to the list: it goes when the list goes.
    if (content != OperationContent::results)
        m_flow->dismissConfirmation();

    m_items->showTicked(m_selection->ids);
    const std::vector<ScanItem> selected = DuplicateFiles::selectedItems(groups, m_selection->ids);
    m_footer->show(static_cast<std::int64_t>(selected.size()), bytesOf(selected), isQuarantining);
}

void DuplicateFilesView::confirmQuarantine()
{
    const std::vector<ScanItem> selected =
        DuplicateFiles::selectedItems(m_environment.duplicateGroups(), m_selection->ids);
    const auto count = static_cast<std::int64_t>(selected.size());
    m_flow->confirm(
        count, DuplicateFiles::confirmationTitle(count),
        DuplicateFiles::confirmationMessage(bytesOf(selected)), [this](QuarantineFlow::Done done) {
            std::vector<ScanItem> items =
                DuplicateFiles::selectedItems(m_environment.duplicateGroups(), m_selection->ids);
            std::vector<Uuid> passed = idsOf(items);
            if (!items.empty())
                m_environment.quarantineDuplicateFiles(std::move(items), std::move(done));
            return passed;
        });
}

} // namespace SorrelApp
