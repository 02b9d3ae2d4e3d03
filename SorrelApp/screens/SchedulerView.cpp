/*
 * Lists the stored scheduled tasks as rows and lets the user run the due ones, switch, delete or
 * add them. Free functions turn a task or the sheet's input into text, order and verdicts; the
 * view owns the widgets and passes each action to AppEnvironment. Changes return through
 * scheduledTasksChanged, which rebuilds the rows and then picks the list or the empty block. The
 * add sheet writes its choices into members as they change, and addTask reads those members, not
 * the widgets. Callbacks that wait for the environment hold a QPointer, because the view can be
 * gone when they run.
 */
#include "SorrelApp/screens/SchedulerView.h"

#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/KeyboardFocus.h"
#include "SorrelApp/screens/kit/LabelledPicker.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/RowList.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/kit/TokenColors.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/CleanupCategoryIDs.h"
#include "core/ReportKind.h"
#include "design-system/SRColor.h"
#include "design-system/SRSpacing.h"
#include "design-system/SRTypography.h"
#include "persistence/ScheduledTask.h"

#include <algorithm>
#include <string_view>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace SorrelApp {

namespace SR = SorrelDesignSystem;
using SorrelPersistence::ScheduledTask;
using SorrelPersistence::ScheduledTaskFrequency;
using SorrelPersistence::ScheduledTaskKind;

namespace Scheduler {

std::vector<ScheduledTask> taskOrder(const std::vector<ScheduledTask> &tasks)
{
    std::vector<ScheduledTask> sorted = tasks;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ScheduledTask &a, const ScheduledTask &b) {
                         // A task without a time is never "less" than another, not even than one
                         // that also lacks a time. That keeps the ordering strict, as stable_sort
                         // requires. Example: A none, B 9:00, C none, D 8:00 comes out as D, B, A,
                         // C.
                         if (!a.nextRunAt)
                             return false;
                         // The test of b comes first, so its time is read only when there is one;
                         // at this point a is known to have one.
                         return !b.nextRunAt || *a.nextRunAt < *b.nextRunAt;
                     });
    return sorted;
}

QString kindLabel(ScheduledTaskKind kind)
{
    const std::string_view name = toText(kind);
    // The view carries its own length, which is passed along, so nothing here relies on a
    // terminating null.
    const QString text = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
    // Only the first letter changes, so "scan" becomes "Scan" and any capitals further on stay. An
    // empty name gives an empty label, as left and mid both accept it.
    return text.left(1).toUpper() + text.mid(1);
}

QString frequencyText(ScheduledTaskFrequency frequency)
{
    const std::string_view name = toText(frequency);
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

std::optional<QString> categoryText(const ScheduledTask &task)
{
    // Absent and empty differ here: a stored empty id still returns a value, and rebuildRows then
    // makes a label for it.
    if (!task.categoryID)
        return std::nullopt;
    return QString::fromStdString(*task.categoryID);
}

QString lastRunLine(const ScheduledTask &task)
{
    // The empty string is the signal by which rebuildRows leaves the label out, so a replacement
    // text such as "never" would add a line to the row.
    return task.lastRunAt ? QStringLiteral("Last ran ") + dateTimeText(*task.lastRunAt) : QString();
}

QString nextRunLine(const ScheduledTask &task)
{
    return task.nextRunAt ? QStringLiteral("Next: ") + dateTimeText(*task.nextRunAt) : QString();
}

QString enabledSwitchName(ScheduledTaskKind kind)
{
    return kindLabel(kind) + QStringLiteral(" task enabled");
}

const std::vector<std::pair<QString, ScheduledTaskKind>> &kindOptions()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers. The first entry is also what makePicker falls back to.
    static const std::vector<std::pair<QString, ScheduledTaskKind>> options = {
        {QStringLiteral("Scan"), ScheduledTaskKind::scan},
        {QStringLiteral("Report"), ScheduledTaskKind::report},
        {QStringLiteral("Cleanup"), ScheduledTaskKind::cleanup}};
    return options;
}

const std::vector<std::pair<QString, ScheduledTaskFrequency>> &frequencyOptions()
{
    // These labels serve the picker only. The row of a saved task shows frequencyText instead, so
    // a task added as "On External Drive Attach" is listed as "onExternalDriveAttach".
    static const std::vector<std::pair<QString, ScheduledTaskFrequency>> options = {
        {QStringLiteral("Daily"), ScheduledTaskFrequency::daily},
        {QStringLiteral("Weekly"), ScheduledTaskFrequency::weekly},
        {QStringLiteral("Monthly"), ScheduledTaskFrequency::monthly},
        {QStringLiteral("On Low Disk Space"), ScheduledTaskFrequency::onLowDiskSpace},
        {QStringLiteral("On Login"), ScheduledTaskFrequency::onLogin},
        {QStringLiteral("On External Drive Attach"), ScheduledTaskFrequency::onExternalDriveAttach},
        {QStringLiteral("Manual"), ScheduledTaskFrequency::manual}};
    return options;
}

namespace {

// The accepted values, in order, each as written, separated by commas.
template <typename Values, typename Text>
QString listOf(const Values &values, Text text)
{
    QStringList names;
    for (const auto &value : values) {
        // The callable turns each value into its text, which lets one function list both the
        // report kinds, which are enum values, and the category ids, which are text already.
        const std::string_view name = text(value);
        names << QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    }
    return names.join(QStringLiteral(", "));
}

// The refused text as the message quotes it: a long one shortened, so the message stays short.
QString quoted(const QString &text)
{
    constexpr qsizetype longest = 40;
    // The ellipsis counts towards the limit: 40 characters are shown whole, while 41 become the
    // first 39 and the ellipsis, again 40.
    const QString shown = text.size() > longest ? text.left(longest - 1) + QChar(0x2026) : text;
    return QChar(0x201C) + shown + QChar(0x201D);
}

} // namespace

// The kind decides how the text is read. Three spaces trim to an empty id: a scan accepts it and
// stores no category, while a report refuses it. A refusal also carries no categoryID, just like
// an accepted empty field, so callers must look at the refusal before they use the id.
CategoryFieldCheck checkCategoryField(ScheduledTaskKind kind, const QString &text)
{
    // The trimmed text is what gets checked, quoted and stored, so spaces around an id never reach
    // the task.
    const QString id = text.trimmed();
    if (kind == ScheduledTaskKind::report) {
        const QString kinds = listOf(SorrelCore::allReportKinds,
                                     [](SorrelCore::ReportKind value) { return toText(value); });
        // Tested before the lookup, so that an empty field gets a message asking for a kind
        // instead of one quoting nothing.
        if (id.isEmpty())
            return {.categoryID = std::nullopt,
                    .refusal = QStringLiteral("A report task needs a report kind. Use one of: ") +
                               kinds + QStringLiteral(".")};
        // The parsed kind serves as a test only; the task stores the text. Each path in this
        // branch returns, so the category check below never sees a report.
        if (!SorrelCore::fromText<SorrelCore::ReportKind>(id.toStdString()))
            return {.categoryID = std::nullopt,
                    .refusal = quoted(id) + QStringLiteral(" is not a report kind. Use one of: ") +
                               kinds + QStringLiteral(".")};
        return {.categoryID = id.toStdString(), .refusal = {}};
    }
    // No value is returned rather than an empty string, so the task's row gets no category label.
    if (id.isEmpty())
        return {.categoryID = std::nullopt, .refusal = {}};
    if (!SorrelCore::isCleanupCategoryID(id.toStdString())) {
        const QString ids =
            listOf(SorrelCore::cleanupCategoryIDs, [](std::string_view value) { return value; });
        // The ending depends on the kind because an empty field means a Smart Scan for a scan
        // only; a cleanup is just told that it may stay empty.
        const QString empty = kind == ScheduledTaskKind::scan
                                  ? QStringLiteral(" — or leave it empty for a Smart Scan.")
                                  : QStringLiteral(" — or leave it empty.");
        return {.categoryID = std::nullopt,
                .refusal = quoted(id) + QStringLiteral(" is not a category ID. Use one of: ") +
                           ids + empty};
    }
    return {.categoryID = id.toStdString(), .refusal = {}};
}

bool addButtonEnabled(bool isAdding)
{
    return !isAdding;
}

} // namespace Scheduler

namespace {

// A picker of `options` showing the option whose value is `current`.
template <typename Value>
QComboBox *makePicker(QWidget *parent, const char *name,
                      const std::vector<std::pair<QString, Value>> &options, int current)
{
    auto *picker = new QComboBox(parent);
    picker->setObjectName(QLatin1String(name));
    // Each enum value travels as an int in the item's data. The sheet's handlers read it back with
    // currentData().toInt(), so they don't depend on the position of an option.
    for (const auto &[label, value] : options)
        picker->addItem(label, static_cast<int>(value));
    // findData gives -1 when no option has the value, and max turns that into 0, the first option,
    // since index -1 would leave the picker blank. The choice is made before the caller connects
    // its handler, so filling the picker doesn't count as a change by the user.
    picker->setCurrentIndex(std::max(0, picker->findData(current)));
    return picker;
}

} // namespace

// The environment is kept by reference and must outlive the view. The starting choices, scan and
// daily, are both among the options, so the first sheet opens with a match in each picker.
SchedulerView::SchedulerView(AppEnvironment &environment, QWidget *parent)
    : QWidget(parent), m_environment(environment),
      m_newTaskKind(static_cast<int>(ScheduledTaskKind::scan)),
      m_newTaskFrequency(static_cast<int>(ScheduledTaskFrequency::daily))
{
    setWindowTitle(QStringLiteral("Scheduler"));
    auto *colors = new TokenColors(this);
    colors->setBackground(this, SR::SRColor::background);

    m_header = new ScreenHeader(QStringLiteral("Scheduler"), this);
    m_header->setCaption(
        QStringLiteral("Runs due tasks automatically while this app is open. Cleanup-kind tasks "
                       "are surfaced here when due but never auto-executed — they still need "
                       "your review."));
    // The caption is several sentences long; without wrapping, the label would ask for the width
    // of the whole text on one line.
    m_header->captionLabel()->setWordWrap(true);
    QPushButton *checkNow = m_header->addButton(QStringLiteral("checkNowButton"),
                                                QStringLiteral("Check Now"), SR::SRColor::info);
    connect(checkNow, &QPushButton::clicked, this,
            [this] { m_environment.runDueScheduledTasks(); });
    QPushButton *addTask =
        m_header->addButton(QStringLiteral("addTaskButton"), QStringLiteral("Add Task"));
    connect(addTask, &QPushButton::clicked, this, &SchedulerView::openAddTaskSheet);

    m_list = new RowList(QStringLiteral("taskList"), static_cast<int>(SR::SRSpacing::xs), this);

    m_stack = new ResultsStack(m_list, this);
    m_stack->emptyBlock()->showEmpty("calendar.badge.clock", SR::SRColor::info,
                                     QStringLiteral("No scheduled tasks yet"));

    layOutScreen(this, {m_header}, m_stack);

    // With the view as context the connection ends when the view is destroyed, so the captured
    // pointer is not used afterwards. The environment's list is the source for both steps: the
    // first redraws the rows, the second picks the page.
    connect(&m_environment, &AppEnvironment::scheduledTasksChanged, this, [this] {
        rebuildRows();
        refresh();
    });
    // Draws what the environment already holds, because the signal reports later changes only.
    rebuildRows();
    refresh();

    // Each showing reloads the list; the state starts its scheduler on the first call only. A
    // screen gone before the reload ends starts nothing.
    QTimer::singleShot(0, this, [this] {
        // The timer has the view as its context, so its call is dropped if the view goes first.
        // This pointer covers the longer wait, from the start of the reload until its callback
        // runs.
        QPointer<SchedulerView> self(this);
        m_environment.reloadScheduledTasks([self] {
            if (self)
                self->m_environment.startScheduler();
        });
    });
}

SchedulerView::~SchedulerView() = default;

QDialog *SchedulerView::addTaskSheet() const
{
    return m_sheet;
}

// The int was cast from this enum, either in the constructor or in makePicker, so casting it back
// gives one of the offered kinds.
ScheduledTaskKind SchedulerView::newTaskKind() const
{
    return static_cast<ScheduledTaskKind>(m_newTaskKind);
}

ScheduledTaskFrequency SchedulerView::newTaskFrequency() const
{
    return static_cast<ScheduledTaskFrequency>(m_newTaskFrequency);
}

void SchedulerView::openAddTaskSheet()
{
    // One sheet at a time: a second request leaves the open one, and what has been typed there,
    // alone.
    if (m_sheet)
        return;
    auto *sheet = new QDialog(this);
    sheet->setObjectName(QStringLiteral("addTaskSheet"));
    sheet->setWindowTitle(QStringLiteral("Add Scheduled Task"));
    // Once closed, the dialog is deleted along with its child widgets. The Add button and the
    // refusal label are among them, which is why the view holds both in QPointers that turn null
    // by themselves.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setFixedWidth(360);
    auto *column = new QVBoxLayout(sheet);
    const int pad = static_cast<int>(SR::SRSpacing::md);
    column->setContentsMargins(pad, pad, pad, pad);
    column->setSpacing(static_cast<int>(SR::SRSpacing::sm));

    auto *title = new QLabel(QStringLiteral("Add Scheduled Task"), sheet);
    title->setFont(SR::SRTypography::title());
    column->addWidget(title);

    // The pickers in one grid, so that they line up; the field spans it, with room for its
    // placeholder.
    auto *form = new QGridLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(static_cast<int>(SR::SRSpacing::xs));
    form->setVerticalSpacing(static_cast<int>(SR::SRSpacing::sm));
    column->addLayout(form);

    QComboBox *kind = makePicker(sheet, "kindPicker", Scheduler::kindOptions(), m_newTaskKind);
    connect(kind, &QComboBox::currentIndexChanged, this, [this, kind] {
        // The new kind may accept other values, so a refusal worded for the previous kind is
        // cleared along with the change.
        m_newTaskKind = kind->currentData().toInt();
        showRefusal({});
    });
    addLabelledPicker(*form, 0, QStringLiteral("Kind"), kind);

    auto *category = new QLineEdit(m_newTaskCategoryID, sheet);
    category->setObjectName(QStringLiteral("categoryField"));
    category->setPlaceholderText(QStringLiteral("Category ID (optional — e.g. system-junk)"));
    category->setAccessibleName(QStringLiteral("Category ID"));
    // textEdited reports typing by the user, not text set from code. The text is kept as typed,
    // spaces included, and is trimmed only in checkCategoryField.
    connect(category, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_newTaskCategoryID = text;
        showRefusal({});
    });
    form->addWidget(category, 1, 0, 1, 2);

    // Why "Add" refused the field's text, under it; the text quotes what was typed.
    auto *sheetColors = new TokenColors(sheet);
    m_refusal = sheetColors->label(sheet, "categoryRefusal", {}, SR::SRTypography::caption(),
                                   SR::SRColor::warning);
    m_refusal->setWordWrap(true);
    // A hidden label takes no room in the grid, so row 2 stays closed until showRefusal fills it.
    m_refusal->hide();
    form->addWidget(m_refusal, 2, 0, 1, 2);

    QComboBox *frequency =
        makePicker(sheet, "frequencyPicker", Scheduler::frequencyOptions(), m_newTaskFrequency);
    connect(frequency, &QComboBox::currentIndexChanged, this,
            [this, frequency] { m_newTaskFrequency = frequency->currentData().toInt(); });
    addLabelledPicker(*form, 3, QStringLiteral("Frequency"), frequency);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), sheet);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Buttons in a dialog are auto-default unless told otherwise, and the focused one would then
    // take over as the default button. Turning this off on both buttons lets Add keep that role
    // when the focus moves to Cancel.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    auto *add = new QPushButton(QStringLiteral("Add"), sheet);
    add->setObjectName(QStringLiteral("addButton"));
    add->setAutoDefault(false);
    // Return in the field or on a picker adds the task.
    add->setDefault(true);
    sheetColors->set(add, QPalette::ButtonText, SR::SRColor::accent);
    connect(add, &QPushButton::clicked, this, &SchedulerView::addTask);
    buttons->addWidget(cancel);
    buttons->addWidget(add);
    column->addLayout(buttons);

    // Every way of closing the sheet (Cancel, Escape, the end of an add) forgets it at once.
    connect(sheet, &QDialog::finished, this,
            [this, opener = QPointer<QWidget>(QApplication::focusWidget())] {
                // Cleared here because the dialog object still exists while its own signal runs;
                // otherwise openAddTaskSheet would take the closing sheet for an open one. The
                // opener was recorded when the connection was made, before the sheet took the
                // focus, and it may itself be gone by now, hence the QPointer.
                m_sheet = nullptr;
                returnFocus(opener, this);
            });
    m_sheet = sheet;
    m_addButton = add;
    // An add outlives a cancelled sheet, so a sheet opened while m_adding is still set must start
    // with its button disabled. The button has to be stored first, as this call works on
    // m_addButton.
    syncAddButton();
    // Returns at once instead of waiting for an answer; the rest happens in the handlers connected
    // above.
    sheet->open();
}

QString SchedulerView::categoryRefusal() const
{
    return m_refusal ? m_refusal->text() : QString();
}

// An empty text clears the message and hides its label. The text and visibility are set before the
// sheet is resized, so that the new height takes them into account.
void SchedulerView::showRefusal(const QString &refusal)
{
    if (!m_refusal)
        return;
    m_refusal->setText(refusal);
    m_refusal->setVisible(!refusal.isEmpty());
    // The sheet keeps its width and takes the height the message needs.
    if (m_sheet)
        m_sheet->adjustSize();
}

// Checks the field, shows or clears the refusal, and starts the add only when there is none. The
// sheet stays open until the environment calls back, and a refused sheet stays open with its input
// kept.
void SchedulerView::addTask()
{
    // Holds the rule of one add at a time here too, whatever state the button is in.
    if (m_adding)
        return;
    const Scheduler::CategoryFieldCheck check =
        Scheduler::checkCategoryField(newTaskKind(), m_newTaskCategoryID);
    // Called for accepted text as well, where the empty refusal removes an earlier message.
    showRefusal(check.refusal);
    if (!check.refusal.isEmpty())
        return;
    // Set before the request goes out: if the callback ran within that call, setting it afterwards
    // would leave the flag on and the button disabled.
    m_adding = true;
    syncAddButton();
    QPointer<SchedulerView> self(this);
    m_environment.addScheduledTask(newTaskKind(), check.categoryID, newTaskFrequency(), [self] {
        if (!self)
            return;
        self->m_adding = false;
        // Only the category is forgotten; the kind and the frequency carry over to the next sheet.
        self->m_newTaskCategoryID.clear();
        // Null after a Cancel during the add. Otherwise accept emits finished, whose handler
        // clears m_sheet and gives the focus back.
        if (self->m_sheet)
            self->m_sheet->accept();
        self->syncAddButton();
    });
}

void SchedulerView::syncAddButton()
{
    // Null before the first sheet and after a sheet is destroyed; the flag alone then carries the
    // state to the next sheet.
    if (m_addButton)
        m_addButton->setEnabled(Scheduler::addButtonEnabled(m_adding));
}

// Redraws the whole list from the environment's tasks instead of patching single rows, so what is
// on screen can't drift from the store. Widgets from an earlier call must not be kept, as their
// rows are cleared.
void SchedulerView::rebuildRows()
{
    m_list->clearRows();
    // The sorted tasks are a temporary copy that lives only as long as this loop, so the handlers
    // below capture what they need by value.
    for (const ScheduledTask &task : Scheduler::taskOrder(m_environment.scheduledTasks())) {
        const ListRow parts = m_list->newRow(QStringLiteral("taskRow"), true);
        QWidget *row = parts.widget;
        TokenColors *colors = parts.colors;
        QVBoxLayout *texts = parts.texts;
        QHBoxLayout *titleRow = parts.addTitleLine();
        titleRow->addWidget(colors->label(row, "kind", Scheduler::kindLabel(task.kind),
                                          SR::SRTypography::headline(), SR::SRColor::textPrimary));
        if (const std::optional<QString> category = Scheduler::categoryText(task)) {
            // Cut in the middle, so the start and the end of a long id both stay readable; the
            // stretch of 1 below gives the label the width left over.
            auto *label = new ElidedLabel(Qt::ElideMiddle, 1, row);
            label->setObjectName(QStringLiteral("categoryID"));
            label->setFont(SR::SRTypography::mono());
            label->setFullText(*category);
            colors->set(label, QPalette::WindowText, SR::SRColor::textTertiary);
            titleRow->addWidget(label, 1);
        } else {
            titleRow->addStretch(1);
        }
        texts->addWidget(colors->label(row, "frequency", Scheduler::frequencyText(task.frequency),
                                       SR::SRTypography::caption(), SR::SRColor::textSecondary));
        // The name becomes the label's object name, and the pair order sets the order on screen:
        // last run above next run. A task with neither time shows just its frequency.
        for (const auto &[name, line] : {std::pair{"lastRun", Scheduler::lastRunLine(task)},
                                         std::pair{"nextRun", Scheduler::nextRunLine(task)}}) {
            if (!line.isEmpty())
                texts->addWidget(colors->label(row, name, line, SR::SRTypography::caption(),
                                               SR::SRColor::textTertiary));
        }

        auto *toggle = new QCheckBox(row);
        toggle->setObjectName(QStringLiteral("enabledSwitch"));
        toggle->setAccessibleName(Scheduler::enabledSwitchName(task.kind));
        // Set before the handler is connected, and the handler listens to clicked, which
        // setChecked does not emit, so drawing a row never writes to the store.
        toggle->setChecked(task.isEnabled);
        // The switch shows the stored flag: after a save that failed the list is the same, so
        // it is redrawn from the store's values all the same.
        QPointer<SchedulerView> self(this);
        // The handler keeps a copy of the task as it was when the row was drawn. The plain pointer
        // serves the call itself, as the connection ends with the view; the QPointer serves the
        // callback that may come later.
        connect(toggle, &QCheckBox::clicked, this, [this, self, task](bool checked) {
            m_environment.setScheduledTaskEnabled(task, checked, [self] {
                if (self)
                    self->rebuildRows();
            });
        });
        parts.controls->addWidget(toggle, 0, Qt::AlignTop);

        auto *remove = new QPushButton(QStringLiteral("Delete"), row);
        remove->setObjectName(QStringLiteral("deleteButton"));
        colors->set(remove, QPalette::ButtonText, SR::SRColor::danger);
        // Copies just the id. No callback is passed, so the row stays until scheduledTasksChanged
        // triggers a redraw.
        connect(remove, &QPushButton::clicked, this,
                [this, id = task.id] { m_environment.deleteScheduledTask(id); });
        parts.controls->addWidget(remove, 0, Qt::AlignTop);
        m_list->addRow(row);
    }
}

// Picks the page only and leaves the rows to rebuildRows. It asks the environment, not the list
// widget, whether there are tasks.
void SchedulerView::refresh()
{
    if (m_environment.scheduledTasks().empty())
        m_stack->showEmptyBlock();
    else
        m_stack->showResults();
}

} // namespace SorrelApp
