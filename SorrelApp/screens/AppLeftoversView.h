#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QString>
#include <QWidget>

namespace SorrelApp {

class AppEnvironment;
class TickedItems;
struct CheckableRow;

// The derived values of the leftovers screen. Pure functions, any thread.
namespace AppLeftovers {

// The sum of the items' sizes, saturating.
std::int64_t groupTotal(const SorrelCore::AppLeftoverGroup &group);
// The groups by their totals, largest first; equal totals keep their stored order.
std::vector<SorrelCore::AppLeftoverGroup>
groupOrder(const std::vector<SorrelCore::AppLeftoverGroup> &groups);
// The group's items largest first; equal sizes keep their stored order.
std::vector<SorrelCore::ScanItem> rowOrder(const SorrelCore::AppLeftoverGroup &group);
// Every item, groups and items in stored order.
std::vector<SorrelCore::ScanItem> allItems(const std::vector<SorrelCore::AppLeftoverGroup> &groups);
// The items, in stored order, whose ids are in `selected`.
std::vector<SorrelCore::ScanItem>
selectedItems(const std::vector<SorrelCore::AppLeftoverGroup> &groups,
              const std::set<SorrelCore::Uuid> &selected);
// The score times 100, truncated toward zero.
int confidencePercent(double score);
// "confidence P%".
QString confidenceText(double score);
// "N apps — <bytes> total"; "apps" for every count.
QString summaryText(const std::vector<SorrelCore::AppLeftoverGroup> &groups);
// "Move N item(s) to quarantine?" and its message.
QString confirmationTitle(std::int64_t count);
QString confirmationMessage(std::int64_t bytes);
// The list's rows: a section row per group in group order, then its items in row order.
std::vector<CheckableRow> rows(const std::vector<SorrelCore::AppLeftoverGroup> &groups);

} // namespace AppLeftovers

// What applications no longer installed left behind, one section per bundle identifier, with
// the move of the ticked items into the quarantine after a confirmation. Searches only when
// the scan button is pressed. GUI thread.
class AppLeftoversView final : public QWidget
{
    Q_OBJECT

public:
    explicit AppLeftoversView(AppEnvironment &environment, QWidget *parent = nullptr);
    ~AppLeftoversView() override;

    // The ids of the ticked items, ids of items no longer listed included.
    const std::set<SorrelCore::Uuid> &selectedIDs() const;

private:
    void refresh();
    void rebuildRows();
    void confirmQuarantine();

    AppEnvironment &m_environment;

    std::unique_ptr<TickedItems> m_ticked;
};

} // namespace SorrelApp
