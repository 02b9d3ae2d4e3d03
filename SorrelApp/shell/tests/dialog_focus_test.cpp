// Where the keyboard goes when a dialog closes, for every dialog a screen opens (confirmations,
// alerts, the scheduler's sheet, the folder picker): back to the control that opened it (in a
// list, the row acted on, or the row that took its place), and after a quarantine to the list
// where the ticked rows were. Each screen stands in the window's content beside the sidebar, with
// the application's keyboard handling, over a state object on fakes and real stores.

#include "SorrelApp/screens/PhotoGroupList.h"
#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/LinkFailure.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/SelectableList.h"
#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/KeyboardConventions.h"
#include "SorrelApp/shell/ScreenFactory.h"
#include "SorrelApp/shell/SettingsView.h"
#include "SorrelApp/shell/SidebarView.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/StartupItemEngineError.h"
#include "platform/Paths.h"
#include "testing/TempFolder.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace SorrelApp;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;
namespace fs = std::filesystem;

namespace {

class DialogFocusTest;

// Which row of a list holds the keyboard once the dialog has closed, by what the list showed
// when the keyboard reached it.
enum class Row {
    none, // not a list
    same, // the row acted on
    next, // the row after it (after the ticked ones), which took its place
};

struct DialogCase
{
    const char *name; // a test name: letters and digits
    SidebarItem screen;
    // Sets up the fakes and the home before the state object is built; returns its
    // dependencies.
    std::function<AppEnvironment::Dependencies(DialogFocusTest &)> setUp;
    // Runs on the state object before the screen is shown, until what it started has ended.
    std::function<void(DialogFocusTest &, AppEnvironment &)> seed;
    // Puts the keyboard on the control that opens the dialog, once the screen shows it, and
    // returns the control; may go through an earlier dialog (a failure alert opens after one).
    std::function<QWidget *(DialogFocusTest &, QWidget &screen)> reach;
    std::vector<Qt::Key> keys; // pressed there to open the dialog
    const char *dialog;        // its object name; empty: the only dialog open
    const char *answer;        // the text of the button that closes it
    // Whether what the answer started has ended.
    std::function<bool(AppEnvironment &)> settled;
    // The widget that has the keyboard afterwards.
    std::function<QWidget *(QWidget &screen)> focus;
    Row row;
};

void PrintTo(const DialogCase &c, std::ostream *out)
{
    *out << c.name;
}

std::string caseName(const testing::TestParamInfo<DialogCase> &info)
{
    return info.param.name;
}

QWidget *named(QWidget &screen, const char *name)
{
    return screen.findChild<QWidget *>(QString::fromLatin1(name));
}

std::function<QWidget *(QWidget &)> widgetNamed(const char *name)
{
    return [name](QWidget &screen) { return named(screen, name); };
}

ScanItem junk(const fs::path &folder, const char *name)
{
    return {.id = Uuid::generate(),
            .path = folder / name,
            .displayName = name,
            .sizeBytes = 4096,
            .categoryID = "system-junk",
            .riskLevel = SorrelCore::CleanupRiskLevel::safe,
            .reason = "Cache file"};
}

SorrelCore::ScanRun runOf(std::vector<ScanItem> items)
{
    return {.id = Uuid::generate(),
            .startedAt = SorrelCore::now(),
            .finishedAt = SorrelCore::now(),
            .status = SorrelCore::ScanRunStatus::completed,
            .categoryIDs = {"system-junk"},
            .items = std::move(items)};
}

// A quarantine step that refuses every item.
SorrelCore::QuarantineResult refuseEverything(const std::vector<ScanItem> &items)
{
    SorrelCore::QuarantineResult result;
    for (const ScanItem &item : items)
        result.failed.push_back({item, "protectedPath"});
    return result;
}

SorrelCore::InstalledApp app(const char *name, std::int64_t size)
{
    return {.bundleID = std::string("com.example.") + name,
            .displayName = name,
            .appPath = fs::path("/Applications") / (std::string(name) + ".app"),
            .sizeBytes = size};
}

SorrelCore::OrganisationMove move(const fs::path &downloads, const char *name)
{
    return {.id = Uuid::generate(),
            .sourcePath = downloads / name,
            .destinationPath = downloads / "Images" / name,
            .reason = "Image"};
}

class DialogFocusTest : public StateTesting::StateTest,
                        public testing::WithParamInterface<DialogCase>
{
public:
    using StateTesting::StateTest::dependencies;
    using StateTesting::StateTest::fakes;
    using StateTesting::StateTest::home;
    using StateTesting::StateTest::withFileSystemQuarantine;

    void SetUp() override { qApp->installEventFilter(&m_conventions); }

    void TearDown() override
    {
        m_content.reset();
        environment.reset();
        qApp->removeEventFilter(&m_conventions);
    }

    // Shows the window's content with `item`'s screen selected, as a click in the sidebar
    // would.
    QWidget *show(SidebarItem item)
    {
        m_content = std::make_unique<ContentView>(
            [this](SidebarItem shown) { return makeScreen(shown, *environment, platform); });
        m_content->resize(1100, 700);
        m_content->show();
        m_content->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_content.get()));
        QListWidget *sidebar = m_content->sidebar()->list();
        const QString wanted = QString::fromUtf8(toText(item).data());
        for (int row = 0; row < sidebar->count(); ++row) {
            if (sidebar->item(row)->data(SidebarView::itemRole).toString() == wanted)
                sidebar->setCurrentRow(row);
        }
        EXPECT_EQ(m_content->selection(), item);
        return m_content->screen();
    }

    // Presses `key` where the keyboard's focus is, as a user's keyboard would.
    static void press(Qt::Key key)
    {
        QWidget *target = QApplication::focusWidget();
        ASSERT_NE(target, nullptr) << "the focus is nowhere";
        QTest::keyClick(target, key);
    }

    // The dialog `name` (any, for an empty name) over the window once it is open and active;
    // null if it never is.
    QDialog *openDialog(const char *name) const
    {
        QDialog *found = nullptr;
        StateTesting::waitUntil([&] {
            for (QDialog *dialog : m_content->findChildren<QDialog *>()) {
                if ((*name == '\0' || dialog->objectName() == QLatin1String(name)) &&
                    dialog->isVisible() && QApplication::activeWindow() == dialog)
                    found = dialog;
            }
            return found != nullptr;
        });
        return found;
    }

    // Presses the button `text` of the open dialog `name` and waits until it has closed.
    void answer(const char *name, const char *text)
    {
        QPointer<QDialog> dialog = openDialog(name);
        ASSERT_TRUE(dialog) << "no dialog " << name;
        QAbstractButton *button = nullptr;
        for (QAbstractButton *candidate : dialog->findChildren<QAbstractButton *>()) {
            if (candidate->text().remove(QLatin1Char('&')) == QLatin1String(text))
                button = candidate;
        }
        ASSERT_NE(button, nullptr) << name << " has no button " << text;
        button->click();
        ASSERT_TRUE(
            StateTesting::waitUntil([&] { return dialog.isNull() || !dialog->isVisible(); }));
    }

    // Puts the keyboard on the second row of the list `name` (its second that can be current),
    // as arrow keys would, and notes that row and the one after it.
    QWidget *onSecondRow(QWidget &screen, const char *name)
    {
        auto *list = screen.findChild<InsetListView *>(QString::fromLatin1(name));
        EXPECT_NE(list, nullptr) << name;
        if (list == nullptr)
            return nullptr;
        EXPECT_TRUE(StateTesting::waitUntil([&] { return list->isVisible(); })) << name;
        list->setFocus(Qt::TabFocusReason);
        m_rowKeys.clear();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QString key = list->model()->index(row, 0).data(rowKeyRole).toString();
            if (!key.isEmpty())
                m_rowKeys.push_back(key);
        }
        EXPECT_GE(m_rowKeys.size(), 3u) << name;
        list->setCurrentKey(m_rowKeys.at(1));
        return list;
    }

    // The key of the row the keyboard should be on for `row`.
    QString expectedKey(Row row) const
    {
        switch (row) {
        case Row::same:
            return m_rowKeys.at(1);
        case Row::next:
            return m_rowKeys.at(2);
        case Row::none:
            break;
        }
        return {};
    }

    fs::path downloads() const { return home.home() / "Downloads"; }

    std::unique_ptr<AppEnvironment> environment;
    FakePlatformServices platform;

private:
    KeyboardConventions m_conventions;
    std::unique_ptr<ContentView> m_content;
    std::vector<QString> m_rowKeys;
};

AppEnvironment::Dependencies withFakes(DialogFocusTest &test)
{
    return test.dependencies();
}

// Puts the keyboard on the control `name` once the screen shows it.
QWidget *focusOn(QWidget &screen, const char *name)
{
    QWidget *control = nullptr;
    EXPECT_TRUE(StateTesting::waitUntil([&] {
        control = named(screen, name);
        return control != nullptr && control->isVisible() && control->isEnabled();
    })) << name;
    if (control != nullptr)
        control->setFocus(Qt::TabFocusReason);
    return control;
}

std::function<QWidget *(DialogFocusTest &, QWidget &)> reachNamed(const char *name)
{
    return [name](DialogFocusTest &, QWidget &screen) { return focusOn(screen, name); };
}

std::function<QWidget *(DialogFocusTest &, QWidget &)> reachSecondRow(const char *list)
{
    return
        [list](DialogFocusTest &test, QWidget &screen) { return test.onSecondRow(screen, list); };
}

// A seed that starts an operation of the state object with `start` and waits for its end.
template <typename Start>
std::function<void(DialogFocusTest &, AppEnvironment &)> runToEnd(Start start)
{
    return [start](DialogFocusTest &test, AppEnvironment &environment) {
        bool done = false;
        start(test, environment, [&done] { done = true; });
        ASSERT_TRUE(StateTesting::waitUntil([&] { return done; }));
    };
}

// Four safe cache files found by a scan of system junk, all ticked when shown.
void seedCategory(DialogFocusTest &test, AppEnvironment &environment)
{
    const fs::path caches = test.home.home() / "Library" / "Caches";
    environment.setCategoryRuns(
        {{"system-junk", runOf({junk(caches, "a.cache"), junk(caches, "b.cache"),
                                junk(caches, "c.cache"), junk(caches, "d.cache")})}});
}

std::size_t junkLeft(AppEnvironment &environment)
{
    return environment.categoryRuns().at("system-junk").items.size();
}

// The first two rows ticked, the keyboard on the second as after its tick, then on
// "Quarantine Selected".
QWidget *tickFirstTwo(DialogFocusTest &test, QWidget &screen)
{
    auto *list = static_cast<CheckableListView *>(test.onSecondRow(screen, "itemList"));
    if (list == nullptr)
        return nullptr;
    CheckableListModel &model = *list->checkableModel();
    for (int row = 2; row < model.rowCount(); ++row)
        model.setData(model.index(row), Qt::Unchecked, Qt::CheckStateRole);
    return focusOn(screen, "quarantineButton");
}

// Three files quarantined through the real engine.
AppEnvironment::Dependencies realQuarantine(DialogFocusTest &test)
{
    return test.withFileSystemQuarantine();
}

void seedQuarantine(DialogFocusTest &test, AppEnvironment &environment)
{
    std::vector<ScanItem> items;
    for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
        SorrelTesting::writeFile(test.downloads() / name, name);
        items.push_back(junk(test.downloads(), name));
    }
    bool done = false;
    environment.quarantineScanItems(std::move(items), [&](auto) { done = true; });
    ASSERT_TRUE(StateTesting::waitUntil([&] { return done; }));
    ASSERT_EQ(environment.quarantineItems().size(), 3u);
}

AppEnvironment::Dependencies threeApps(DialogFocusTest &test)
{
    test.fakes.inventory->onList = [](const auto &, std::stop_token) {
        return std::vector{app("Large", 3'000'000), app("Middle", 2'000'000),
                           app("Small", 1'000'000)};
    };
    return test.dependencies();
}

AppEnvironment::Dependencies threeCandidates(DialogFocusTest &test)
{
    test.fakes.archive->onCandidates = [&test](const auto &, int, const auto &, std::stop_token) {
        std::vector<SorrelCore::ArchiveCandidate> found;
        for (const char *name : {"old-one", "old-two", "old-three"})
            found.push_back({.id = Uuid::generate(),
                             .path = test.home.home() / "Documents" / name,
                             .displayName = name,
                             .sizeBytes = 1000,
                             .lastModifiedAt = SorrelCore::now()});
        return found;
    };
    test.fakes.archive->onArchive = [](const SorrelCore::ArchiveCandidate &candidate) {
        const fs::path zip = candidate.path.string() + ".zip";
        SorrelTesting::writeFile(zip, "zip");
        return SorrelCore::ArchiveEntry{.id = Uuid::generate(),
                                        .originalPath = candidate.path,
                                        .archivePath = zip,
                                        .sizeBytes = candidate.sizeBytes,
                                        .archivedAt = SorrelCore::now()};
    };
    return test.dependencies();
}

const auto seedCandidates =
    runToEnd([](DialogFocusTest &, AppEnvironment &environment, std::function<void()> done) {
        environment.findArchiveCandidates(90, std::move(done));
    });

// A plan of two moves; organising moves them (or fails the second, with `failing`), undoing
// moves them back.
std::function<AppEnvironment::Dependencies(DialogFocusTest &)> twoMoves(bool failing = false)
{
    return [failing](DialogFocusTest &test) {
        test.fakes.organiser->onPlan = [&test](const fs::path &folder, auto, const auto &,
                                               std::stop_token) {
            return SorrelCore::OrganisationPlan{
                .location = folder,
                .moves = {move(test.downloads(), "a.png"), move(test.downloads(), "b.png")}};
        };
        test.fakes.organiser->onApply = [failing](const SorrelCore::OrganisationPlan &plan) {
            SorrelCore::OrganisationResult result{.moved = plan.moves, .failed = {}};
            if (failing) {
                result.failed.push_back({result.moved.back(), "a file of that name is there"});
                result.moved.pop_back();
            }
            return result;
        };
        test.fakes.organiser->onUndo = [](const SorrelCore::OrganisationResult &done) {
            return SorrelCore::OrganisationResult{.moved = done.moved, .failed = {}};
        };
        return test.dependencies();
    };
}

const auto seedPlan =
    runToEnd([](DialogFocusTest &test, AppEnvironment &environment, std::function<void()> done) {
        environment.planOrganisation(test.downloads(), SorrelCore::OrganisationRuleKind::byFileType,
                                     std::move(done));
    });

// Organises through the screen: Return on "Organise", then "Organise" in the confirmation.
QWidget *organised(DialogFocusTest &test, QWidget &screen)
{
    focusOn(screen, "organiseButton");
    DialogFocusTest::press(Qt::Key_Return);
    test.answer("organiseConfirmation", "Organise");
    StateTesting::waitUntil([&] { return test.environment->isOrganising(); });
    StateTesting::waitUntil([&] { return !test.environment->isOrganising(); });
    return QApplication::focusWidget();
}

// Reaches the control with `reach`, presses Return there and answers the confirmation
// `dialog` with `action`: the alert that follows opens by itself.
std::function<QWidget *(DialogFocusTest &, QWidget &)>
throughConfirmation(std::function<QWidget *(DialogFocusTest &, QWidget &)> reach,
                    const char *dialog, const char *action)
{
    return [reach = std::move(reach), dialog, action](DialogFocusTest &test, QWidget &screen) {
        QWidget *opener = reach(test, screen);
        DialogFocusTest::press(Qt::Key_Return);
        test.answer(dialog, action);
        return opener;
    };
}

// Organises through the screen, then puts the keyboard on "Undo Last".
QWidget *undoAfterOrganising(DialogFocusTest &test, QWidget &screen)
{
    organised(test, screen);
    return focusOn(screen, "undoButton");
}

} // namespace

const DialogCase dialogCases[] = {
    // A screen listing items to tick.
    {"QuarantineConfirmationCancelled",
     SidebarItem::systemJunk,
     withFakes,
     seedCategory,
     reachNamed("quarantineButton"),
     {Qt::Key_Return},
     "quarantineConfirmation",
     "Cancel",
     {},
     widgetNamed("quarantineButton"),
     Row::none},
    {"TickedItemsQuarantined",
     SidebarItem::systemJunk,
     withFakes,
     seedCategory,
     tickFirstTwo,
     {Qt::Key_Return},
     "quarantineConfirmation",
     "Quarantine",
     [](AppEnvironment &environment) { return junkLeft(environment) == 2; },
     widgetNamed("itemList"),
     Row::next},
    {"QuarantineFailureAlert",
     SidebarItem::systemJunk,
     [](DialogFocusTest &test) {
         test.fakes.quarantine->onQuarantine = refuseEverything;
         return test.dependencies();
     },
     seedCategory,
     throughConfirmation(tickFirstTwo, "quarantineConfirmation", "Quarantine"),
     {},
     "quarantineFailureAlert",
     "OK",
     {},
     widgetNamed("itemList"),
     Row::same},

    // The photo groups, a list of their own: the ticked copies go, the keeper stays.
    {"PhotosQuarantined",
     SidebarItem::duplicatePhotos,
     [](DialogFocusTest &test) {
         test.fakes.photos->onFind = [&test](const auto &, const auto &, std::stop_token) {
             std::vector<SorrelCore::PhotoSimilarityGroup> groups;
             for (const char *name : {"beach", "dunes"}) {
                 std::vector<ScanItem> copies;
                 for (const char *suffix : {".jpg", "-1.jpg", "-2.jpg"})
                     copies.push_back(
                         junk(test.home.home() / "Pictures", (std::string(name) + suffix).c_str()));
                 const Uuid keeper = copies.front().id;
                 groups.emplace_back(Uuid::generate(), std::move(copies),
                                     SorrelCore::PhotoMatchType::similar, keeper);
             }
             return groups;
         };
         return test.dependencies();
     },
     runToEnd([](DialogFocusTest &, AppEnvironment &environment, std::function<void()> done) {
         environment.findDuplicatePhotos(std::move(done));
     }),
     // The second group's copies unticked: it stays listed after the first group's go.
     [](DialogFocusTest &, QWidget &screen) {
         auto *photos = screen.findChild<PhotoGroupList *>(QStringLiteral("groupList"));
         if (photos == nullptr)
             return static_cast<QWidget *>(nullptr);
         for (const int tile : {1, 2})
             photos->photoModel()->setTileChecked(1, tile, false);
         return focusOn(screen, "quarantineButton");
     },
     {Qt::Key_Return},
     "quarantineConfirmation",
     "Quarantine",
     [](AppEnvironment &environment) {
         return !environment.isQuarantining() && environment.photoGroups().size() == 1;
     },
     widgetNamed("groupList"),
     Row::none},

    // Quarantine: the rows' Delete and Restore.
    {"DeleteConfirmationCancelled",
     SidebarItem::quarantine,
     realQuarantine,
     seedQuarantine,
     reachSecondRow("quarantineList"),
     {Qt::Key_Delete},
     "deleteConfirmation",
     "Cancel",
     {},
     widgetNamed("quarantineList"),
     Row::same},
    {"DeletedPermanently",
     SidebarItem::quarantine,
     realQuarantine,
     seedQuarantine,
     reachSecondRow("quarantineList"),
     {Qt::Key_Delete},
     "deleteConfirmation",
     "Delete Permanently",
     [](AppEnvironment &environment) { return environment.quarantineItems().size() == 2; },
     widgetNamed("quarantineList"),
     Row::next},
    {"RestoreFailureAlert",
     SidebarItem::quarantine,
     realQuarantine,
     [](DialogFocusTest &test, AppEnvironment &environment) {
         seedQuarantine(test, environment);
         // Every original place is taken again: no restore can put its item back.
         for (const char *name : {"one.txt", "two.txt", "three.txt"})
             SorrelTesting::writeFile(test.downloads() / name, "new");
     },
     reachSecondRow("quarantineList"),
     {Qt::Key_Return},
     "failureAlert",
     "OK",
     {},
     widgetNamed("quarantineList"),
     Row::same},

    // Uninstaller.
    {"UninstallCancelled",
     SidebarItem::uninstaller,
     threeApps,
     {},
     reachSecondRow("appList"),
     {Qt::Key_Return},
     "uninstallConfirmation",
     "Cancel",
     {},
     widgetNamed("appList"),
     Row::same},
    {"Uninstalled",
     SidebarItem::uninstaller,
     threeApps,
     {},
     reachSecondRow("appList"),
     {Qt::Key_Return},
     "uninstallConfirmation",
     "Uninstall",
     [](AppEnvironment &environment) { return environment.installedApps().size() == 2; },
     widgetNamed("appList"),
     Row::next},
    {"UninstallFailureAlert",
     SidebarItem::uninstaller,
     [](DialogFocusTest &test) {
         test.fakes.quarantine->onQuarantine = refuseEverything;
         return threeApps(test);
     },
     {},
     throughConfirmation(reachSecondRow("appList"), "uninstallConfirmation", "Uninstall"),
     {},
     "uninstallFailureAlert",
     "OK",
     {},
     widgetNamed("appList"),
     Row::same},

    // Smart Archive.
    {"ArchiveCancelled",
     SidebarItem::smartArchive,
     threeCandidates,
     seedCandidates,
     reachSecondRow("archiveList"),
     {Qt::Key_Return},
     "archiveConfirmation",
     "Cancel",
     {},
     widgetNamed("archiveList"),
     Row::same},
    {"Archived",
     SidebarItem::smartArchive,
     threeCandidates,
     seedCandidates,
     reachSecondRow("archiveList"),
     {Qt::Key_Return},
     "archiveConfirmation",
     "Archive",
     [](AppEnvironment &environment) { return environment.archiveCandidates().size() == 2; },
     widgetNamed("archiveList"),
     Row::next},

    {"RevealFailureAlert",
     SidebarItem::smartArchive,
     [](DialogFocusTest &test) {
         test.fakes.archive->onEntries = [&test] {
             std::vector<SorrelCore::ArchiveEntry> entries;
             for (const char *name : {"old-one", "old-two", "old-three"})
                 entries.push_back({.id = Uuid::generate(),
                                    .originalPath = test.home.home() / "Documents" / name,
                                    .archivePath = test.home.home() / "Archive" / name,
                                    .sizeBytes = 1000,
                                    .archivedAt = SorrelCore::now()});
             return entries;
         };
         test.platform.revealSucceeds = false;
         return test.dependencies();
     },
     {},
     reachSecondRow("archiveList"),
     {Qt::Key_Return},
     linkFailureAlertName,
     "OK",
     {},
     widgetNamed("archiveList"),
     Row::same},

    // File Organiser.
    {"OrganiseCancelled",
     SidebarItem::fileOrganiser,
     twoMoves(),
     seedPlan,
     reachNamed("organiseButton"),
     {Qt::Key_Return},
     "organiseConfirmation",
     "Cancel",
     {},
     widgetNamed("organiseButton"),
     Row::none},
    {"Organised",
     SidebarItem::fileOrganiser,
     twoMoves(),
     seedPlan,
     reachNamed("organiseButton"),
     {Qt::Key_Return},
     "organiseConfirmation",
     "Organise",
     [](AppEnvironment &environment) {
         return !environment.isOrganising() && !environment.organisationPlan();
     },
     widgetNamed("planButton"),
     Row::none},
    {"UndoCancelled",
     SidebarItem::fileOrganiser,
     twoMoves(),
     seedPlan,
     undoAfterOrganising,
     {Qt::Key_Return},
     "undoConfirmation",
     "Cancel",
     {},
     widgetNamed("undoButton"),
     Row::none},
    {"Undone",
     SidebarItem::fileOrganiser,
     twoMoves(),
     seedPlan,
     undoAfterOrganising,
     {Qt::Key_Return},
     "undoConfirmation",
     "Undo",
     [](AppEnvironment &environment) { return !environment.isOrganising(); },
     widgetNamed("undoButton"),
     Row::none},
    {"OrganiseFailureAlert",
     SidebarItem::fileOrganiser,
     twoMoves(true),
     seedPlan,
     organised,
     {},
     "organiseFailureAlert",
     "OK",
     {},
     widgetNamed("planButton"),
     Row::none},

    // Startup Items: a switch that fails.
    {"SwitchFailureAlert",
     SidebarItem::startupItems,
     [](DialogFocusTest &test) {
         test.fakes.startupItems->onList = [](const auto &) {
             SorrelCore::StartupItem agent;
             agent.label = "com.example.agent";
             agent.path = "/tmp/agents/com.example.agent.plist";
             agent.isUserManageable = true;
             return std::vector{agent};
         };
         test.fakes.startupItems->onSetEnabled = [](const auto &, bool) {
             throw SorrelCore::StartupItemEngineError::launchctlFailed("exited with code 5");
         };
         return test.dependencies();
     },
     {},
     reachNamed("enabledSwitch"),
     {Qt::Key_Space},
     "",
     "OK",
     {},
     widgetNamed("enabledSwitch"),
     Row::none},

    // Permissions: an export that writes nothing, chosen from the Export button's menu.
    {"ExportFailureAlert",
     SidebarItem::permissions,
     [](DialogFocusTest &test) {
         test.fakes.permissionAuditor->onAudit = [](const auto &, const auto &) {
             SorrelCore::AppPermissionProfile profile;
             profile.bundleID = "com.example.editor";
             profile.displayName = "Editor";
             return SorrelCore::PermissionAuditReport{.profiles = {profile},
                                                      .generatedAt = SorrelCore::now()};
         };
         // A file where the reports' folder belongs: no report can be written.
         SorrelTesting::writeFile(SorrelPlatform::sorrelSupportDirectory() / "Reports", "");
         return test.dependencies();
     },
     runToEnd([](DialogFocusTest &, AppEnvironment &environment, std::function<void()> done) {
         environment.runPermissionAudit(std::move(done));
     }),
     [](DialogFocusTest &, QWidget &screen) {
         auto *exportButton = static_cast<QPushButton *>(focusOn(screen, "exportButton"));
         if (exportButton != nullptr)
             exportButton->menu()->actions().first()->trigger();
         return static_cast<QWidget *>(exportButton);
     },
     {},
     "",
     "OK",
     {},
     widgetNamed("exportButton"),
     Row::none},

    {"SettingsFailureAlert",
     SidebarItem::permissions,
     [](DialogFocusTest &test) {
         test.platform.settingsStartSucceeds = false;
         return test.dependencies();
     },
     {},
     reachNamed("settingsButton"),
     {Qt::Key_Return},
     linkFailureAlertName,
     "OK",
     {},
     widgetNamed("settingsButton"),
     Row::none},

    // Reports: a report that cannot be made without a scan.
    {"ReportFailureAlert",
     SidebarItem::reports,
     withFakes,
     {},
     reachNamed("generateButton"),
     {Qt::Key_Return},
     "",
     "OK",
     {},
     widgetNamed("generateButton"),
     Row::none},

    // Scheduler: the sheet that adds a task.
    {"AddTaskCancelled",
     SidebarItem::scheduler,
     withFakes,
     {},
     reachNamed("addTaskButton"),
     {Qt::Key_Return},
     "addTaskSheet",
     "Cancel",
     {},
     widgetNamed("addTaskButton"),
     Row::none},
    {"TaskAdded",
     SidebarItem::scheduler,
     withFakes,
     {},
     reachNamed("addTaskButton"),
     {Qt::Key_Return},
     "addTaskSheet",
     "Add",
     [](AppEnvironment &environment) { return environment.scheduledTasks().size() == 1; },
     widgetNamed("addTaskButton"),
     Row::none},

    // Settings: the folder picker.
    {"FolderPickerCancelled",
     SidebarItem::settings,
     withFakes,
     {},
     [](DialogFocusTest &, QWidget &screen) -> QWidget * {
         QWidget *add = static_cast<SettingsView &>(screen).addButton();
         add->setFocus(Qt::TabFocusReason);
         return add;
     },
     {Qt::Key_Return},
     "",
     "Cancel",
     {},
     [](QWidget &screen) -> QWidget * { return static_cast<SettingsView &>(screen).addButton(); },
     Row::none},
};

TEST_P(DialogFocusTest, TheKeyboardGoesBackToWhereTheUserWas)
{
    const DialogCase &c = GetParam();
    environment = makeEnvironment(c.setUp(*this));
    if (c.seed)
        c.seed(*this, *environment);
    ASSERT_FALSE(HasFatalFailure());
    QWidget *screen = show(c.screen);
    ASSERT_NE(screen, nullptr);
    QWidget *opener = c.reach(*this, *screen);
    ASSERT_NE(opener, nullptr);
    ASSERT_FALSE(HasFatalFailure());
    for (const Qt::Key key : c.keys)
        press(key);
    answer(c.dialog, c.answer);
    ASSERT_FALSE(HasFatalFailure());
    if (c.settled) {
        ASSERT_TRUE(StateTesting::waitUntil([&] { return c.settled(*environment); }));
    }

    // Where the keyboard is, said by class and object name.
    const auto focusName = [] {
        const QWidget *focus = QApplication::focusWidget();
        return focus == nullptr ? std::string("nowhere")
                                : std::string(focus->metaObject()->className()) + " " +
                                      focus->objectName().toStdString();
    };
    EXPECT_TRUE(StateTesting::waitUntil([&] {
        QWidget *expected = c.focus(*screen);
        return expected != nullptr && QApplication::focusWidget() == expected;
    })) << "the focus is on "
        << focusName();
    if (c.row != Row::none) {
        auto *list = qobject_cast<InsetListView *>(QApplication::focusWidget());
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->currentKey(), expectedKey(c.row));
    }
}

INSTANTIATE_TEST_SUITE_P(ScreensDialogs, DialogFocusTest, testing::ValuesIn(dialogCases), caseName);
