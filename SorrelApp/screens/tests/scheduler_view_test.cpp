#include "SorrelApp/screens/SchedulerView.h"

#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/CleanupCategoryIDs.h"
#include "core/ReportKind.h"
#include "persistence/Database.h"
#include "persistence/SQLiteScheduledTaskStore.h"
#include "persistence/ScheduledTask.h"
#include "testing/TimeZone.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>

#include <atomic>

using namespace SorrelApp;
using namespace std::chrono_literals;
using SorrelCore::Timestamp;
using SorrelPersistence::ScheduledTask;
using SorrelPersistence::ScheduledTaskFrequency;
using SorrelPersistence::ScheduledTaskKind;
using SorrelTesting::localTime;
using StateTesting::waitUntil;

namespace SorrelApp::Scheduler {

void PrintTo(const CategoryFieldCheck &check, std::ostream *out)
{
    *out << "{" << check.categoryID.value_or("(none)") << ", \"" << check.refusal.toStdString()
         << "\"}";
}

} // namespace SorrelApp::Scheduler

namespace {

ScheduledTask task(std::string categoryID, std::optional<Timestamp> nextRunAt = std::nullopt)
{
    ScheduledTask result;
    result.id = SorrelCore::Uuid::generate();
    result.categoryID = std::move(categoryID);
    result.nextRunAt = nextRunAt;
    return result;
}

// What a row shows, line by line; "-" for a line it does not show.
struct RowLines
{
    QString kind;
    QString categoryID;
    QString frequency;
    QString lastRun;
    QString nextRun;
    bool enabled = false;
    bool operator==(const RowLines &) const = default;
};

std::ostream &operator<<(std::ostream &out, const RowLines &lines)
{
    return out << lines.kind.toStdString() << " [" << lines.categoryID.toStdString() << "] "
               << lines.frequency.toStdString() << " | " << lines.lastRun.toStdString() << " | "
               << lines.nextRun.toStdString() << (lines.enabled ? " on" : " off");
}

QList<QWidget *> rows(const SchedulerView &view)
{
    return view.findChildren<QWidget *>("taskRow");
}

RowLines lines(const QWidget &row)
{
    const auto text = [&row](const char *name) {
        const auto *label = row.findChild<QLabel *>(name);
        return label ? label->text() : QStringLiteral("-");
    };
    const auto *category = row.findChild<ElidedLabel *>("categoryID");
    RowLines result;
    result.kind = text("kind");
    result.categoryID = category ? category->fullText() : QStringLiteral("-");
    result.frequency = text("frequency");
    result.lastRun = text("lastRun");
    result.nextRun = text("nextRun");
    result.enabled = row.findChild<QCheckBox *>("enabledSwitch")->isChecked();
    return result;
}

// Clicks the switch of the row at `index` once the row is on screen (rows rebuilt in a shown
// list appear at the next turn of the event loop).
void clickSwitch(const SchedulerView &view, int index)
{
    ASSERT_TRUE(waitUntil([&] { return rows(view).at(index)->isVisible(); }));
    QTest::mouseClick(rows(view).at(index)->findChild<QCheckBox *>("enabledSwitch"),
                      Qt::LeftButton);
}

template <typename Widget>
Widget *sheetChild(const SchedulerView &view, const char *name)
{
    const QDialog *sheet = view.addTaskSheet();
    return sheet ? sheet->findChild<Widget *>(name) : nullptr;
}

} // namespace

TEST(SchedulerTexts, OrdersTasksByNextRunWithTheUntimedLastAndTiesInStoreOrder)
{
    const Timestamp early = SorrelCore::fromUnixSeconds(1'790'000'000);
    const Timestamp late = early + 1h;
    const struct
    {
        const char *name;
        std::vector<ScheduledTask> tasks;
        std::vector<std::string> order;
    } cases[] = {
        {"no tasks", {}, {}},
        {"earliest first", {task("b", late), task("a", early)}, {"a", "b"}},
        {"untimed after every timed one, in store order",
         {task("x"), task("b", late), task("y"), task("a", early)},
         {"a", "b", "x", "y"}},
        {"equal times keep store order",
         {task("second", late), task("first", early), task("third", late)},
         {"first", "second", "third"}},
    };
    for (const auto &row : cases) {
        std::vector<std::string> order;
        for (const ScheduledTask &sorted : Scheduler::taskOrder(row.tasks))
            order.push_back(*sorted.categoryID);
        EXPECT_EQ(order, row.order) << row.name;
    }
}

TEST(SchedulerTexts, RowTexts)
{
    const struct
    {
        ScheduledTaskKind kind;
        const char *label;
        const char *switchName;
    } kinds[] = {{ScheduledTaskKind::scan, "Scan", "Scan task enabled"},
                 {ScheduledTaskKind::cleanup, "Cleanup", "Cleanup task enabled"},
                 {ScheduledTaskKind::report, "Report", "Report task enabled"}};
    for (const auto &row : kinds) {
        EXPECT_EQ(Scheduler::kindLabel(row.kind), row.label);
        EXPECT_EQ(Scheduler::enabledSwitchName(row.kind), row.switchName);
    }

    const struct
    {
        ScheduledTaskFrequency frequency;
        const char *text;
    } frequencies[] = {{ScheduledTaskFrequency::daily, "daily"},
                       {ScheduledTaskFrequency::weekly, "weekly"},
                       {ScheduledTaskFrequency::monthly, "monthly"},
                       {ScheduledTaskFrequency::onLowDiskSpace, "onLowDiskSpace"},
                       {ScheduledTaskFrequency::onLogin, "onLogin"},
                       {ScheduledTaskFrequency::onExternalDriveAttach, "onExternalDriveAttach"},
                       {ScheduledTaskFrequency::beforeShutdown, "beforeShutdown"},
                       {ScheduledTaskFrequency::manual, "manual"}};
    for (const auto &row : frequencies)
        EXPECT_EQ(Scheduler::frequencyText(row.frequency), row.text);

    const Timestamp last = SorrelCore::fromUnixSeconds(1'790'000'000);
    const Timestamp next = last + 24h;
    const struct
    {
        const char *name;
        std::optional<std::string> categoryID;
        std::optional<Timestamp> lastRunAt;
        std::optional<Timestamp> nextRunAt;
        std::optional<QString> category;
        QString lastLine;
        QString nextLine;
    } lines[] = {
        {"nothing set", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "", ""},
        {"an empty category id is shown", "", std::nullopt, next, "", "",
         "Next: " + dateTimeText(next)},
        {"spaces stay", "  ", last, std::nullopt, "  ", "Last ran " + dateTimeText(last), ""},
        {"both times", "system-junk", last, next, "system-junk", "Last ran " + dateTimeText(last),
         "Next: " + dateTimeText(next)},
    };
    for (const auto &row : lines) {
        ScheduledTask shown;
        shown.categoryID = row.categoryID;
        shown.lastRunAt = row.lastRunAt;
        shown.nextRunAt = row.nextRunAt;
        EXPECT_EQ(Scheduler::categoryText(shown), row.category) << row.name;
        EXPECT_EQ(Scheduler::lastRunLine(shown), row.lastLine) << row.name;
        EXPECT_EQ(Scheduler::nextRunLine(shown), row.nextLine) << row.name;
    }
}

TEST(SchedulerTexts, SheetOptionsCategoryAndAddButton)
{
    const std::vector<std::pair<QString, ScheduledTaskKind>> kinds = {
        {"Scan", ScheduledTaskKind::scan},
        {"Report", ScheduledTaskKind::report},
        {"Cleanup", ScheduledTaskKind::cleanup}};
    EXPECT_EQ(Scheduler::kindOptions(), kinds);
    const std::vector<std::pair<QString, ScheduledTaskFrequency>> frequencies = {
        {"Daily", ScheduledTaskFrequency::daily},
        {"Weekly", ScheduledTaskFrequency::weekly},
        {"Monthly", ScheduledTaskFrequency::monthly},
        {"On Low Disk Space", ScheduledTaskFrequency::onLowDiskSpace},
        {"On Login", ScheduledTaskFrequency::onLogin},
        {"On External Drive Attach", ScheduledTaskFrequency::onExternalDriveAttach},
        {"Manual", ScheduledTaskFrequency::manual}};
    EXPECT_EQ(Scheduler::frequencyOptions(), frequencies);

    EXPECT_TRUE(Scheduler::addButtonEnabled(false));
    EXPECT_FALSE(Scheduler::addButtonEnabled(true));
}

// A scan task naming no category ran, did nothing, and said "Last ran".
TEST(SchedulerTexts, CategoryFieldIsCheckedAgainstWhatTheKindRuns)
{
    const QString categoryIDs = "system-junk, trash-bin, downloads, large-old-files, "
                                "developer-junk, privacy-traces";
    const QString reportKinds = "storage, cleanup, duplicate, photoCleanup, security, "
                                "malwareScan, vulnerability, appUpdate, scheduledMaintenance, "
                                "permissionAudit";
    const QString scanRefusal = " is not a category ID. Use one of: " + categoryIDs +
                                " — or leave it empty for a Smart Scan.";
    const QString cleanupRefusal =
        " is not a category ID. Use one of: " + categoryIDs + " — or leave it empty.";
    const QString reportRefusal = " is not a report kind. Use one of: " + reportKinds + ".";
    const QString noReportKind =
        "A report task needs a report kind. Use one of: " + reportKinds + ".";
    const auto scan = ScheduledTaskKind::scan;
    const auto report = ScheduledTaskKind::report;
    const auto cleanup = ScheduledTaskKind::cleanup;
    const struct
    {
        const char *name;
        ScheduledTaskKind kind;
        QString text;
        Scheduler::CategoryFieldCheck expected;
    } cases[] = {
        {"scan, empty: every category", scan, "", {std::nullopt, {}}},
        {"scan, spaces only: every category", scan, "  \t", {std::nullopt, {}}},
        {"scan, a category", scan, "downloads", {"downloads", {}}},
        {"scan, spaces around a category", scan, " system-junk  ", {"system-junk", {}}},
        {"scan, another case", scan, "System-Junk", {std::nullopt, "“System-Junk”" + scanRefusal}},
        {"scan, a space inside",
         scan,
         "system junk",
         {std::nullopt, "“system junk”" + scanRefusal}},
        {"scan, a report kind", scan, "security", {std::nullopt, "“security”" + scanRefusal}},
        {"scan, a path", scan, "../../etc/x", {std::nullopt, "“../../etc/x”" + scanRefusal}},
        {"scan, a category made outside the scan",
         scan,
         "duplicate-files",
         {std::nullopt, "“duplicate-files”" + scanRefusal}},
        {"scan, a long text shortened in the message",
         scan,
         QString(60, QLatin1Char('x')),
         {std::nullopt, "“" + QString(39, QLatin1Char('x')) + "…”" + scanRefusal}},
        {"cleanup, empty", cleanup, "", {std::nullopt, {}}},
        {"cleanup, a category", cleanup, "\ttrash-bin ", {"trash-bin", {}}},
        {"cleanup, a report kind",
         cleanup,
         "storage",
         {std::nullopt, "“storage”" + cleanupRefusal}},
        {"report, empty: no report", report, "", {std::nullopt, noReportKind}},
        {"report, spaces only", report, "   ", {std::nullopt, noReportKind}},
        {"report, a kind", report, "security", {"security", {}}},
        {"report, spaces around a kind", report, " malwareScan\t", {"malwareScan", {}}},
        {"report, another case", report, "Security", {std::nullopt, "“Security”" + reportRefusal}},
        {"report, a category",
         report,
         "system-junk",
         {std::nullopt, "“system-junk”" + reportRefusal}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Scheduler::checkCategoryField(c.kind, c.text), c.expected) << c.name;

    // Every value a kind runs is accepted as it is written.
    for (const std::string_view id : SorrelCore::cleanupCategoryIDs) {
        for (const ScheduledTaskKind kind : {scan, cleanup})
            EXPECT_EQ(Scheduler::checkCategoryField(kind, QString::fromUtf8(id.data(), id.size())),
                      (Scheduler::CategoryFieldCheck{std::string(id), {}}))
                << id;
    }
    for (const SorrelCore::ReportKind kind : SorrelCore::allReportKinds) {
        const std::string text(toText(kind));
        EXPECT_EQ(Scheduler::checkCategoryField(report, QString::fromStdString(text)),
                  (Scheduler::CategoryFieldCheck{text, {}}))
            << text;
    }
}

class SchedulerViewTest : public StateTesting::StateTest
{
protected:
    std::unique_ptr<AppEnvironment> makeScheduling()
    {
        AppEnvironment::Dependencies deps = dependencies();
        deps.scheduledTaskStore = store;
        deps.clock = [this] { return clock.load(); };
        deps.lowPowerModeProvider = [] { return false; };
        deps.availableDiskSpaceProvider = [] {
            return std::optional<std::int64_t>(1'000'000'000'000);
        };
        auto environment = makeEnvironment(std::move(deps));
        environment->setSchedulerLoopPeriod(1h);
        return environment;
    }

    // Opens the sheet with "Add Task", chooses in it and presses "Add" (`clicks` times).
    static void addThroughSheet(SchedulerView &view, const QString &kind, const QString &category,
                                const QString &frequency, int clicks = 1)
    {
        view.findChild<QPushButton *>("addTaskButton")->click();
        ASSERT_NE(view.addTaskSheet(), nullptr);
        auto *kindPicker = sheetChild<QComboBox>(view, "kindPicker");
        kindPicker->setCurrentIndex(kindPicker->findText(kind));
        auto *field = sheetChild<QLineEdit>(view, "categoryField");
        field->clear();
        QTest::keyClicks(field, category);
        auto *frequencyPicker = sheetChild<QComboBox>(view, "frequencyPicker");
        frequencyPicker->setCurrentIndex(frequencyPicker->findText(frequency));
        for (int click = 0; click < clicks; ++click)
            QTest::mouseClick(sheetChild<QPushButton>(view, "addButton"), Qt::LeftButton);
    }

    // Waits until the screen's start-up (a reload, then the scheduler's start) has ended.
    static bool started(const AppEnvironment &environment)
    {
        return waitUntil([&] { return environment.schedulerLoopTask() != nullptr; });
    }

    SorrelTesting::ScopedTimeZone zone{SorrelTesting::berlinTimeZone};
    std::atomic<Timestamp> clock{localTime(2027, 1, 31, 10, 0)};
    std::shared_ptr<SorrelPersistence::Database> database =
        std::make_shared<SorrelPersistence::Database>(home / "tasks.sqlite3");
    std::shared_ptr<SorrelPersistence::SQLiteScheduledTaskStore> store =
        std::make_shared<SorrelPersistence::SQLiteScheduledTaskStore>(database);
};

TEST_F(SchedulerViewTest, WithoutTasksShowsTheEmptyStateAndStillStartsTheScheduler)
{
    const auto state = makeScheduling();
    SchedulerView view(*state);
    ASSERT_TRUE(started(*state));
    const auto *empty = view.findChild<EmptyOrBusyBlock *>();
    EXPECT_EQ(view.findChild<QStackedWidget *>()->currentWidget(), empty);
    EXPECT_EQ(empty->symbol()->symbolName(), "calendar.badge.clock");
    EXPECT_EQ(empty->textLabel()->text(), "No scheduled tasks yet");
    EXPECT_TRUE(rows(view).isEmpty());
    EXPECT_EQ(view.windowTitle(), "Scheduler");
}

TEST_F(SchedulerViewTest, StartsTheSchedulerOnceOverTwoVisitsAndReloadsOnEach)
{
    const auto state = makeScheduling();
    ScheduledTask login = task("");
    login.kind = ScheduledTaskKind::cleanup;
    login.frequency = ScheduledTaskFrequency::onLogin;
    store->save(login);
    QSignalSpy loops(state.get(), &AppEnvironment::schedulerLoopTaskChanged);

    std::optional<Timestamp> firstRun;
    {
        SchedulerView first(*state);
        ASSERT_TRUE(started(*state));
        ASSERT_EQ(rows(first).size(), 1);
        firstRun = store->all().front().lastRunAt;
        ASSERT_EQ(firstRun, clock.load()) << "the login task ran when the screen was first shown";
        EXPECT_EQ(lines(*rows(first).front()).lastRun, "Last ran " + dateTimeText(*firstRun));
    }

    // Behind the state's back, so only a reload shows it.
    clock = clock.load() + 2h;
    store->save(task("system-junk", clock.load() + 1h));
    SchedulerView second(*state);
    ASSERT_TRUE(waitUntil([&] { return rows(second).size() == 2; }));
    EXPECT_TRUE(runToEnd([&](auto done) { state->reloadScheduledTasks(done); }));
    for (const ScheduledTask &stored : store->all()) {
        if (stored.id == login.id) {
            EXPECT_EQ(stored.lastRunAt, firstRun) << "the login task did not run again";
        }
    }
    EXPECT_EQ(loops.count(), 1) << "one loop";
}

TEST_F(SchedulerViewTest, AddsAMonthlyTaskOnTheLastDayOfJanuaryAndKeepsTheSheetsChoices)
{
    const auto state = makeScheduling();
    SchedulerView view(*state);
    ASSERT_TRUE(started(*state));
    EXPECT_EQ(view.addTaskSheet(), nullptr);

    addThroughSheet(view, "Report", "security", "Monthly");
    ASSERT_TRUE(waitUntil([&] { return rows(view).size() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return view.addTaskSheet() == nullptr; }))
        << "the sheet closes when the add has ended";

    const std::vector<ScheduledTask> tasks = store->all();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].kind, ScheduledTaskKind::report);
    EXPECT_EQ(tasks[0].categoryID, "security");
    EXPECT_EQ(tasks[0].frequency, ScheduledTaskFrequency::monthly);
    EXPECT_TRUE(tasks[0].isEnabled);
    EXPECT_EQ(tasks[0].nextRunAt, localTime(2027, 2, 28, 10, 0)) << "a month after 31 January";
    const RowLines expected{.kind = "Report",
                            .categoryID = "security",
                            .frequency = "monthly",
                            .lastRun = "-",
                            .nextRun = "Next: " + dateTimeText(localTime(2027, 2, 28, 10, 0)),
                            .enabled = true};
    EXPECT_EQ(lines(*rows(view).front()), expected);

    // Reopened: the last kind and frequency, an empty text.
    view.findChild<QPushButton *>("addTaskButton")->click();
    ASSERT_NE(view.addTaskSheet(), nullptr);
    EXPECT_TRUE(view.addTaskSheet()->isModal());
    EXPECT_EQ(view.addTaskSheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(view.addTaskSheet()->width(), 360);
    EXPECT_EQ(sheetChild<QComboBox>(view, "kindPicker")->currentText(), "Report");
    EXPECT_EQ(sheetChild<QComboBox>(view, "frequencyPicker")->currentText(), "Monthly");
    EXPECT_EQ(sheetChild<QLineEdit>(view, "categoryField")->text(), "");
    EXPECT_EQ(sheetChild<QLineEdit>(view, "categoryField")->placeholderText(),
              "Category ID (optional — e.g. system-junk)");
}

TEST_F(SchedulerViewTest, StoresTheCategoryWithoutTheSpacesAroundIt)
{
    const auto state = makeScheduling();
    SchedulerView view(*state);
    ASSERT_TRUE(started(*state));
    const struct
    {
        const char *typed;
        std::optional<std::string> stored;
        QString shown;
    } cases[] = {{"", std::nullopt, "-"},
                 {"  ", std::nullopt, "-"},
                 {" trash-bin ", "trash-bin", "trash-bin"}};
    for (const auto &row : cases) {
        const std::size_t before = store->all().size();
        addThroughSheet(view, "Cleanup", row.typed, "Manual");
        ASSERT_TRUE(waitUntil([&] { return view.addTaskSheet() == nullptr; })) << row.typed;
        const std::vector<ScheduledTask> tasks = store->all();
        ASSERT_EQ(tasks.size(), before + 1) << row.typed;
        EXPECT_EQ(tasks.back().categoryID, row.stored) << "[" << row.typed << "]";
        EXPECT_EQ(tasks.back().nextRunAt, std::nullopt);
        // Untimed tasks keep the store's order, so the newest row is the last.
        EXPECT_EQ(lines(*rows(view).back()).categoryID, row.shown) << "[" << row.typed << "]";
        EXPECT_EQ(lines(*rows(view).back()).nextRun, "-");
    }
}

// A task whose category named nothing it could run was added, and ran without doing anything.
TEST_F(SchedulerViewTest, AddRefusesACategoryTheKindCannotRunAndKeepsTheSheetOpen)
{
    const auto state = makeScheduling();
    SchedulerView view(*state);
    ASSERT_TRUE(started(*state));
    view.show();

    addThroughSheet(view, "Scan", "Downloads", "Weekly");
    QDialog *sheet = view.addTaskSheet();
    ASSERT_NE(sheet, nullptr) << "the sheet stays open";
    auto *refusal = sheetChild<QLabel>(view, "categoryRefusal");
    ASSERT_NE(refusal, nullptr);
    EXPECT_TRUE(refusal->isVisible());
    EXPECT_EQ(refusal->textFormat(), Qt::PlainText);
    EXPECT_EQ(refusal->text(),
              Scheduler::checkCategoryField(ScheduledTaskKind::scan, "Downloads").refusal);
    EXPECT_EQ(view.categoryRefusal(), refusal->text());
    EXPECT_GE(refusal->height(), refusal->heightForWidth(refusal->width())) << "shown whole";
    EXPECT_FALSE(view.isAddingTask());
    EXPECT_TRUE(runToEnd([&](auto done) { state->reloadScheduledTasks(done); }));
    EXPECT_TRUE(store->all().empty());
    EXPECT_EQ(sheetChild<QLineEdit>(view, "categoryField")->text(), "Downloads")
        << "the text stays to be mended";

    // Mending the text takes the message away; Return in the field adds the task.
    auto *field = sheetChild<QLineEdit>(view, "categoryField");
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_TRUE(refusal->isHidden());
    EXPECT_TRUE(view.categoryRefusal().isEmpty());
    field->selectAll();
    QTest::keyClicks(field, "downloads");
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view.addTaskSheet() == nullptr; }));
    const std::vector<ScheduledTask> tasks = store->all();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].categoryID, "downloads");
    EXPECT_EQ(tasks[0].frequency, ScheduledTaskFrequency::weekly);

    // A report task needs a kind; choosing another kind takes the message away.
    addThroughSheet(view, "Report", "", "Daily");
    ASSERT_NE(view.addTaskSheet(), nullptr);
    EXPECT_TRUE(view.categoryRefusal().startsWith("A report task needs a report kind."));
    auto *kind = sheetChild<QComboBox>(view, "kindPicker");
    kind->setCurrentIndex(kind->findText("Scan"));
    EXPECT_TRUE(view.categoryRefusal().isEmpty());
    EXPECT_TRUE(runToEnd([&](auto done) { state->reloadScheduledTasks(done); }));
    EXPECT_EQ(store->all().size(), 1u);
}

TEST_F(SchedulerViewTest, TheSheetsPickersLineUpAndAddIsItsDefaultButton)
{
    const auto state = makeScheduling();
    SchedulerView view(*state);
    view.show();
    view.openAddTaskSheet();
    QDialog *sheet = view.addTaskSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    ScreenTesting::expectLabelledPicker(*sheet, "kindPicker", "Kind");
    ScreenTesting::expectLabelledPicker(*sheet, "frequencyPicker", "Frequency");
    const auto placed = [sheet](const char *name) {
        const auto *widget = sheet->findChild<QWidget *>(name);
        return QRect(widget->mapTo(sheet, QPoint()), widget->size());
    };
    EXPECT_EQ(placed("kindPicker").left(), placed("frequencyPicker").left());
    EXPECT_EQ(placed("kindPicker").right(), placed("frequencyPicker").right());
    EXPECT_EQ(placed("kindPickerLabel").right(), placed("frequencyPickerLabel").right());
    // The field spans the form, so its placeholder shows whole.
    const auto *field = sheetChild<QLineEdit>(view, "categoryField");
    EXPECT_EQ(placed("categoryField").left(), placed("frequencyPickerLabel").left());
    EXPECT_EQ(placed("categoryField").right(), placed("frequencyPicker").right());
    EXPECT_GE(field->width(), field->fontMetrics().horizontalAdvance(field->placeholderText()));

    auto *add = sheetChild<QPushButton>(view, "addButton");
    auto *cancel = sheetChild<QPushButton>(view, "cancelButton");
    EXPECT_TRUE(add->isDefault());
    EXPECT_FALSE(cancel->isDefault());
    // Return on a picker adds the task (a Smart Scan, daily).
    sheetChild<QComboBox>(view, "kindPicker")->setFocus();
    QTest::keyClick(sheetChild<QComboBox>(view, "kindPicker"), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return view.addTaskSheet() == nullptr; }));
    ASSERT_EQ(store->all().size(), 1u);
    EXPECT_EQ(store->all()[0].categoryID, std::nullopt);
}

TEST_F(SchedulerViewTest, ADoubleClickOnAddMakesOneTask)
{
    const auto state = makeScheduling();
    SchedulerView view(*state);
    ASSERT_TRUE(started(*state));
    addThroughSheet(view, "Scan", "downloads", "Weekly", 2);
    EXPECT_TRUE(view.isAddingTask());
    EXPECT_FALSE(sheetChild<QPushButton>(view, "addButton")->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return view.addTaskSheet() == nullptr; }));
    EXPECT_FALSE(view.isAddingTask());
    // A second add, had it started, would be stored by now: the database runs in order.
    EXPECT_TRUE(runToEnd([&](auto done) { state->reloadScheduledTasks(done); }));
    EXPECT_EQ(store->all().size(), 1u);
    EXPECT_EQ(rows(view).size(), 1);
}

TEST_F(SchedulerViewTest, CancelAddsNothingAndKeepsTheTypedTextUntilTheScreenIsShownAnew)
{
    const auto state = makeScheduling();
    {
        SchedulerView view(*state);
        EXPECT_EQ(view.newTaskKind(), ScheduledTaskKind::scan);
        EXPECT_EQ(view.newTaskFrequency(), ScheduledTaskFrequency::daily);
        view.findChild<QPushButton *>("addTaskButton")->click();
        ASSERT_NE(view.addTaskSheet(), nullptr);
        EXPECT_EQ(sheetChild<QComboBox>(view, "kindPicker")->currentText(), "Scan");
        EXPECT_EQ(sheetChild<QComboBox>(view, "frequencyPicker")->currentText(), "Daily");
        QTest::keyClicks(sheetChild<QLineEdit>(view, "categoryField"), "trash-bin");
        auto *weekly = sheetChild<QComboBox>(view, "frequencyPicker");
        weekly->setCurrentIndex(weekly->findText("Weekly"));
        sheetChild<QPushButton>(view, "cancelButton")->click();
        EXPECT_EQ(view.addTaskSheet(), nullptr);

        view.findChild<QPushButton *>("addTaskButton")->click();
        ASSERT_NE(view.addTaskSheet(), nullptr);
        EXPECT_EQ(sheetChild<QLineEdit>(view, "categoryField")->text(), "trash-bin");
        EXPECT_EQ(sheetChild<QComboBox>(view, "frequencyPicker")->currentText(), "Weekly");
        QTest::keyClick(view.addTaskSheet(), Qt::Key_Escape);
        EXPECT_EQ(view.addTaskSheet(), nullptr) << "Escape closes it too";
        ASSERT_TRUE(started(*state));
        EXPECT_TRUE(store->all().empty());
    }
    SchedulerView fresh(*state);
    EXPECT_EQ(fresh.newTaskKind(), ScheduledTaskKind::scan);
    EXPECT_EQ(fresh.newTaskFrequency(), ScheduledTaskFrequency::daily);
    EXPECT_EQ(fresh.newTaskCategoryID(), "");
}

TEST_F(SchedulerViewTest, SwitchAndDeleteReachTheStoreAndAFailedSaveFlipsTheSwitchBack)
{
    const auto state = makeScheduling();
    ScheduledTask manual = task("trash-bin");
    manual.frequency = ScheduledTaskFrequency::manual;
    store->save(manual);
    ScheduledTask daily = task("system-junk", clock.load() + 24h);
    daily.frequency = ScheduledTaskFrequency::daily;
    store->save(daily);
    SchedulerView view(*state);
    view.resize(800, 500);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(started(*state));
    ASSERT_EQ(rows(view).size(), 2);
    const auto storedFlag = [this](const SorrelCore::Uuid &id) {
        for (const ScheduledTask &stored : store->all()) {
            if (stored.id == id)
                return stored.isEnabled;
        }
        ADD_FAILURE() << "no task " << id.toText();
        return false;
    };
    EXPECT_EQ(lines(*rows(view)[0]).categoryID, "system-junk") << "the timed task first";
    EXPECT_EQ(rows(view)[0]->findChild<QCheckBox *>()->accessibleName(), "Scan task enabled");

    clickSwitch(view, 1);
    ASSERT_TRUE(waitUntil([&] { return !storedFlag(manual.id); }));
    ASSERT_TRUE(waitUntil([&] { return !lines(*rows(view)[1]).enabled; }));

    database->execute("CREATE TRIGGER refuse BEFORE UPDATE ON scheduled_tasks "
                      "BEGIN SELECT RAISE(ABORT, 'refused'); END");
    clickSwitch(view, 0);
    EXPECT_FALSE(lines(*rows(view)[0]).enabled);
    ASSERT_TRUE(waitUntil([&] { return lines(*rows(view)[0]).enabled; }))
        << "the switch shows the stored flag again";
    EXPECT_TRUE(storedFlag(daily.id));
    database->execute("DROP TRIGGER refuse");

    rows(view)[0]->findChild<QPushButton *>("deleteButton")->click();
    ASSERT_TRUE(waitUntil([&] { return rows(view).size() == 1; }));
    ASSERT_EQ(store->all().size(), 1u);
    EXPECT_EQ(store->all().front().id, manual.id);
}

TEST_F(SchedulerViewTest, CheckNowRunsOnlyTheTasksThatAreDue)
{
    const auto state = makeScheduling();
    SchedulerView view(*state);
    ASSERT_TRUE(started(*state));
    addThroughSheet(view, "Cleanup", "", "Daily");
    ASSERT_TRUE(waitUntil([&] { return view.addTaskSheet() == nullptr; }));
    auto *checkNow = view.findChild<QPushButton *>("checkNowButton");
    EXPECT_EQ(checkNow->text(), "Check Now");

    checkNow->click();
    EXPECT_TRUE(runToEnd([&](auto done) { state->reloadScheduledTasks(done); }));
    EXPECT_EQ(store->all().front().lastRunAt, std::nullopt) << "a day ahead: not due yet";
    EXPECT_EQ(lines(*rows(view).front()).lastRun, "-");

    clock = clock.load() + 25h;
    checkNow->click();
    ASSERT_TRUE(waitUntil([&] { return lines(*rows(view).front()).lastRun != "-"; }));
    EXPECT_EQ(lines(*rows(view).front()).lastRun, "Last ran " + dateTimeText(clock.load()));
    EXPECT_TRUE(checkNow->isEnabled());
}
