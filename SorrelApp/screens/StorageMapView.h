#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"
#include "SorrelApp/screens/kit/InsetListView.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

class QButtonGroup;
class QListView;
class QPushButton;
class QStackedWidget;

namespace SorrelApp {

class AppEnvironment;
class ElidedLabel;
class EmptyOrBusyBlock;
class PlainButton;
class PlatformServices;
class ScreenHeader;
class StorageTreemapView;
class TokenColors;

// How the storage map shows a folder's children, in the order of the mode picker.
enum class StorageMapMode { list, treemap };

// What the lower part of the storage map shows.
enum class StorageMapContent { busy, nothingFound, treemap, list };

// The derived values of the storage map. Pure functions, any thread.
namespace StorageMap {

// "List" or "Treemap", the labels of the mode picker.
QString modeText(StorageMapMode mode);
// The progress bar while nothing is listed and a load runs; the empty state without entries;
// else the entries in the chosen mode.
StorageMapContent content(bool hasEntries, bool isLoading, StorageMapMode mode);
// "Scanning…" while a load runs, else "Rescan".
QString rescanButtonText(bool isLoading);
// The size the list's bars are measured against: the largest entry's, 1 without entries.
std::int64_t largestSize(const std::vector<SorrelCore::StorageBreakdownEntry> &entries);
// The share of the strip an entry's bar fills: its size over `largest`, clamped to 0..1, and 0
// when `largest` is not positive (so a list of empty entries shows empty bars).
double barFraction(std::int64_t size, std::int64_t largest);

// Where the screen is: the folder shown and the folders to go back to, the most recent last.
struct Navigation
{
    std::filesystem::path location;
    std::vector<std::filesystem::path> history;

    // Opens `entry` when it is a folder: the current folder joins the history. Returns whether
    // the location changed (and so a load is due).
    bool open(const SorrelCore::StorageBreakdownEntry &entry);
    // Back to the last folder of the history; false when there is none.
    bool goBack();
    friend bool operator==(const Navigation &, const Navigation &) = default;
};

} // namespace StorageMap

// The entries of the storage map's list: a row each, in the state's order. Its rows have no key
// (rowKeyRole): a new listing, even of the same folder, is new entries. GUI thread.
class StorageMapListModel final : public QAbstractListModel
{
    Q_OBJECT

public:
    enum Role { SizeTextRole = rowKeyRole + 1, BarFractionRole, IsFolderRole };

    explicit StorageMapListModel(QObject *parent = nullptr);
    ~StorageMapListModel() override;

    // Replaces every row with one reset.
    void setEntries(std::vector<SorrelCore::StorageBreakdownEntry> entries);
    // The same, for entries that others hold too: the model keeps them without a copy.
    void setEntries(std::shared_ptr<const std::vector<SorrelCore::StorageBreakdownEntry>> entries);
    const SorrelCore::StorageBreakdownEntry &entry(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    std::shared_ptr<const std::vector<SorrelCore::StorageBreakdownEntry>> m_entries;
    std::int64_t m_largest = 1;
};

// Paints a list row: a folder or file symbol, the name, the size and a "Reveal" link on one
// line, the proportional bar under it. A click on "Reveal" reveals the entry; a click elsewhere
// (or Return) opens it. GUI thread.
class StorageMapListDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit StorageMapListDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;

    // Where the "Reveal" link of a row in `rect` is drawn.
    static QRect revealRect(const QRect &rect);

signals:
    void openRequested(int row);
    void revealRequested(int row);
};

// The storage map: how the space of one folder is shared among its children, as a treemap or
// a list with bars, starting at the folder of the breakdown the state object holds (the home
// folder before any). Clicking a folder opens it, "← Back" returns along the folders visited,
// "Rescan" loads the folder again, "Reveal" shows an entry in the file manager. GUI thread.
class StorageMapView final : public QWidget
{
    Q_OBJECT

public:
    StorageMapView(AppEnvironment &environment, PlatformServices &platform,
                   QWidget *parent = nullptr);
    // Stops the first load when it still runs.
    ~StorageMapView() override;

    const StorageMap::Navigation &navigation() const { return m_navigation; }
    StorageMapMode mode() const { return m_mode; }
    void setMode(StorageMapMode mode);
    StorageMapContent shownContent() const { return m_content; }

    void open(const SorrelCore::StorageBreakdownEntry &entry);
    void goBack();
    void rescan();
    void reveal(const SorrelCore::StorageBreakdownEntry &entry);

private:
    void refresh();
    void rebuildEntries();
    void tintModeSegments();

    AppEnvironment &m_environment;
    PlatformServices &m_platform;
    StorageMap::Navigation m_navigation;
    StorageMapMode m_mode = StorageMapMode::treemap;
    StorageMapContent m_content = StorageMapContent::nothingFound;
    std::stop_source m_startup;

    TokenColors *m_colors = nullptr;
    ScreenHeader *m_header = nullptr;
    PlainButton *m_backButton = nullptr;
    ElidedLabel *m_pathLabel = nullptr;
    QButtonGroup *m_modeButtons = nullptr;
    QPushButton *m_rescanButton = nullptr;
    QStackedWidget *m_stack = nullptr;
    EmptyOrBusyBlock *m_empty = nullptr;
    StorageTreemapView *m_treemap = nullptr;
    StorageMapListModel *m_listModel = nullptr;
    QListView *m_list = nullptr;
};

} // namespace SorrelApp
