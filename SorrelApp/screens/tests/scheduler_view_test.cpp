#include "SorrelApp/screens/SchedulerView.h"

#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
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

    const struct
    {
        QString text;
        std::optional<std::string> categoryID;
    } categories[] = {{"", std::nullopt},
                      {"  ", "  "},
                      {" system-junk ", " system-junk "},
                      {"../../etc/x", "../../etc/x"},
                      {"Ünï", "\xC3\x9Cn\xC3\xAF"}};
    for (const auto &row : categories)
        EXPECT_EQ(Scheduler::categoryIDFromText(row.text), row.categoryID)
            << row.text.toStdString();

    EXPECT_TRUE(Scheduler::addButtonEnabled(false));
    EXPECT_FALSE(Scheduler::addButtonEnabled(true));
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

TEST_F(SchedulerViewTest, StoresTheCategoryTextAsTyped)
{
    const auto state = makeScheduling();
    SchedulerView view(*state);
    ASSERT_TRUE(started(*state));
    const struct
    {
        const char *typed;
        std::optional<std::string> stored;
        QString shown;
    } cases[] = {{"", std::nullopt, "-"}, {"  ", "  ", "  "}};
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
