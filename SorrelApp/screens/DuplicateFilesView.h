#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QString>
#include <QWidget>

namespace SorrelApp {

class AppEnvironment;
class TickedItems;

// The status line of a duplicate search's progress bar: "Enumerating files…" before any
// progress, then "<n> files enumerated" while the total is unknown, then "<n> of <total>
// checked". Plain digits. Pure.
QString duplicateProgressLabel(const std::optional<SorrelCore::OperationProgress> &progress);

// The derived values of the duplicate files screen. Pure functions, any thread.
namespace DuplicateFiles {

// Every item of every group, groups in order, items in stored order, the kept copies included.
std::vector<SorrelCore::ScanItem> allItems(const std::vector<SorrelCore::DuplicateGroup> &groups);
// Those of allItems whose ids are in `selected`, in the same order.
std::vector<SorrelCore::ScanItem>
selectedItems(const std::vector<SorrelCore::DuplicateGroup> &groups,
              const std::set<SorrelCore::Uuid> &selected);
// The ids of every item but each group's kept copy.
std::set<SorrelCore::Uuid> seedSelection(const std::vector<SorrelCore::DuplicateGroup> &groups);
// The group ids in order: what the ticks are seeded for.
std::vector<SorrelCore::Uuid> groupIDs(const std::vector<SorrelCore::DuplicateGroup> &groups);
// The group count and the size of every copy in them, as in "2 groups — 8 MB total".
QString countLine(const std::vector<SorrelCore::DuplicateGroup> &groups);
// The group's copy count and the size of its first item, as in "3 copies — 4 KB".
QString sectionHeader(const SorrelCore::DuplicateGroup &group);
// The group's items largest first; equal sizes keep the stored order.
std::vector<SorrelCore::ScanItem> sortedItems(const SorrelCore::DuplicateGroup &group);
// The confirmation's title with the count ("Move 1 duplicate to quarantine?", "Move 2
// duplicates …"), and its message with the bytes to be freed.
QString confirmationTitle(std::int64_t count);
QString confirmationMessage(std::int64_t bytes);

} // namespace DuplicateFiles

// The groups of identical files of the last duplicate search, each copy but the kept one
// ticked, and the confirmed move of the ticked copies into the quarantine. The ticks are seeded
// again whenever the list of group ids changes (a search, a quarantine). GUI thread.
class DuplicateFilesView final : public QWidget
{
    Q_OBJECT

public:
    explicit DuplicateFilesView(AppEnvironment &environment, QWidget *parent = nullptr);
    ~DuplicateFilesView() override;

    const std::set<SorrelCore::Uuid> &selectedIDs() const;

private:
    void refresh();
    void rebuildRows();
    void confirmQuarantine();

    AppEnvironment &m_environment;
    struct Selection;
    std::unique_ptr<Selection> m_selection;

    std::unique_ptr<TickedItems> m_ticked;
};

} // namespace SorrelApp
