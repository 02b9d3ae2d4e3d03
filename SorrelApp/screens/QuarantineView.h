#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

class QMessageBox;

namespace SorrelApp {

class ActionListModel;
class ActionListView;
struct ActionRow;
class AppEnvironment;
class ResultsStack;
class ScreenHeader;

// The derived values of the quarantine screen. Pure functions, any thread.
namespace QuarantineScreen {

// The ids of a row's buttons.
inline constexpr const char *restoreAction = "restore";
inline constexpr const char *deleteAction = "delete";

// The item count and the items' total size, as in "3 items — 12 KB"; empty (no line) without
// items.
QString countLine(const std::vector<SorrelCore::QuarantineItem> &items);
// "Quarantined <date and time> · retained until <date>".
QString dateLine(const SorrelCore::QuarantineItem &item);
// The name the row shows: the last component of the original path.
QString itemName(const SorrelCore::QuarantineItem &item);
// "<name> couldn't be restored: <error>" and "<name> couldn't be deleted: <error>".
QString restoreFailureText(const SorrelCore::QuarantineItem &item, const std::string &error);
QString deleteFailureText(const SorrelCore::QuarantineItem &item, const std::string &error);
// One row per item, in the list's order; the buttons of the items in `busy` are disabled, and
// every button when the list can only be looked at (`readOnly`).
std::vector<ActionRow> rows(const std::vector<SorrelCore::QuarantineItem> &items,
                            const std::set<SorrelCore::Uuid> &busy, bool readOnly = false);

// What the lower part of the screen shows: that the list is being read, until a read has
// answered (`read`); then the items, the empty quarantine, or why its records could not be read
// when nothing else tells of an item. Neither a failed read nor one not answered yet is ever
// shown as an empty quarantine.
enum class Content { reading, items, empty, readFailure };
Content content(const std::vector<SorrelCore::QuarantineItem> &items,
                const std::optional<std::string> &readFailure, bool read);

// The status line under the progress bar while the list is being read.
inline constexpr const char *readingText = "Reading the quarantine…";

// The warning line above items listed from the quarantine folder while its records cannot be
// read: the failure and what it means for the list; empty (no line) when they were read.
QString readOnlyLine(const std::vector<SorrelCore::QuarantineItem> &items,
                     const std::optional<std::string> &readFailure);

} // namespace QuarantineScreen

// The items held in the quarantine, newest first, each with "Restore" (at once) and "Delete"
// (after a confirmation). The list is reloaded once after the screen is built; until the first
// read since start answers, the screen says that it is being read. A failed
// restore or deletion is reported in an alert and leaves the item listed; a row's buttons are
// disabled while its own request runs. When the quarantine's records cannot be read, the screen
// says why, and lists what the quarantine folder itself tells of with every button disabled.
// GUI thread.
class QuarantineView final : public QWidget
{
    Q_OBJECT

public:
    explicit QuarantineView(AppEnvironment &environment, QWidget *parent = nullptr);
    ~QuarantineView() override;

    // The item whose delete confirmation is open, or nullopt.
    const std::optional<SorrelCore::QuarantineItem> &pendingDeletion() const;
    // The message of the open failure alert, or nullopt.
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }

private:
    void refresh();
    void onAction(const QString &key, const QString &actionID);
    void restore(const SorrelCore::QuarantineItem &item);
    void confirmDeletion(const SorrelCore::QuarantineItem &item);
    void deletePending();
    void showFailure(const QString &title, const QString &message);

    AppEnvironment &m_environment;
    struct State;
    std::unique_ptr<State> m_state;
    std::optional<QString> m_errorMessage;

    ScreenHeader *m_header = nullptr;
    ResultsStack *m_stack = nullptr;
    ActionListModel *m_model = nullptr;
    ActionListView *m_list = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_alert;
};

} // namespace SorrelApp
