#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"
#include "SorrelApp/screens/kit/SidebarItem.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QString>
#include <QWidget>

namespace SorrelApp {

class AppEnvironment;
class TickedItems;

// What the lower part of the category screen shows.
enum class CategoryContent { notScanned, nothingFound, busy, items };

// The derived values of the category screen. Pure functions, any thread.
namespace CategoryResult {

// Whether there is a result to show: a run that went through its category (a scan cancelled
// before it finished leaves a run with nothing in it, which says nothing of the category).
bool hasResult(const SorrelCore::ScanRun *run);
// Items when the run has any; else the progress bar while a scan runs; else "Nothing found"
// with a result and "Not scanned yet" without one.
CategoryContent content(const SorrelCore::ScanRun *run, bool isScanning);
// The run's items largest first; items of equal size keep the run's order.
std::vector<SorrelCore::ScanItem> shownItems(const SorrelCore::ScanRun &run);
// The same order as pointers into the run, which must outlive them.
std::vector<const SorrelCore::ScanItem *> largestFirst(const SorrelCore::ScanRun &run);
// The run's items, in the run's order, whose ids are in `selected`.
std::vector<SorrelCore::ScanItem> selectedItems(const SorrelCore::ScanRun *run,
                                                const std::set<SorrelCore::Uuid> &selected);
// How many of the run's items have their ids in `selected`, and their bytes together.
std::pair<std::int64_t, std::int64_t>
selectedCountAndBytes(const SorrelCore::ScanRun *run, const std::set<SorrelCore::Uuid> &selected);
// The run's item count and total size, as in "12 items — 4 KB reclaimable"; empty for a run
// that is no result (hasResult).
QString caption(const SorrelCore::ScanRun &run);
// The confirmation's title with the count ("Move 1 item to quarantine?", "Move 2 items …"),
// and its message with the bytes to be freed.
QString confirmationTitle(std::int64_t count);
QString confirmationMessage(std::int64_t bytes);
// The fraction and status line of the progress bar while a scan runs.
std::optional<double> scanFraction(const std::optional<SorrelCore::ScanProgress> &progress);
QString scanStatusText(const std::optional<SorrelCore::ScanProgress> &progress);
// Whether the rows' reasons wrap onto as many lines as they need: the privacy traces', which end
// in a safety warning that must be read whole (their lists are short); the other categories'
// are one line each, so that lists of many thousands lay out at once.
bool wrapsReasons(std::string_view categoryID);
// The ids of the run's items that the safety engine allows to tick by themselves; empty
// without a run.
std::set<SorrelCore::Uuid> seedSelection(const SorrelCore::ScanRun *run,
                                         const SorrelCore::SafetyEngine &safety);

} // namespace CategoryResult

// The results of one cleanup category: its last single-category scan largest first, with the
// items the safety engine allows ticked, a scan button, and the move of the ticked items into
// the quarantine after a confirmation. The ticks are seeded again whenever the category's run
// id changes. GUI thread.
class CategoryResultView final : public QWidget
{
    Q_OBJECT

public:
    CategoryResultView(SidebarItem sidebarItem, std::string categoryID, AppEnvironment &environment,
                       QWidget *parent = nullptr);
    ~CategoryResultView() override;

    SidebarItem sidebarItem() const { return m_sidebarItem; }
    const std::string &categoryID() const { return m_categoryID; }
    // The ids of the ticked items, ids of items no longer listed included.
    const std::set<SorrelCore::Uuid> &selectedIDs() const;
    CategoryContent shownContent() const { return m_content; }

private:
    // The category's run in the state object, or null.
    const SorrelCore::ScanRun *currentRun() const;
    void refresh();
    void rebuildRows();
    void confirmQuarantine();

    SidebarItem m_sidebarItem;
    std::string m_categoryID;
    AppEnvironment &m_environment;
    struct Selection;
    std::unique_ptr<Selection> m_selection;
    CategoryContent m_content = CategoryContent::notScanned;

    std::unique_ptr<TickedItems> m_ticked;
};

} // namespace SorrelApp
