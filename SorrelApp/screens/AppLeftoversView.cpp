#include "SorrelApp/screens/AppLeftoversView.h"

#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/AppLeftoverGroup.h"
#include "core/Progress.h"
#include "core/QuarantineResult.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"

#include <algorithm>
#include <climits>

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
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

QString keyOf(const Uuid &id)
{
    return QString::fromStdString(id.toText());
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
            result.push_back({.key = keyOf(item.id),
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
    std::optional<SorrelCore::QuarantineResult> lastResult;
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

    m_empty = new EmptyOrBusyBlock(this);

    auto *listPage = new QWidget(this);
    m_model = new CheckableListModel(this);
    m_list = new CheckableListView(m_model, listPage);
    m_list->setObjectName(QStringLiteral("itemList"));
    connect(m_model, &CheckableListModel::checkedChanged, this,
            [this](const QString &key, bool checked) {
                if (const auto id = Uuid::fromText(key.toStdString())) {
                    if (checked)
                        m_selection->ids.insert(*id);
                    else
                        m_selection->ids.erase(*id);
                }
                refresh();
            });

    auto *footer = new QWidget(listPage);
    footer->setObjectName(QStringLiteral("footer"));
    colors->setBackground(footer, SR::SRColor::surface);
    m_summary = new QLabel(footer);
    m_summary->setObjectName(QStringLiteral("selectionSummary"));
    m_summary->setFont(SR::SRTypography::caption());
    colors->set(m_summary, QPalette::WindowText, SR::SRColor::textSecondary);
    m_quarantineButton = new QPushButton(QStringLiteral("Quarantine Selected"), footer);
    m_quarantineButton->setObjectName(QStringLiteral("quarantineButton"));
    colors->set(m_quarantineButton, QPalette::ButtonText, SR::SRColor::accent);
    connect(m_quarantineButton, &QPushButton::clicked, this, &AppLeftoversView::confirmQuarantine);
    auto *footerRow = new QHBoxLayout(footer);
    const int pad = static_cast<int>(SR::SRSpacing::md);
    footerRow->setContentsMargins(pad, pad, pad, pad);
    footerRow->addWidget(m_summary, 1);
    footerRow->addWidget(m_quarantineButton);

    auto *listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(m_list, 1);
    listColumn->addWidget(makeDivider(listPage));
    listColumn->addWidget(footer);

    m_stack = new QStackedWidget(this);
    m_stack->addWidget(m_empty);
    m_stack->addWidget(listPage);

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

    if (!groups.empty()) {
        m_stack->setCurrentIndex(1);
    } else {
        if (isFinding)
            m_empty->showBusy(operationFraction(m_environment.appLeftoversProgress()),
                              m_environment.appLeftoversStartedAt(),
                              operationStatusText(m_environment.appLeftoversProgress(),
                                                  QStringLiteral("Scanning…")));
        else
            m_empty->showEmpty("app.badge.checkmark", SR::SRColor::info,
                               QStringLiteral("No leftovers found yet — run a scan"));
        m_stack->setCurrentIndex(0);
        // The confirmation belongs to the list: it goes when the list goes.
        if (m_confirmation)
            m_confirmation->reject();
    }

    QSet<QString> keys;
    for (const Uuid &id : m_selection->ids)
        keys.insert(keyOf(id));
    if (keys != m_model->checked())
        m_model->setChecked(std::move(keys));
    const std::vector<ScanItem> selected = AppLeftovers::selectedItems(groups, m_selection->ids);
    const auto count = static_cast<std::int64_t>(selected.size());
    m_summary->setText(selectionSummaryText(count, sumOf(selected)));
    m_quarantineButton->setText(quarantineButtonText(isQuarantining));
    m_quarantineButton->setEnabled(quarantineButtonEnabled(count, isQuarantining));
}

void AppLeftoversView::confirmQuarantine()
{
    const std::vector<ScanItem> selected =
        AppLeftovers::selectedItems(m_environment.appLeftoverGroups(), m_selection->ids);
    if (selected.empty() || m_confirmation)
        return;
    const auto count = static_cast<std::int64_t>(selected.size());
    m_confirmation = openConfirmation(this, AppLeftovers::confirmationTitle(count),
                                      AppLeftovers::confirmationMessage(sumOf(selected)),
                                      QStringLiteral("Quarantine"), ConfirmationRole::destructive,
                                      [this] { quarantineSelected(); });
    m_confirmation->setObjectName(QStringLiteral("quarantineConfirmation"));
}

void AppLeftoversView::quarantineSelected()
{
    // The ticked items of the moment, in stored order.
    std::vector<ScanItem> items =
        AppLeftovers::selectedItems(m_environment.appLeftoverGroups(), m_selection->ids);
    if (items.empty())
        return;
    std::vector<Uuid> passed;
    for (const ScanItem &item : items)
        passed.push_back(item.id);
    QPointer<AppLeftoversView> self(this);
    m_environment.quarantineAppLeftovers(
        std::move(items), [self, passed = std::move(passed)](SorrelCore::QuarantineResult result) {
            if (!self)
                return;
            self->m_selection->lastResult = std::move(result);
            for (const Uuid &id : passed)
                self->m_selection->ids.erase(id);
            self->refresh();
            self->showFailures();
        });
}

void AppLeftoversView::showFailures()
{
    const auto &result = m_selection->lastResult;
    if (!result || result->failed.empty() || m_alert)
        return;
    m_alert =
        openFailureAlert(this, QString::fromUtf8(quarantineFailureTitle),
                         failureLines(result->failed), [this] { m_selection->lastResult.reset(); });
    m_alert->setObjectName(QStringLiteral("quarantineFailureAlert"));
}

} // namespace SorrelApp
