#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

class QComboBox;
class QLabel;
class QMessageBox;
class QPushButton;

namespace SorrelApp {

class ActionListModel;
class ActionListView;
struct ActionRow;
class AppEnvironment;
class ResultsStack;
class ScreenHeader;

// What the lower part of the organiser screen shows: the plan whenever there is one (even
// without moves), else the progress bar while planning, else the empty text.
enum class FileOrganiserContent { plan, busy, empty };

// The derived values of the File Organiser screen. Pure functions, any thread.
namespace FileOrganiser {

FileOrganiserContent content(bool hasPlan, bool isPlanning);
// The caption of a rule, built around the folder's name.
QString caption(SorrelCore::OrganisationRuleKind rule, const QString &folderName);
// The picker's entries, in the order of the rules.
QString ruleTitle(SorrelCore::OrganisationRuleKind rule);
// The count of planned moves, as in "1 file to organise" or "3 files to organise".
QString footerText(std::int64_t moves);
// The confirmations' titles with the count: "Move 3 files into subfolders?" before organising,
// "Move 3 items back?" before undoing ("file" and "item" for a count of one).
QString organiseTitle(std::int64_t moves);
QString undoTitle(std::int64_t moved);
QString planButtonText(bool isPlanning);
QString organiseButtonText(bool isOrganising);
bool organiseEnabled(std::int64_t moves, bool isOrganising);
// "Undo Last" shows when the last run moved anything; it is disabled while a run goes on.
bool undoVisible(const std::optional<SorrelCore::OrganisationResult> &lastResult);
// One line per failure, "<source name>: <reason>", joined with line feeds.
QString failureLines(const std::vector<SorrelCore::OrganisationFailure> &failures);
// The folder a move puts its file in, then "/" ("Images/").
QString destinationFolderText(const SorrelCore::OrganisationMove &move);
// One row per move, in the plan's order.
std::vector<ActionRow> rows(const SorrelCore::OrganisationPlan &plan);

} // namespace FileOrganiser

// Sorts the loose top-level files of the user's Downloads folder into subfolders under one of
// three rules: a plan to preview, its moves after a confirmation, the failed moves in an alert,
// and the moves of the last run taken back after a confirmation. GUI thread.
class FileOrganiserView final : public QWidget
{
    Q_OBJECT

public:
    explicit FileOrganiserView(AppEnvironment &environment, QWidget *parent = nullptr);
    ~FileOrganiserView() override;

    const std::filesystem::path &location() const { return m_location; }
    SorrelCore::OrganisationRuleKind ruleKind() const;
    const std::optional<SorrelCore::OrganisationResult> &lastResult() const;
    FileOrganiserContent shownContent() const { return m_content; }

private:
    void rebuildRows();
    void refresh();
    void confirmOrganise();
    void confirmUndo();
    void takeResult(std::optional<SorrelCore::OrganisationResult> result);

    AppEnvironment &m_environment;
    std::filesystem::path m_location;
    struct State;
    std::unique_ptr<State> m_state;
    FileOrganiserContent m_content = FileOrganiserContent::empty;

    ScreenHeader *m_header = nullptr;
    QComboBox *m_rule = nullptr;
    QPushButton *m_undoButton = nullptr;
    QPushButton *m_planButton = nullptr;
    ResultsStack *m_stack = nullptr;
    ActionListModel *m_model = nullptr;
    ActionListView *m_list = nullptr;
    QLabel *m_footerText = nullptr;
    QPushButton *m_organiseButton = nullptr;
    QPointer<QMessageBox> m_confirmation;
    QPointer<QMessageBox> m_alert;
};

} // namespace SorrelApp
