#pragma once

#include "SorrelApp/screens/kit/DeclaredTypes.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

class QDialog;
class QLabel;
class QPushButton;

namespace SorrelApp {

class AppEnvironment;
class ResultsStack;
class RowList;
class ScreenHeader;

// The derived values of the scheduler screen. Pure functions, any thread.
namespace Scheduler {

// The tasks by next run time, earliest first; a task without one counts as due in the far
// future. Equal times, and tasks that both lack one, keep their order in `tasks`.
std::vector<SorrelPersistence::ScheduledTask>
taskOrder(const std::vector<SorrelPersistence::ScheduledTask> &tasks);
// The kind's text value capitalised: "Scan", "Cleanup", "Report".
QString kindLabel(SorrelPersistence::ScheduledTaskKind kind);
// The frequency's text value verbatim ("onExternalDriveAttach").
QString frequencyText(SorrelPersistence::ScheduledTaskFrequency frequency);
// The category id as stored, spaces and all; none when the task has none.
std::optional<QString> categoryText(const SorrelPersistence::ScheduledTask &task);
// "Last ran " and the date and time of the last run; empty (no line) without one.
QString lastRunLine(const SorrelPersistence::ScheduledTask &task);
// "Next: " and the date and time of the next timed run; empty (no line) without one.
QString nextRunLine(const SorrelPersistence::ScheduledTask &task);
// The accessible name of a row's switch: "Scan task enabled".
QString enabledSwitchName(SorrelPersistence::ScheduledTaskKind kind);

// The sheet's "Kind" picker in order: "Scan", "Report", "Cleanup".
const std::vector<std::pair<QString, SorrelPersistence::ScheduledTaskKind>> &kindOptions();
// The sheet's "Frequency" picker in order: "Daily" … "Manual"; beforeShutdown is not offered.
const std::vector<std::pair<QString, SorrelPersistence::ScheduledTaskFrequency>> &
frequencyOptions();
// What the sheet's "Add" makes of its category field for a task of `kind`.
struct CategoryFieldCheck
{
    // When the text is accepted: the category id to store, none for a task without one.
    std::optional<std::string> categoryID;
    // When it is refused: why, naming the values the kind accepts; empty when accepted.
    QString refusal;

    friend bool operator==(const CategoryFieldCheck &, const CategoryFieldCheck &) = default;
};
// Checks the field's text, without the spaces around it, against what a task of `kind` runs: a
// scan or a cleanup takes one of the six cleanup category ids or nothing (a scan of every
// category), a report one of the report kinds' text values; exactly, case and all. Any other
// text, and an empty one for a report, is refused: a task that names nothing it can run would
// run, do nothing, and say it ran.
CategoryFieldCheck checkCategoryField(SorrelPersistence::ScheduledTaskKind kind,
                                      const QString &text);
// Whether the sheet's "Add" takes a click: not while an add it started still runs, so a
// double click adds one task.
bool addButtonEnabled(bool isAdding);

} // namespace Scheduler

// The scheduled tasks with their frequency and run times, a switch and "Delete" for each, "Check
// Now" to run the due ones, and a sheet to add one. Each time it is shown it reloads the tasks
// and then starts the state's scheduler, which starts only once in a run. GUI thread.
class SchedulerView final : public QWidget
{
    Q_OBJECT

public:
    explicit SchedulerView(AppEnvironment &environment, QWidget *parent = nullptr);
    ~SchedulerView() override;

    // The add-task sheet (window-modal, opened with open()) while it is shown, else nullptr.
    QDialog *addTaskSheet() const;
    // Opens the sheet with the kind, frequency and category text last chosen on this screen.
    void openAddTaskSheet();
    bool isAddingTask() const { return m_adding; }
    // Why the sheet's last "Add" was refused; empty when it was not, and once the field or the
    // kind changes.
    QString categoryRefusal() const;

    SorrelPersistence::ScheduledTaskKind newTaskKind() const;
    SorrelPersistence::ScheduledTaskFrequency newTaskFrequency() const;
    QString newTaskCategoryID() const { return m_newTaskCategoryID; }

private:
    void refresh();
    void rebuildRows();
    void addTask();
    void syncAddButton();
    void showRefusal(const QString &refusal);

    AppEnvironment &m_environment;

    // The sheet's choices: they outlive the sheet, so a reopened sheet shows them again.
    int m_newTaskKind = 0;
    int m_newTaskFrequency = 0;
    QString m_newTaskCategoryID;
    bool m_adding = false;

    ScreenHeader *m_header = nullptr;
    ResultsStack *m_stack = nullptr;
    RowList *m_list = nullptr;
    QPointer<QDialog> m_sheet;
    QPointer<QPushButton> m_addButton;
    QPointer<QLabel> m_refusal;
};

} // namespace SorrelApp
