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
// The category id a new task gets from the sheet's field: none for an empty text, else the
// text exactly as typed (not trimmed), in UTF-8.
std::optional<std::string> categoryIDFromText(const QString &text);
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

    SorrelPersistence::ScheduledTaskKind newTaskKind() const;
    SorrelPersistence::ScheduledTaskFrequency newTaskFrequency() const;
    QString newTaskCategoryID() const { return m_newTaskCategoryID; }

private:
    void refresh();
    void rebuildRows();
    void addTask();
    void syncAddButton();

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
};

} // namespace SorrelApp
