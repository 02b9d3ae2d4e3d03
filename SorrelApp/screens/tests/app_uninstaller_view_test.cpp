/*
 * Exercises the uninstaller screen at three depths: the functions that turn applications into
 * texts and rows, the widget over fake engines, and the widget over a real inventory and
 * quarantine in a temporary home. The widget tests follow one path: an application list in the
 * environment becomes rows, a click on a row opens a confirmation, and accepting it sends an item
 * to the quarantine engine, whose result either removes the row or raises an alert. Fake handlers
 * are installed before the view is built, because a view over an empty list starts loading by
 * itself. Engine results reach the widgets through the event loop, so those checks wait instead of
 * reading at once.
 */
#include "SorrelApp/screens/AppUninstallerView.h"
#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/ScreenText.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "apps/DefaultAppInventoryEngine.h"
#include "core/Errors.h"
#include "core/InstalledApp.h"
#include "core/QuarantineItem.h"
#include "core/QuarantineResult.h"
#include "platform/PropertyList.h"
#include "testing/EventWaits.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

using namespace SorrelApp;
namespace fs = std::filesystem;
namespace SR = SorrelDesignSystem;
using SorrelCore::InstalledApp;
using SorrelCore::OperationProgress;
using SorrelCore::QuarantineResult;
using SorrelCore::ScanItem;

namespace {

// Decimal, matching the size text: 5 * gigabyte is shown as "5 GB". The 64-bit type matters, since
// 5'000'000'000 does not fit in 32 bits.
constexpr std::int64_t gigabyte = 1'000'000'000;

// Derives the bundle id, display name and path from one name: "Twin" gives com.example.Twin and
// /Applications/Twin.app. Two calls with the same name and different folders therefore make two
// copies that share a bundle id. The remaining fields keep their defaults, so each test sets just
// those it is about.
InstalledApp app(const char *name, std::optional<std::int64_t> size,
                 const char *folder = "/Applications")
{
    InstalledApp result;
    result.bundleID = std::string("com.example.") + name;
    result.displayName = name;
    result.appPath = fs::path(folder) / (std::string(name) + ".app");
    result.sizeBytes = size;
    return result;
}

// Keeps the order of the rows, so comparing the result with a list of names checks the sorting as
// well as the content.
std::vector<QString> titles(const std::vector<ActionRow> &rows)
{
    std::vector<QString> result;
    for (const ActionRow &row : rows)
        result.push_back(row.title);
    return result;
}

} // namespace

// The sort has to be descending and stable. In "none ties zero" the sizes are none, 0, none, 1: D
// moves to the front and A, B, C stay as stored. Ranking a missing size below zero would give D,
// B, A, C instead.
TEST(AppUninstallerTexts, LargestFirstWithTiesInStoredOrder)
{
    // A missing size counts as 0 bytes and ties with an application of exactly 0 bytes.
    const struct
    {
        const char *name;
        std::vector<InstalledApp> apps;
        std::vector<QString> order;
    } cases[] = {
        {"sizes and none",
         {app("Five", 5 * gigabyte), app("NoneA", std::nullopt), app("One", gigabyte),
          app("NoneB", std::nullopt)},
         {"Five", "One", "NoneA", "NoneB"}},
        {"none ties zero",
         {app("A", std::nullopt), app("B", 0), app("C", std::nullopt), app("D", 1)},
         {"D", "A", "B", "C"}},
        {"equal sizes", {app("X", 7), app("Y", 9), app("Z", 7)}, {"Y", "X", "Z"}},
        {"nothing", {}, {}},
    };
    for (const auto &c : cases) {
        const std::vector<ActionRow> rows = AppUninstaller::rows(c.apps);
        EXPECT_EQ(titles(rows), c.order) << c.name;
    }
    // An application without a size shows the zero-bytes text.
    EXPECT_EQ(AppUninstaller::sizeText(app("None", std::nullopt)), QStringLiteral("Zero KB"));
    EXPECT_EQ(AppUninstaller::sizeText(app("Big", 5 * gigabyte)), QStringLiteral("5 GB"));
}

// Covers the texts around a row: the count line is empty for zero and otherwise puts the plain
// number, without digit grouping, before a fixed word. The badge and detail cases are then checked
// both on the single functions and on the finished row.
TEST(AppUninstallerTexts, CountBadgesAndDetails)
{
    const struct
    {
        std::int64_t count;
        const char *line;
    } counts[] = {{0, ""}, {1, "1 apps"}, {2, "2 apps"}, {1234, "1234 apps"}};
    for (const auto &c : counts)
        EXPECT_EQ(AppUninstaller::countLine(c.count), QString::fromUtf8(c.line)) << c.count;

    const struct
    {
        // Each flag has three states, and absent means unknown rather than false. A signed flag of
        // false decides first, so {false, true} still gives UNSIGNED; after that a notarized flag
        // of false gives NOT NOTARIZED, even with an unknown signature. Unknown values alone raise
        // no badge.
        std::optional<bool> isSigned, isNotarized;
        const char *text; // empty: no badge
        // Compared by address below, so the badge must point at the shared design colour itself
        // and not at a copy with equal values.
        const SR::DynamicColor *tint;
    } badges[] = {
        {false, false, "UNSIGNED", &SR::SRColor::danger},
        {false, std::nullopt, "UNSIGNED", &SR::SRColor::danger},
        {false, true, "UNSIGNED", &SR::SRColor::danger},
        {std::nullopt, false, "NOT NOTARIZED", &SR::SRColor::warning},
        {true, false, "NOT NOTARIZED", &SR::SRColor::warning},
        {std::nullopt, std::nullopt, "", nullptr},
        {true, true, "", nullptr},
        {true, std::nullopt, "", nullptr},
    };
    for (const auto &b : badges) {
        InstalledApp subject = app("Subject", 1);
        subject.isSigned = b.isSigned;
        subject.isNotarized = b.isNotarized;
        const auto badge = AppUninstaller::badge(subject);
        // Several cases share the text UNSIGNED, so the failure message adds both flags, as 1, 0
        // or absent, to tell them apart.
        const std::string name = std::string(b.text) + " signed " +
                                 (b.isSigned ? std::to_string(*b.isSigned) : "absent") +
                                 " notarized " +
                                 (b.isNotarized ? std::to_string(*b.isNotarized) : "absent");
        if (*b.text == '\0') {
            EXPECT_FALSE(badge.has_value()) << name;
            EXPECT_TRUE(AppUninstaller::rows({subject}).front().badge.isEmpty()) << name;
            // The checks further down dereference the badge, which has no value in these cases.
            continue;
        }
        // ASSERT rather than EXPECT: the next lines read through the optional, so the test has to
        // stop here if it is empty.
        ASSERT_TRUE(badge.has_value()) << name;
        EXPECT_EQ(badge->text, QString::fromUtf8(b.text)) << name;
        EXPECT_EQ(badge->tint, b.tint) << name;
        const ActionRow row = AppUninstaller::rows({subject}).front();
        EXPECT_EQ(row.badge, QString::fromUtf8(b.text)) << name;
        EXPECT_EQ(row.badgeTint, b.tint) << name;
    }

    // A fixed moment keeps the test independent of the clock. The expected text is built with
    // dateText, so it follows that function's format instead of repeating a written-out date.
    const SorrelCore::Timestamp opened{std::chrono::seconds(1'780'000'000)};
    const QString openedText = QStringLiteral("opened ") + dateText(opened);
    InstalledApp full = app("Full", 1);
    full.version = "2.1";
    full.developerName = "Developer ID Application: Example Ltd";
    full.lastOpenedAt = opened;
    InstalledApp onlyOpened = app("OnlyOpened", 1);
    onlyOpened.lastOpenedAt = opened;
    InstalledApp onlyVersion = app("OnlyVersion", 1);
    onlyVersion.version = "10";
    // Parts come in the order version, developer, last opened. An absent one is left out without
    // leaving an empty entry, and the version gains a "v" in front.
    const struct
    {
        const char *name;
        InstalledApp subject;
        QStringList parts;
    } details[] = {
        {"everything", full, {"v2.1", "Developer ID Application: Example Ltd", openedText}},
        {"nothing", app("Bare", 1), {}},
        {"only opened", onlyOpened, {openedText}},
        {"only version", onlyVersion, {"v10"}},
    };
    for (const auto &d : details)
        EXPECT_EQ(AppUninstaller::detailParts(d.subject), d.parts) << d.name;

    // The row shows the bundle id in the path line and one red "Uninstall" button.
    const ActionRow row = AppUninstaller::rows({full}).front();
    EXPECT_EQ(row.path, QStringLiteral("com.example.Full"));
    // Checking the start and the end leaves the separator between the parts open, apart from the
    // space after the version.
    EXPECT_TRUE(row.detail.startsWith(QStringLiteral("v2.1 ")));
    EXPECT_TRUE(row.detail.endsWith(openedText));
    EXPECT_EQ(row.trailing, QStringLiteral("1 byte"));
    // Must hold before actions[0] is read below.
    ASSERT_EQ(row.actions.size(), 1U);
    EXPECT_EQ(row.actions[0].text, QStringLiteral("Uninstall"));
    EXPECT_EQ(row.actions[0].tint, &SR::SRColor::danger);
    EXPECT_TRUE(row.actions[0].enabled);
}

// Pins the wording of the dialog, the choice of the failure reason and the uniqueness of row keys.
// Without an application the title keeps its frame and the name is just empty.
TEST(AppUninstallerTexts, ConfirmationFailureAndRowKeys)
{
    EXPECT_EQ(AppUninstaller::confirmationTitle(std::nullopt), QStringLiteral("Uninstall ?"));
    EXPECT_EQ(AppUninstaller::confirmationTitle(app("Foo", 1)), QStringLiteral("Uninstall Foo?"));
    EXPECT_EQ(AppUninstaller::confirmationMessage(),
              QStringLiteral("Moves the app to Quarantine — it's not permanently deleted, and can "
                             "be restored from the Quarantine screen. Leftover support files "
                             "aren't removed here; use App Leftovers separately."));

    // A result with no failed entries counts as success and yields no reason. With several
    // failures the first one is reported, here "protectedPath" before "sourceMissing".
    QuarantineResult moved;
    moved.quarantined.push_back({});
    EXPECT_EQ(AppUninstaller::failureReason(moved), std::nullopt);
    QuarantineResult refused;
    refused.failed.push_back({ScanItem{}, "protectedPath"});
    refused.failed.push_back({ScanItem{}, "sourceMissing"});
    EXPECT_EQ(AppUninstaller::failureReason(refused), QStringLiteral("protectedPath"));

    // Two copies of one application are two rows; a path that is not UTF-8 keeps its own key.
    const InstalledApp system = app("Twin", 1, "/Applications");
    // Same bundle id, name and size as the copy above; the path alone differs, so a key made from
    // the bundle id would merge the two rows.
    const InstalledApp user = app("Twin", 1, "/home/me/Applications");
    InstalledApp latin1 = app("Twin", 1);
    // A lone byte E9 or E8 before a dot is not valid UTF-8. A lossy conversion would turn both
    // into the same replacement character and give the two paths one key.
    latin1.appPath = fs::path("/Applications/Caf\xe9.app");
    InstalledApp latin1Other = app("Twin", 1);
    latin1Other.appPath = fs::path("/Applications/Caf\xe8.app");
    const std::vector<QString> keys{AppUninstaller::rowKey(system), AppUninstaller::rowKey(user),
                                    AppUninstaller::rowKey(latin1),
                                    AppUninstaller::rowKey(latin1Other)};
    // The set drops duplicates, so the sizes agree only if all the keys differ.
    EXPECT_EQ(std::set<QString>(keys.begin(), keys.end()).size(), keys.size());
}

namespace {

// Adds widget lookup and click helpers to the state fixture, which supplies the fakes, the
// temporary home and the environment used by the tests below.
class AppUninstallerViewTest : public StateTesting::StateTest
{
protected:
    // Borrowed pointers to children of the view, valid only as long as that view lives. A lookup
    // that finds nothing leaves its pointer null.
    struct Parts
    {
        QPushButton *scan;
        QLabel *count;
        EmptyOrBusyBlock *empty;
        ActionListView *list;
    };

    static Parts partsOf(const AppUninstallerView &view)
    {
        // The values are matched to the members of Parts by position, so both lists must keep the
        // same order. The empty block is found by type alone, the others by object name.
        return {view.findChild<QPushButton *>(QStringLiteral("scanButton")),
                view.findChild<QLabel *>(QStringLiteral("countLine")),
                view.findChild<EmptyOrBusyBlock *>(),
                view.findChild<ActionListView *>(QStringLiteral("appList"))};
    }

    // Presses "Uninstall" on the row of `subject` with the mouse and returns the confirmation.
    static QMessageBox *pressUninstall(AppUninstallerView &view, const ActionListView &list,
                                       const InstalledApp &subject)
    {
        // The row is found by its key and not by title, which is what lets a test pick one of two
        // copies with the same name.
        const int row = list.actionModel()->rowOf(AppUninstaller::rowKey(subject));
        const QPoint centre = list.actionCentre(row, QString::fromLatin1("uninstall"));
        // A null point, (0, 0), is taken as "no such button on screen". The list needs a layout to
        // have positions, so tests resize and show the view before pressing.
        if (centre.isNull())
            return nullptr;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre);
        // Looked up right after the click, without waiting. The confirmation must therefore exist
        // as soon as the click is handled, and it must not block, or mouseClick would not return
        // until it was closed.
        return view.findChild<QMessageBox *>(QStringLiteral("uninstallConfirmation"));
    }

    static QMessageBox *waitForAlert(const AppUninstallerView &view)
    {
        // Unlike the confirmation, this box appears only once the quarantine attempt has come back
        // with a failure, hence the wait.
        return ScreenTesting::waitForMessageBox(view, QStringLiteral("uninstallFailureAlert"));
    }
};

} // namespace

// Follows the number of engine calls through three visits: 1 after the first load, still 1 on
// returning to a filled list, 2 after the button, and 3 on returning to an emptied list.
TEST_F(AppUninstallerViewTest, LoadsOnlyWhenNothingIsListedAndShowsProgressThenTheList)
{
    StateTesting::Gate gate;
    // Atomic because the handler blocks in the gate while the test thread goes on, so the two run
    // on different threads.
    std::atomic<int> calls = 0;
    fakes.inventory->onList = [&](const auto &progress, std::stop_token stop) {
        ++calls;
        // The callback may be empty, so it is tested before the call. One of four units is what
        // the progress bar later shows as 0.25.
        if (progress)
            progress(OperationProgress{.unitsCompleted = 1, .totalUnits = 4});
        // Holds the load after its progress is out, which keeps the busy state in place until the
        // test has looked at it.
        gate.pass(stop);
        return std::vector<InstalledApp>{app("Small", 10), app("Large", gigabyte)};
    };
    auto environment = makeEnvironment();
    {
        AppUninstallerView view(*environment);
        view.resize(900, 600);
        view.show();
        Parts parts = partsOf(view);
        // Stops the test before a missing child is dereferenced.
        ASSERT_TRUE(parts.scan && parts.count && parts.empty && parts.list);
        EXPECT_EQ(view.windowTitle(), QStringLiteral("Uninstaller"));

        ASSERT_TRUE(gate.waitForArrivals());
        // The engine having arrived at the gate does not mean the widget has heard of it, so the
        // busy state is waited for before the button is read.
        SORREL_WAIT_UNTIL(parts.empty->isBusy(), SorrelTesting::eventWaitMs);
        EXPECT_EQ(parts.scan->text(), QStringLiteral("Scanning…"));
        EXPECT_FALSE(parts.scan->isEnabled());
        EXPECT_TRUE(parts.count->isHidden());
        SORREL_WAIT_EQ(parts.empty->progressBar()->fractionComplete(), std::optional<double>(0.25),
                       SorrelTesting::eventWaitMs);
        EXPECT_EQ(parts.empty->progressBar()->statusLabel(), QStringLiteral("Scanning…"));

        gate.open();
        ASSERT_TRUE(
            StateTesting::waitUntil([&] { return !environment->isLoadingInstalledApps(); }));
        EXPECT_TRUE(parts.list->isVisible());
        // The engine returned Small before Large; the model holds them by size.
        EXPECT_EQ(titles(parts.list->actionModel()->rows()),
                  (std::vector<QString>{"Large", "Small"}));
        EXPECT_EQ(parts.count->text(), QStringLiteral("2 apps"));
        EXPECT_EQ(parts.scan->text(), QStringLiteral("Rescan"));
        EXPECT_TRUE(parts.scan->isEnabled());
    }
    // Also shows that showing the view and finishing the load did not start a second one.
    EXPECT_EQ(calls, 1);

    // Coming back while applications are listed starts no load; the button still rescans.
    {
        AppUninstallerView view(*environment);
        // Gives a load that was wrongly queued the chance to run; without this the count below
        // could still be 1 merely because nothing had been processed yet.
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        partsOf(view).scan->click();
        ASSERT_TRUE(StateTesting::waitUntil([&] { return calls == 2; }));
        // The load must end before the view goes out of scope, since destroying the view stops a
        // load that is still running.
        ASSERT_TRUE(
            StateTesting::waitUntil([&] { return !environment->isLoadingInstalledApps(); }));
    }

    // Coming back while nothing is listed starts one.
    environment->appInventory().setResult({});
    {
        AppUninstallerView view(*environment);
        ASSERT_TRUE(StateTesting::waitUntil([&] { return calls == 3; }));
        ASSERT_TRUE(
            StateTesting::waitUntil([&] { return !environment->isLoadingInstalledApps(); }));
    }
}

// The gate is not opened in this test, so the load can end only through the stop request that
// destroying the view sets off. If that request failed to come, the wait for loading to finish
// would not succeed.
TEST_F(AppUninstallerViewTest, LeavingDuringTheFirstLoadStopsIt)
{
    StateTesting::Gate gate;
    fakes.inventory->onList = [&](const auto &, std::stop_token stop) {
        // pass returns false when the stop token ended the wait. Throwing the cancellation error
        // then ends the load without a result, so "Late" must not turn up in the list.
        if (!gate.pass(stop))
            throw SorrelCore::CancellationError();
        return std::vector<InstalledApp>{app("Late", 1)};
    };
    auto environment = makeEnvironment();
    // Held by pointer so that the test chooses the moment of destruction: after the load has
    // reached the gate and while it is still held there.
    auto view = std::make_unique<AppUninstallerView>(*environment);
    ASSERT_TRUE(gate.waitForArrivals());
    view.reset();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isLoadingInstalledApps(); }));
    EXPECT_TRUE(environment->installedApps().empty());
}

// Walks one view through cancel, two refusals, a move and a last move. The two copies share a
// bundle id, so removing by id instead of by path would take both rows away.
TEST_F(AppUninstallerViewTest, RefusalsAlertAndKeepTheRowAndOnlyTheMovedCopyGoes)
{
    // One entry per engine call. After cancel, two refusals and one move it holds 3 entries, which
    // proves that cancelling sent nothing.
    std::vector<std::vector<ScanItem>> sent;
    // Used up from the front, one per attempt; once it is empty the handler reports success, so
    // the third and fourth attempts move their copy.
    std::vector<std::string> refusals{"protectedPath", "sourceMissing"};
    fakes.quarantine->onQuarantine = [&](const std::vector<ScanItem> &items) {
        sent.push_back(items);
        QuarantineResult result;
        if (!refusals.empty()) {
            result.failed.push_back({items.front(), refusals.front()});
            refusals.erase(refusals.begin());
        } else {
            result.quarantined.push_back({.id = SorrelCore::Uuid::generate(),
                                          .originalPath = items.front().path,
                                          .sizeBytes = items.front().sizeBytes});
        }
        return result;
    };
    const InstalledApp systemCopy = app("Twin", 3 * gigabyte, "/Applications");
    const InstalledApp userCopy = app("Twin", gigabyte, "/home/me/Applications");
    auto environment = makeEnvironment();
    // A filled list means the view starts no load of its own, so these two copies stay as given.
    // The smaller one is stored first, though rows are shown by size.
    environment->appInventory().setResult({userCopy, systemCopy});
    AppUninstallerView view(*environment);
    view.resize(900, 600);
    view.show();
    Parts parts = partsOf(view);
    ASSERT_TRUE(parts.list);
    ASSERT_EQ(parts.list->actionModel()->rowCount(), 2);

    // "Cancel" leaves everything as it was and starts nothing.
    QMessageBox *confirmation = pressUninstall(view, *parts.list, systemCopy);
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Uninstall Twin?"));
    EXPECT_EQ(confirmation->informativeText(), AppUninstaller::confirmationMessage());
    EXPECT_EQ(view.pendingUninstall(), systemCopy);
    // Becomes null when the box is destroyed. Waiting for that keeps later lookups by object name
    // from finding the old, closing box.
    QPointer<QMessageBox> closing(confirmation);
    buttonWithText(*confirmation, QStringLiteral("Cancel"))->click();
    SORREL_WAIT_UNTIL(closing.isNull(), SorrelTesting::eventWaitMs);
    EXPECT_EQ(view.pendingUninstall(), std::nullopt);
    // Lets a quarantine call started by mistake get through before the empty record of calls is
    // checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(environment->installedApps().size(), 2U);

    // Two refusals in turn: each shows its own reason; the row stays.
    for (const char *reason : {"protectedPath", "sourceMissing"}) {
        confirmation = pressUninstall(view, *parts.list, systemCopy);
        ASSERT_NE(confirmation, nullptr) << reason;
        buttonWithText(*confirmation, QStringLiteral("Uninstall"))->click();
        // The pending application is cleared by the click itself, before the outcome is known.
        EXPECT_EQ(view.pendingUninstall(), std::nullopt) << reason;
        QMessageBox *alert = waitForAlert(view);
        ASSERT_NE(alert, nullptr) << reason;
        EXPECT_EQ(alert->text(), QStringLiteral("Uninstall failed")) << reason;
        EXPECT_EQ(alert->informativeText(), QString::fromLatin1(reason));
        EXPECT_EQ(view.lastFailureReason(), QString::fromLatin1(reason));
        EXPECT_EQ(parts.list->actionModel()->rowCount(), 2) << reason;
        // The alert has to be gone before the next round; otherwise waitForAlert could return the
        // earlier one with the wrong reason. Closing it also clears the stored failure reason.
        closing = alert;
        buttonWithText(*alert, QStringLiteral("OK"))->click();
        SORREL_WAIT_UNTIL(closing.isNull(), SorrelTesting::eventWaitMs);
        EXPECT_EQ(view.lastFailureReason(), std::nullopt) << reason;
    }

    // The third attempt moves the copy in /Applications; the copy elsewhere stays listed.
    confirmation = pressUninstall(view, *parts.list, systemCopy);
    ASSERT_NE(confirmation, nullptr);
    buttonWithText(*confirmation, QStringLiteral("Uninstall"))->click();
    // The removal is waited for on the environment's list; the model and the count line are
    // expected to match it by then.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return environment->installedApps().size() == 1U; }));
    EXPECT_EQ(environment->installedApps().front(), userCopy);
    EXPECT_EQ(parts.list->actionModel()->rows().size(), 1U);
    EXPECT_EQ(parts.count->text(), QStringLiteral("1 apps"));
    EXPECT_EQ(view.findChild<QMessageBox *>(QStringLiteral("uninstallFailureAlert")), nullptr);
    ASSERT_EQ(sent.size(), 3U);
    ASSERT_EQ(sent.back().size(), 1U);
    // The application is handed over as one scan item: path, name and size come from the copy that
    // was pressed, while category, risk level and reason are set by the uninstaller.
    const ScanItem &moved = sent.back().front();
    EXPECT_EQ(moved.path, systemCopy.appPath);
    EXPECT_EQ(moved.displayName, "Twin");
    EXPECT_EQ(moved.sizeBytes, 3 * gigabyte);
    EXPECT_EQ(moved.categoryID, "uninstaller");
    EXPECT_EQ(moved.riskLevel, SorrelCore::CleanupRiskLevel::advanced);
    EXPECT_EQ(moved.reason, "Uninstalled via App Uninstaller");

    // Uninstalling the last one brings back the empty state.
    confirmation = pressUninstall(view, *parts.list, userCopy);
    ASSERT_NE(confirmation, nullptr);
    buttonWithText(*confirmation, QStringLiteral("Uninstall"))->click();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return environment->installedApps().empty(); }));
    // isVisible is true only if the parents are shown too, so this relies on the show() above.
    SORREL_WAIT_UNTIL(parts.empty->isVisible(), SorrelTesting::eventWaitMs);
    EXPECT_EQ(parts.empty->textLabel()->text(), QStringLiteral("Not scanned yet"));
    EXPECT_EQ(parts.empty->symbol()->symbolName(), QStringLiteral("trash.slash"));
    // With nothing listed the button goes back from "Rescan" to "Scan", as before a first load.
    EXPECT_EQ(parts.scan->text(), QStringLiteral("Scan"));
    EXPECT_TRUE(parts.count->isHidden());
}

// The real inventory and quarantine over a temporary home: a bundle in ~/Applications is
// listed, uninstalled through the screen and lies in the quarantine with its record.
TEST_F(AppUninstallerViewTest, AFixtureApplicationIsUninstalledIntoTheQuarantine)
{
    const fs::path applications = home.home() / "Applications";
    const fs::path bundle = applications / "Foo.app";
    // Creates Contents on the way, which must exist before Info.plist is written into it.
    fs::create_directories(bundle / "Contents" / "MacOS");
    ASSERT_TRUE(SorrelPlatform::writePropertyList({{"CFBundleIdentifier", "com.example.foo"},
                                                   {"CFBundleName", "Foo"},
                                                   {"CFBundleShortVersionString", "1.2"}},
                                                  bundle / "Contents" / "Info.plist", false));
    // Known content, compared byte for byte after the move to show that the executable arrived
    // unchanged.
    const std::string executable(5000, 'f');
    SorrelTesting::writeFile(bundle / "Contents" / "MacOS" / "Foo", executable, 0755);

    AppEnvironment::Dependencies deps = withFileSystemQuarantine();
    // Replaces the inventory after the quarantine has been set up, and limits it to the temporary
    // folder, so applications installed on the machine are neither listed nor moved.
    deps.appInventoryEngine = std::make_shared<SorrelApps::DefaultAppInventoryEngine>(
        std::vector<fs::path>{applications}, /*inspectSigning=*/false);
    auto environment = makeEnvironment(std::move(deps));

    // The list is empty at this point, so building the view starts the scan that finds Foo.
    AppUninstallerView view(*environment);
    view.resize(900, 600);
    view.show();
    Parts parts = partsOf(view);
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->installedApps().empty(); }));
    ASSERT_EQ(environment->installedApps().size(), 1U);
    // A copy, because the entry leaves the environment's list once the uninstall succeeds.
    const InstalledApp foo = environment->installedApps().front();
    EXPECT_EQ(foo.appPath, bundle);
    const ActionRow row = parts.list->actionModel()->rows().front();
    EXPECT_EQ(row.title, QStringLiteral("Foo"));
    EXPECT_EQ(row.path, QStringLiteral("com.example.foo"));
    EXPECT_EQ(row.detail, QStringLiteral("v1.2"));

    // Filling the environment's list and showing the widget are separate steps; the click needs
    // the list on screen to find the button.
    SORREL_WAIT_UNTIL(parts.list->isVisible(), SorrelTesting::eventWaitMs);
    QMessageBox *confirmation = pressUninstall(view, *parts.list, foo);
    ASSERT_NE(confirmation, nullptr);
    EXPECT_EQ(confirmation->text(), QStringLiteral("Uninstall Foo?"));
    buttonWithText(*confirmation, QStringLiteral("Uninstall"))->click();
    // Waits for both conditions, so the checks on disk below do not run while a quarantine
    // operation is still under way.
    ASSERT_TRUE(StateTesting::waitUntil(
        [&] { return environment->installedApps().empty() && !environment->isQuarantining(); }));
    EXPECT_EQ(view.findChild<QMessageBox *>(QStringLiteral("uninstallFailureAlert")), nullptr);
    EXPECT_FALSE(fs::exists(bundle));
    SORREL_WAIT_UNTIL(parts.empty->isVisible(), SorrelTesting::eventWaitMs);

    // The record, read back from the database, names the bundle and where it now lies.
    ASSERT_TRUE(
        StateTesting::waitUntil([&] { return environment->quarantineItems().size() == 1; }));
    // The item list is filled separately from the application list, hence the extra wait above
    // before front() is read.
    const SorrelCore::QuarantineItem record = environment->quarantineItems().front();
    EXPECT_EQ(record.originalPath, bundle);
    EXPECT_EQ(record.categoryID, "uninstaller");
    // The bundle is kept as a directory with its inner layout, so the executable and Info.plist
    // are found at the same relative paths.
    EXPECT_TRUE(fs::is_directory(record.quarantinedPath));
    EXPECT_EQ(SorrelTesting::readFile(record.quarantinedPath / "Contents" / "MacOS" / "Foo"),
              executable);
    EXPECT_TRUE(fs::is_regular_file(record.quarantinedPath / "Contents" / "Info.plist"));
}
