/*
 * Checks the scan screen's bar and summary texts as plain functions, then drives the built screen
 * through a scan. In the screen tests a fake engine call waits at a gate; the environment holds
 * the progress, the running flag and the latest run, and the view follows it, swapping Scan and
 * the last-run line for Cancel and the bar while a scan runs. The outcome depends on how the call
 * ends: a thrown cancellation leaves the earlier run in place, while a returned run replaces it,
 * even one that was cancelled.
 */
#include "SorrelApp/screens/SmartScanView.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/Errors.h"
#include "core/Progress.h"
#include "core/ScanRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>

using namespace SorrelApp;
using SorrelCore::ScanItem;
using SorrelCore::ScanProgress;
using SorrelCore::ScanRun;
using SorrelCore::Uuid;

namespace {

// A Smart Scan's run of system junk items of these sizes, each at a path of its own (or at
// `paths`), completed or cancelled after the categories `finished`.
ScanRun runOf(std::vector<std::int64_t> sizes, std::vector<std::string> paths = {},
              std::optional<std::vector<std::string>> finished = std::nullopt)
{
    const std::vector<std::string> six{"system-junk",     "trash-bin",      "downloads",
                                       "large-old-files", "developer-junk", "privacy-traces"};
    // Whether finished is set decides the status, not what is in it. Left out, the run is
    // completed with all six categories; {{"system-junk"}} gives a run cancelled after one, and
    // {{}}, set but empty, one cancelled before the first.
    ScanRun run{.id = Uuid::generate(),
                .startedAt = SorrelCore::now(),
                .status = finished ? SorrelCore::ScanRunStatus::cancelled
                                   : SorrelCore::ScanRunStatus::completed,
                .categoryIDs = six,
                .completedCategoryIDs = finished ? finished : six};
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Items beyond the end of paths get numbered ones, such as item-0 and item-1. They must
        // differ, because the summary counts overlapping paths once: two items of 4096 at one path
        // would read as 1 items, 4 KB. The paths are just text; no file is made.
        const std::string path =
            i < paths.size() ? paths[i] : "/tmp/sorrel-smart-scan-test/item-" + std::to_string(i);
        run.items.push_back({.id = Uuid::generate(),
                             .path = path,
                             .displayName = "item",
                             .sizeBytes = sizes[i],
                             .categoryID = "system-junk"});
    }
    return run;
}

} // namespace

TEST(SmartScanTexts, BarValuesAndLastRunLine)
{
    // A fraction needs a total above zero: missing progress, a missing total and a total of zero
    // give none. Otherwise it is examined over total, 3000 / 6000 = 0.5, held to 1.0 when 7000 of
    // 6000 have been examined. The text shows the category's id as it stands, and the count with a
    // fixed plural.
    const struct
    {
        const char *name;
        std::optional<ScanProgress> progress;
        std::optional<double> fraction;
        QString status;
    } bars[] = {
        {"no progress yet", std::nullopt, std::nullopt, QStringLiteral("Scanning…")},
        {"no total", ScanProgress{.categoryID = "developer-junk", .itemsFound = 7}, std::nullopt,
         QStringLiteral("developer-junk — 7 items found")},
        {"total of zero", ScanProgress{.categoryID = "trash-bin", .itemsFound = 1, .totalUnits = 0},
         std::nullopt, QStringLiteral("trash-bin — 1 items found")},
        {"half way",
         ScanProgress{.categoryID = "downloads",
                      .itemsFound = 12345,
                      .totalUnits = 6000,
                      .unitsExamined = 3000},
         0.5, QStringLiteral("downloads — 12345 items found")},
        {"beyond the total",
         ScanProgress{.categoryID = "downloads", .totalUnits = 6000, .unitsExamined = 7000}, 1.0,
         QStringLiteral("downloads — 0 items found")},
    };
    for (const auto &b : bars) {
        EXPECT_EQ(SmartScan::barFraction(b.progress), b.fraction) << b.name;
        EXPECT_EQ(SmartScan::statusText(b.progress), b.status) << b.name;
    }

    // Sizes are in decimal units, so 8192 bytes read as 8 KB and 1,500,000 as 1.5 MB. In the
    // overlap case the second disk.iso and the folder inside Homebrew drop out: 2,000,000 +
    // 1,000,000 = 3 MB in 2 items, where a plain sum would give 5.5 MB in 4. A cancelled run
    // counts as a result once one category has finished; with none finished the line invites a
    // scan instead.
    const struct
    {
        const char *name;
        std::optional<ScanRun> run;
        QString line;
    } lines[] = {
        {"no run: no line", std::nullopt, QString()},
        {"an empty run", runOf({}), QStringLiteral("Last run: 0 items, Zero KB reclaimable")},
        {"one item keeps the plural", runOf({1'500'000}),
         QStringLiteral("Last run: 1 items, 1.5 MB reclaimable")},
        {"two items", runOf({4096, 4096}), QStringLiteral("Last run: 2 items, 8 KB reclaimable")},
        // The same file listed by two categories, and a cache inside a listed cache folder.
        {"overlapping items count once",
         runOf({2'000'000, 2'000'000, 1'000'000, 500'000},
               {"/h/Downloads/disk.iso", "/h/Downloads/disk.iso", "/h/Library/Caches/Homebrew",
                "/h/Library/Caches/Homebrew/downloads"}),
         QStringLiteral("Last run: 2 items, 3 MB reclaimable")},
        {"cancelled after some categories", runOf({4096}, {}, {{"system-junk"}}),
         QStringLiteral("Last run: 1 items, 4 KB reclaimable")},
        {"cancelled before any category finished", runOf({}, {}, {{}}),
         QStringLiteral("Run a scan to see results")},
    };
    for (const auto &l : lines)
        EXPECT_EQ(SmartScan::lastRunText(l.run), l.line) << l.name;
}

namespace {

class SmartScanViewTest : public StateTesting::StateTest
{
protected:
    struct Parts
    {
        ScanProgressBar *bar;
        QLabel *lastRun;
        QPushButton *run;
        QPushButton *cancel;
    };

    static Parts partsOf(const SmartScanView &view)
    {
        return {view.findChild<ScanProgressBar *>(),
                view.findChild<QLabel *>(QStringLiteral("lastRun")),
                view.findChild<QPushButton *>(QStringLiteral("runButton")),
                view.findChild<QPushButton *>(QStringLiteral("cancelButton"))};
    }
};

} // namespace

TEST_F(SmartScanViewTest, CancelReturnsToIdleWithTheEarlierLastRun)
{
    StateTesting::Gate gate;
    fakes.scan->onScan = [&](const std::optional<std::string> &,
                             const SorrelCore::ScanProgressCallback &progress,
                             std::stop_token stop) -> ScanRun {
        progress(ScanProgress{.categoryID = "developer-junk",
                              .itemsFound = 3,
                              .totalUnits = 6000,
                              .unitsExamined = 1500});
        // A false answer means that the stop request ended the wait. Throwing then produces no
        // run, so the earlier one stays; the one-item run below would replace it if the scan got
        // through.
        if (!gate.pass(stop))
            throw SorrelCore::ScanCancelledError();
        return runOf({1});
    };
    auto environment = makeEnvironment();
    environment->setLatestScanRun(runOf({1'500'000}));
    SmartScanView view(*environment);
    view.resize(800, 600);
    view.show();
    Parts parts = partsOf(view);
    ASSERT_TRUE(parts.bar && parts.lastRun && parts.run && parts.cancel);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("Smart Scan"));
    EXPECT_TRUE(parts.run->isVisible());
    EXPECT_FALSE(parts.cancel->isVisible());
    EXPECT_FALSE(parts.bar->isVisible());
    EXPECT_EQ(parts.lastRun->text(), QStringLiteral("Last run: 1 items, 1.5 MB reclaimable"));

    view.activateWindow();
    // Gives Scan the keyboard focus first, so that the test can see it move to Cancel and back.
    // Scan is hidden during the run, and a hidden widget cannot keep the focus.
    parts.run->setFocus(Qt::TabFocusReason);
    parts.run->click();
    ASSERT_TRUE(gate.waitForArrivals());
    // Reaching the gate is not enough: the progress report travels to the environment separately
    // and may still be on its way. Once there, it gives the bar 1500 / 6000 = 0.25.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return environment->scanProgress().has_value(); }));
    // The keyboard was left nowhere when Cancel took Scan's place.
    EXPECT_EQ(view.focusWidget(), parts.cancel);
    EXPECT_TRUE(parts.bar->isVisible());
    EXPECT_TRUE(parts.cancel->isVisible());
    EXPECT_FALSE(parts.run->isVisible());
    EXPECT_FALSE(parts.lastRun->isVisible());
    EXPECT_EQ(parts.bar->fractionComplete(), 0.25);
    EXPECT_EQ(parts.bar->statusLabel(), QStringLiteral("developer-junk — 3 items found"));
    EXPECT_EQ(parts.bar->startedAt(), environment->scanStartedAt());

    // The gate stays closed, so the scan can end through the stop request alone.
    parts.cancel->click();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isScanning(); }));
    EXPECT_EQ(view.focusWidget(), parts.run);
    EXPECT_TRUE(parts.run->isVisible());
    EXPECT_FALSE(parts.bar->isVisible());
    EXPECT_EQ(parts.lastRun->text(), QStringLiteral("Last run: 1 items, 1.5 MB reclaimable"));
}

// A scan cancelled at its start showed "Last run: 0 items, Zero KB reclaimable" for the six
// categories it never scanned.
TEST_F(SmartScanViewTest, CancelledBeforeAnyCategoryFinishedTheLineInvitesAScan)
{
    StateTesting::Gate gate;
    fakes.scan->onScan = [&](const std::optional<std::string> &, const auto &,
                             std::stop_token stop) -> ScanRun {
        // The answer is ignored because the run is returned either way, unlike in the test above,
        // where a stop throws.
        gate.pass(stop);
        return runOf({}, {}, {{}}); // as the engine returns a run stopped before its first
    };
    auto environment = makeEnvironment();
    environment->setLatestScanRun(runOf({1'500'000}));
    SmartScanView view(*environment);
    view.show();
    const Parts parts = partsOf(view);
    parts.run->click();
    ASSERT_TRUE(gate.waitForArrivals());
    parts.cancel->click();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isScanning(); }));
    // The cancelled run replaced the last one, and says it has nothing to show.
    EXPECT_EQ(environment->latestScanRun()->status, SorrelCore::ScanRunStatus::cancelled);
    EXPECT_TRUE(parts.lastRun->isVisible());
    EXPECT_EQ(parts.lastRun->text(), QStringLiteral("Run a scan to see results"));
    EXPECT_TRUE(parts.run->isVisible());
}

TEST_F(SmartScanViewTest, AScreenBuiltMidScanShowsItAndItsResult)
{
    StateTesting::Gate gate;
    fakes.scan->onScan = [&](const std::optional<std::string> &, const auto &,
                             std::stop_token stop) -> ScanRun {
        gate.pass(stop);
        return runOf({4096, 4096});
    };
    auto environment = makeEnvironment();
    {
        // This screen lives inside the braces alone. Waiting for the arrival before they close
        // makes sure the scan is under way when the screen is destroyed.
        SmartScanView first(*environment);
        first.show();
        partsOf(first).run->click();
        ASSERT_TRUE(gate.waitForArrivals());
    }
    // Leaving the screen stops nothing; a new one shows the running scan without progress yet.
    SmartScanView view(*environment);
    view.show();
    const Parts parts = partsOf(view);
    EXPECT_TRUE(parts.bar->isVisible());
    // The fake does not call its progress callback, so the bar has neither a fraction nor a
    // category to name.
    EXPECT_EQ(parts.bar->fractionComplete(), std::nullopt);
    EXPECT_EQ(parts.bar->statusLabel(), QStringLiteral("Scanning…"));

    gate.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isScanning(); }));
    ASSERT_TRUE(environment->latestScanRun().has_value());
    EXPECT_TRUE(parts.lastRun->isVisible());
    EXPECT_EQ(parts.lastRun->text(), QStringLiteral("Last run: 2 items, 8 KB reclaimable"));
    EXPECT_TRUE(parts.run->isVisible());
}
