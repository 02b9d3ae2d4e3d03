#include "SorrelApp/screens/AppLeftoversView.h"

#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/QuarantineFlow.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/SelectableList.h"
#include "SorrelApp/screens/kit/SelectionFooter.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/AppLeftoverGroup.h"
#include "core/Progress.h"
#include "core/QuarantineResult.h"
#include "design-system/SRColor.h"

#include <algorithm>
#include <climits>

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelCore::AppLeftoverGroup;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

namespace {

std::int64_t sumOf(const std::vector<ScanItem> &items)
{
    std::int64_t sum = 0;
    for (const ScanItem &item : items) {
        if (__builtin_add_overflow(sum, item.sizeBytes, &sum))
            sum = item.sizeBytes > 0 ? INT64_MAX : INT64_MIN;
    }
    return sum;
}

} // namespace

namespace AppLeftovers {

std::int64_t groupTotal(const AppLeftoverGroup &group)
{
    return sumOf(group.items);
}

std::vector<AppLeftoverGroup> groupOrder(const std::vector<AppLeftoverGroup> &groups)
{
    std::vector<AppLeftoverGroup> sorted = groups;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const AppLeftoverGroup &a, const AppLeftoverGroup &b) {
                         return groupTotal(a) > groupTotal(b);
                     });
    return sorted;
}

std::vector<ScanItem> rowOrder(const AppLeftoverGroup &group)
{
    std::vector<ScanItem> items = group.items;
    std::stable_sort(items.begin(), items.end(), [](const ScanItem &a, const ScanItem &b) {
        return a.sizeBytes > b.sizeBytes;
    });
    return items;
}

std::vector<ScanItem> allItems(const std::vector<AppLeftoverGroup> &groups)
{
    std::vector<ScanItem> items;
    for (const AppLeftoverGroup &group : groups)
        items.insert(items.end(), group.items.begin(), group.items.end());
    return items;
}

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

int confidencePercent(double score)
{
    return static_cast<int>(score * 100.0);
}

QString confidenceText(double score)
{
    return QStringLiteral("confidence ") + QString::number(confidencePercent(score)) +
           QStringLiteral("%");
}

QString summaryText(const std::vector<AppLeftoverGroup> &groups)
{
    return countText(static_cast<std::int64_t>(groups.size())) + QStringLiteral(" apps — ") +
           byteText(sumOf(allItems(groups))) + QStringLiteral(" total");
}

QString scanButtonText(bool isFinding, bool hasGroups)
{
    if (isFinding)
        return QStringLiteral("Scanning…");
    return hasGroups ? QStringLiteral("Rescan") : QStringLiteral("Scan");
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

std::vector<CheckableRow> rows(const std::vector<AppLeftoverGroup> &groups)
{
    std::vector<CheckableRow> result;
    for (const AppLeftoverGroup &group : groupOrder(groups)) {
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

struct AppLeftoversView::Selection
{
    std::set<Uuid> ids;
};

AppLeftoversView::AppLeftoversView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment), m_selection(std::make_unique<Selection>())
{
    setWindowTitle(QStringLiteral("App Leftovers"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("App Leftovers"), this);
    m_header->setCaption(QStringLiteral(
        "Application Support, Caches, Preferences, Containers, and Saved Application State — "
        "grouped by bundle ID, for apps no longer installed."));
    m_header->captionLabel()->setWordWrap(true);
    m_scanButton = m_header->addButton(QStringLiteral("scanButton"), QStringLiteral("Scan"));
    connect(m_scanButton, &QPushButton::clicked, this,
            [this] { m_environment.findAppLeftovers(); });

    m_items = new SelectableList(this);
    m_items->view()->setObjectName(QStringLiteral("itemList"));
    m_model = m_items->model();
    m_footer = m_items->footer();
    m_items->bind(
        m_selection->ids, [this] { refresh(); }, [this] { confirmQuarantine(); });

    m_stack = new ResultsStack(m_items, this);
    m_flow = std::make_unique<QuarantineFlow>(*this, &m_selection->ids, [this] { refresh(); });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_stack, 1);

    connect(&m_environment, &AppEnvironment::appLeftoverGroupsChanged, this, [this] {
        rebuildRows();
        refresh();
    });
    for (auto signal :
         {&AppEnvironment::isFindingAppLeftoversChanged,
          &AppEnvironment::appLeftoversProgressChanged,
          &AppEnvironment::appLeftoversStartedAtChanged, &AppEnvironment::isQuarantiningChanged})
        connect(&m_environment, signal, this, &AppLeftoversView::refresh);
    rebuildRows();
    refresh();
}

AppLeftoversView::~AppLeftoversView() = default;

const std::set<Uuid> &AppLeftoversView::selectedIDs() const
{
    return m_selection->ids;
}

void AppLeftoversView::rebuildRows()
{
    m_model->setRows(AppLeftovers::rows(m_environment.appLeftoverGroups()));
}

void AppLeftoversView::refresh()
{
    const auto &groups = m_environment.appLeftoverGroups();
    const bool isFinding = m_environment.isFindingAppLeftovers();
    const bool isQuarantining = m_environment.isQuarantining();

    m_header->setCountLine(groups.empty() ? QString() : AppLeftovers::summaryText(groups));
    m_scanButton->setText(AppLeftovers::scanButtonText(isFinding, !groups.empty()));
    m_scanButton->setEnabled(!isFinding);

    const OperationContent content = m_stack->show(
        !groups.empty(), isFinding,
        operationBusyLook(m_environment.appLeftoversProgress(),
                          m_environment.appLeftoversStartedAt(), QStringLiteral("Scanning…")),
        {.symbol = "app.badge.checkmark",
         .text = QStringLiteral("No leftovers found yet — run a scan")});
    // The confirmation belongs to the list: it goes when the list goes.
    if (content != OperationContent::results)
        m_flow->dismissConfirmation();

    m_items->showTicked(m_selection->ids);
    const std::vector<ScanItem> selected = AppLeftovers::selectedItems(groups, m_selection->ids);
    m_footer->show(static_cast<std::int64_t>(selected.size()), sumOf(selected), isQuarantining);
}

void AppLeftoversView::confirmQuarantine()
{
    const std::vector<ScanItem> selected =
        AppLeftovers::selectedItems(m_environment.appLeftoverGroups(), m_selection->ids);
    const auto count = static_cast<std::int64_t>(selected.size());
    m_flow->confirm(
        count, AppLeftovers::confirmationTitle(count),
        AppLeftovers::confirmationMessage(sumOf(selected)), [this](QuarantineFlow::Done done) {
            // The ticked items of the moment, in stored order.
            std::vector<ScanItem> items =
                AppLeftovers::selectedItems(m_environment.appLeftoverGroups(), m_selection->ids);
            std::vector<Uuid> passed = idsOf(items);
            if (!items.empty())
                m_environment.quarantineAppLeftovers(std::move(items), std::move(done));
            return passed;
        });
}

} // namespace SorrelApp
