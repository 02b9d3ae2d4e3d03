#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

class QMessageBox;
class QPushButton;

namespace SorrelApp {

class AppEnvironment;
class ResultsStack;
class RowList;
class ScreenHeader;

// What the lower part of the startup items screen shows.
enum class StartupItemsContent { notScanned, busy, items };

// The derived values of the startup items screen. Pure functions, any thread.
namespace StartupItems {

// The items while there are any (a reload keeps them shown); else the progress bar while a
// load runs; else "Not scanned yet".
StartupItemsContent content(bool hasItems, bool isLoading);
// The items by label, comparing the labels' bytes (so "A" sorts before "a"); equal labels keep
// their order.
std::vector<SorrelCore::StartupItem> sortedItems(const std::vector<SorrelCore::StartupItem> &items);
// "n items", the word plural for one item too; empty without items.
QString countLine(std::int64_t count);
// "AGENT" or "DAEMON".
QString kindBadge(SorrelCore::StartupItemKind kind);
// "Enabled" or "Disabled"; "Unknown" when the system cannot say. The state of the items only an
// administrator may switch, and of any whose state is unknown.
QString stateText(std::optional<bool> isEnabled);
// What a switch shows: on, off, or neither when the state is unknown.
Qt::CheckState switchState(std::optional<bool> isEnabled);
// The failure alert's message: the label, ": " and the error's text form; where the system
// cannot load or unload jobs at all, the label, ": " and words that say so.
QString failureMessage(const std::string &label, const SorrelCore::StartupItemEngineError &error);

} // namespace StartupItems

// The launch agents and daemons, by label, with their kind, program and state; a switch for
// each item the user may manage, the state as text and an admin hint for the others. Loads the
// list when shown if it is still empty. GUI thread.
class StartupItemsView final : public QWidget
{
    Q_OBJECT

public:
    explicit StartupItemsView(AppEnvironment &environment, QWidget *parent = nullptr);
    // Stops the first load when it still runs.
    ~StartupItemsView() override;

    StartupItemsContent shownContent() const { return m_content; }
    // The labels of the rows shown, top to bottom.
    QStringList shownLabels() const;
    // The failure alert while it is open.
    QMessageBox *failureAlert() const;

    // Switches the item, as its row's switch does.
    void setItemEnabled(const SorrelCore::StartupItem &item, bool enabled);

private:
    void refresh();
    void rebuildRows();

    AppEnvironment &m_environment;
    std::stop_source m_startup;
    // Paths of the items whose switch call runs: their switches wait for it.
    std::set<std::string> m_switching;

    ScreenHeader *m_header = nullptr;
    QPushButton *m_scanButton = nullptr;
    ResultsStack *m_stack = nullptr;
    RowList *m_list = nullptr;
    StartupItemsContent m_content = StartupItemsContent::notScanned;
    QPointer<QMessageBox> m_alert;
};

} // namespace SorrelApp
