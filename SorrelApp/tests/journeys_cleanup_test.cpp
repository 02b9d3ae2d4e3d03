// The cleanup journeys through the whole application: a scan, the quarantine and a restore;
// duplicate files; excluded folders.

#include "SorrelApp/screens/CategoryResultView.h"
#include "SorrelApp/screens/DuplicateFilesView.h"
#include "SorrelApp/screens/DuplicatePhotosView.h"
#include "SorrelApp/screens/PhotoGroupList.h"
#include "SorrelApp/screens/QuarantineView.h"
#include "SorrelApp/screens/SmartScanView.h"
#include "SorrelApp/screens/kit/SelectionFooter.h"
#include "SorrelApp/shell/SettingsView.h"
#include "support/Journey.h"
#include "testing/EventWaits.h"

#include <algorithm>
#include <set>

#include <QFileDialog>
#include <QLabel>
#include <QPushButton>

using namespace SorrelApp;
using Journeys::FileSnapshot;
using Journeys::snapshot;
using Journeys::stepTimeoutMs;
namespace fs = std::filesystem;

namespace {

// The steps shared by the journeys below. The helpers that use ASSERT_* return void, as GoogleTest
// requires, so a test reads the outcome from the environment or looks the widget up again.
class CleanupJourney : public Journeys::JourneyTest
{
protected:
    // A set makes the checks independent of scan order and folds items with equal paths into one.
    // It is a copy, so it stays valid when a later scan replaces the run.
    std::set<fs::path> scannedPaths(const SorrelCore::ScanRun &run) const
    {
        std::set<fs::path> paths;
        for (const auto &item : run.items)
            paths.insert(item.path);
        return paths;
    }

    // Runs a Smart Scan from its screen and waits until its summary line shows.
    void runSmartScan()
    {
        auto *screen = open<SmartScanView>(SidebarItem::smartScan);
        ASSERT_NE(screen, nullptr);
        click("runButton");
        // Both halves are needed: before the scan has started isScanning() is false as well, and
        // only a stored run shows that it really took place.
        SORREL_WAIT_UNTIL(!environment->isScanning() && environment->latestScanRun().has_value(),
                          stepTimeoutMs);
        auto *lastRun = find<QLabel>("lastRun");
        ASSERT_NE(lastRun, nullptr);
        // The run can be stored before the screen has caught up, so visibility is waited for and
        // not checked at once.
        SORREL_WAIT_UNTIL(lastRun->isVisible(), stepTimeoutMs);
        // Only the fixed start of the text is compared; whatever follows it is left open.
        EXPECT_TRUE(lastRun->text().startsWith(QStringLiteral("Last run: ")))
            << lastRun->text().toStdString();
    }

    // Scans one category from its screen and waits for its list.
    void scanCategory(SidebarItem item, const std::string &categoryID)
    {
        ASSERT_NE(open<CategoryResultView>(item), nullptr);
        click("scanButton");
        // Waits for this category's own entry, so a run of another category cannot end the wait.
        SORREL_WAIT_UNTIL(!environment->isScanning() &&
                              environment->categoryRuns().contains(categoryID),
                          stepTimeoutMs);
        auto *list = find<CheckableListView>("itemList");
        ASSERT_NE(list, nullptr);
        // Finding the list does not mean it is on display; a click or a row lookup needs it shown.
        SORREL_WAIT_UNTIL(list->isVisible(), stepTimeoutMs);
    }
};

// Smart Scan, then the system junk screen: the preselected items go to the quarantine, the
// quarantine lists them, and one restored is back whole; the audit log holds both events.
TEST_F(CleanupJourney, ScanQuarantineThenRestoreOne)
{
    runSmartScan();
    const std::set<fs::path> found = scannedPaths(*environment->latestScanRun());
    // The single large file is wrapped in a vector so that it can stand in the same list as the
    // groups. The check runs one way: each planted file must be found, but further items in the
    // scan do no harm.
    for (const auto &group : {layout.systemJunk, layout.trash, layout.developerCaches,
                              layout.browserTraces, std::vector{layout.largeOldFile}})
        for (const fs::path &planted : group)
            EXPECT_TRUE(found.contains(planted)) << planted << " is missing from the Smart Scan";

    scanCategory(SidebarItem::systemJunk, "system-junk");
    auto *list = find<CheckableListView>("itemList");
    // Every system junk item is safe, so every one is ticked on arrival.
    const auto &rows = list->checkableModel()->rows();
    // Stricter than the Smart Scan check: an extra row fails too, which the later counts rely on.
    ASSERT_EQ(rows.size(), layout.systemJunk.size());
    EXPECT_EQ(static_cast<std::size_t>(list->checkableModel()->checked().size()), rows.size());

    const fs::path restored = home() / "Library/Caches/font-cache.db";
    ::chmod(restored.c_str(), 0640);
    // Taken after the mode is set to 0640 and before the quarantine, so it describes the file
    // exactly as it leaves its place.
    const FileSnapshot before = snapshot(restored);

    click("quarantineButton");
    answer("quarantineConfirmation", QStringLiteral("Quarantine"));
    // The idle flag alone would already hold before the work begins; the item count shows that all
    // of it is done.
    SORREL_WAIT_UNTIL(!environment->isQuarantining() &&
                          environment->quarantineItems().size() == layout.systemJunk.size(),
                      stepTimeoutMs);
    // symlink_status() does not follow links, so a dangling symlink left behind still counts as
    // present. Plain exists(path) would follow it and report it gone.
    for (const fs::path &planted : layout.systemJunk)
        EXPECT_FALSE(fs::exists(fs::symlink_status(planted))) << planted << " is still in place";
    for (const auto &item : environment->quarantineItems())
        EXPECT_TRUE(fs::exists(item.quarantinedPath)) << item.quarantinedPath;
    // The run itself must survive with its items removed: at() throws if the category's entry were
    // dropped altogether.
    EXPECT_TRUE(environment->categoryRuns().at("system-junk").items.empty());

    open<QuarantineView>(SidebarItem::quarantine);
    auto *quarantined = find<ActionListView>("quarantineList");
    ASSERT_NE(quarantined, nullptr);
    // The count must match the planted files before a row is clicked, so the row looked up by name
    // is in a complete list.
    SORREL_WAIT_EQ(quarantined->actionModel()->rowCount(),
                   static_cast<int>(layout.systemJunk.size()), stepTimeoutMs);
    SORREL_WAIT_UNTIL(quarantined->isVisible(), stepTimeoutMs);
    clickRowAction(quarantined, QStringLiteral("font-cache.db"), QuarantineScreen::restoreAction);
    // One row fewer and no more: with three planted files the list goes from 3 to 2.
    SORREL_WAIT_EQ(quarantined->actionModel()->rowCount(),
                   static_cast<int>(layout.systemJunk.size()) - 1, stepTimeoutMs);
    EXPECT_EQ(snapshot(restored), before);

    const auto audit = environment->auditLogStore()->recent(100);
    // Compares the event type exactly and captures the log by reference, so both counts below read
    // the same snapshot of it.
    const auto count = [&audit](const std::string &type) {
        return std::count_if(audit.begin(), audit.end(),
                             [&type](const auto &entry) { return entry.eventType == type; });
    };
    // The log holds one event for each file and not one for the whole batch. count_if returns a
    // signed number, hence the cast.
    EXPECT_EQ(count("quarantine"), static_cast<long>(layout.systemJunk.size()));
    EXPECT_EQ(count("restore"), 1);
}

// Duplicate files: the ticked copy goes to the quarantine and the kept one stays; the copy
// restores.
TEST_F(CleanupJourney, QuarantineTheTickedDuplicateAndRestoreIt)
{
    open<DuplicateFilesView>(SidebarItem::duplicateFiles);
    click("scanButton");
    // The group list is part of the condition because the search is also idle before it starts.
    SORREL_WAIT_UNTIL(!environment->isFindingDuplicateFiles() &&
                          !environment->duplicateGroups().empty(),
                      stepTimeoutMs);
    ASSERT_EQ(environment->duplicateGroups().size(), 1U);
    auto *list = find<CheckableListView>("groupList");
    ASSERT_NE(list, nullptr);
    SORREL_WAIT_UNTIL(list->isVisible(), stepTimeoutMs);

    // The older copy is the keeper: marked, never tickable; the other copy is ticked.
    const auto &rows = list->checkableModel()->rows();
    // Searches the model's current rows on each call and returns an iterator into them, so the
    // result must be used before the rows change.
    const auto rowOf = [&rows](const fs::path &path) {
        return std::find_if(rows.begin(), rows.end(), [&path](const CheckableRow &row) {
            return row.path == QString::fromStdString(path.string());
        });
    };
    // Checked with ASSERT because the lines below dereference these iterators, which is undefined
    // for end().
    ASSERT_NE(rowOf(layout.duplicateOriginal), rows.end());
    ASSERT_NE(rowOf(layout.duplicateCopy), rows.end());
    EXPECT_EQ(rowOf(layout.duplicateOriginal)->badge, QStringLiteral("KEEP"));
    EXPECT_FALSE(rowOf(layout.duplicateOriginal)->checkable);
    // Equality with a set of one key proves two things at once: the copy is ticked and nothing
    // else is.
    EXPECT_EQ(list->checkableModel()->checked(), QSet{rowOf(layout.duplicateCopy)->key});
    // Has to be read now, as the file leaves this path in the next step.
    const FileSnapshot copy = snapshot(layout.duplicateCopy);

    click("quarantineButton");
    answer("quarantineConfirmation", QStringLiteral("Quarantine"));
    SORREL_WAIT_UNTIL(!environment->isQuarantining() && environment->quarantineItems().size() == 1,
                      stepTimeoutMs);
    EXPECT_TRUE(fs::exists(layout.duplicateOriginal));
    EXPECT_FALSE(fs::exists(layout.duplicateCopy));
    // front() is valid here because the wait above required exactly one item.
    EXPECT_EQ(environment->quarantineItems().front().originalPath, layout.duplicateCopy);
    EXPECT_EQ(environment->quarantineItems().front().categoryID, "duplicate-files");

    open<QuarantineView>(SidebarItem::quarantine);
    auto *quarantined = find<ActionListView>("quarantineList");
    ASSERT_NE(quarantined, nullptr);
    SORREL_WAIT_EQ(quarantined->actionModel()->rowCount(), 1, stepTimeoutMs);
    SORREL_WAIT_UNTIL(quarantined->isVisible(), stepTimeoutMs);
    clickRowAction(quarantined, QString::fromStdString(layout.duplicateCopy.filename().string()),
                   QuarantineScreen::restoreAction);
    // Waits on the environment's own list, so the file comparison starts only after the item has
    // left the quarantine.
    SORREL_WAIT_UNTIL(environment->quarantineItems().empty(), stepTimeoutMs);
    EXPECT_EQ(snapshot(layout.duplicateCopy), copy);
    // Only the bytes are compared: the two files have equal content but differ in age, so full
    // snapshots need not match.
    EXPECT_EQ(snapshot(layout.duplicateOriginal).bytes, copy.bytes);
}

// Duplicate photos: the planted look-alikes form one group, and its keeper cannot be ticked.
TEST_F(CleanupJourney, LookAlikePhotosFormOneGroupWhoseKeeperStaysUnticked)
{
    open<DuplicatePhotosView>(SidebarItem::duplicatePhotos);
    click("scanButton");
    SORREL_WAIT_UNTIL(!environment->isFindingDuplicatePhotos() &&
                          !environment->photoGroups().empty(),
                      stepTimeoutMs);
    // Exactly one group, since front() below is taken as the only one and must match the only row.
    ASSERT_EQ(environment->photoGroups().size(), 1U);
    const SorrelCore::PhotoSimilarityGroup &group = environment->photoGroups().front();
    auto *list = find<PhotoGroupList>("groupList");
    ASSERT_NE(list, nullptr);
    SORREL_WAIT_UNTIL(list->isVisible(), stepTimeoutMs);
    // A row stands for a whole group and its photos are tiles inside it, so one group means one
    // row however many photos it has.
    ASSERT_EQ(list->photoModel()->rowCount(), 1);

    const PhotoGroupRow &row = list->photoModel()->groupAt(0);
    std::set<fs::path> shown;
    // -1 means that no tile was marked as keeper.
    int keeper = -1;
    for (std::size_t tile = 0; tile < row.tiles.size(); ++tile) {
        shown.insert(row.tiles[tile].path);
        if (row.tiles[tile].keeper)
            keeper = static_cast<int>(tile);
    }
    // Compared as sets, so tile order does not matter, but a missing photo and an unexpected one
    // both fail.
    EXPECT_EQ(shown,
              std::set<fs::path>(layout.lookAlikePhotos.begin(), layout.lookAlikePhotos.end()));
    // Guards the cast below: -1 turned into size_t would be a huge index.
    ASSERT_GE(keeper, 0);
    const QString keeperKey = row.tiles[static_cast<std::size_t>(keeper)].key;
    // Ties the view to the engine's result: the marked tile must be the one the group recommends,
    // not just any tile.
    EXPECT_EQ(keeperKey, QString::fromStdString(group.recommendedKeepID().toText()));
    EXPECT_FALSE(list->photoModel()->checked().contains(keeperKey));

    // A click on each tile's checkbox: the others change, the keeper never does.
    const QSet<QString> before = list->photoModel()->checked();
    // Each tile is clicked once, so its expected state follows from the set saved before the loop.
    for (std::size_t tile = 0; tile < row.tiles.size(); ++tile) {
        // Repeated for every tile, because the click position is in viewport coordinates and the
        // row must be in view for it to land.
        list->scrollTo(list->model()->index(0, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->rowGeometry(0).tiles[tile].checkbox.center());
        const QString &key = row.tiles[tile].key;
        // With keeper 0 and tile 1 ticked beforehand, a click must leave tile 1 unticked, tile 2
        // ticked and tile 0 unticked. For the keeper the first operand is false, so unticked is
        // expected whatever came before.
        EXPECT_EQ(list->photoModel()->checked().contains(key),
                  static_cast<int>(tile) != keeper && !before.contains(key))
            << row.tiles[tile].name.toStdString();
    }
    // Asked again after the loop, so a click on a later tile cannot have ticked the keeper
    // unnoticed.
    EXPECT_FALSE(list->photoModel()->checked().contains(keeperKey));
}

// Settings: a folder excluded through the folder picker is left out of the next Smart Scan.
TEST_F(CleanupJourney, AnExcludedFolderIsLeftOutOfTheNextScan)
{
    const fs::path caches = home() / "Library/Caches";
    auto *settings = open<SettingsView>(SidebarItem::settings);
    ASSERT_NE(settings, nullptr);
    QTest::mouseClick(settings->addButton(), Qt::LeftButton);
    QFileDialog *picker = nullptr;
    // The picker appears some time after the click, so the lookup is repeated on each poll. The
    // null test comes first, which keeps isVisible() from being called on a null pointer.
    SORREL_WAIT_UNTIL((picker = settings->findChild<QFileDialog *>()) != nullptr &&
                          picker->isVisible(),
                      stepTimeoutMs);
    picker->selectFile(QString::fromStdString(caches.string()));
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog *>(picker)->accept(); // the dialog's Choose button
    // Compares the whole list, so a second or altered path fails as well.
    SORREL_WAIT_EQ(environment->exclusionsStore().excludedPaths(), std::vector<fs::path>{caches},
                   stepTimeoutMs);
    // What the user sees in the list, and what the next start reads.
    EXPECT_EQ(QSettings(QStringLiteral("com.quillmere.Sorrel"), QStringLiteral("Sorrel"))
                  .value(QString::fromLatin1(ExclusionsStore::exclusionsKey))
                  .toStringList(),
              QStringList{QString::fromStdString(caches.string())});

    runSmartScan();
    const std::set<fs::path> found = scannedPaths(*environment->latestScanRun());
    // The added slash limits the check to what lies inside the folder: a sibling such as
    // Library/Caches2 shares the bare prefix but is not excluded.
    for (const fs::path &path : found)
        EXPECT_FALSE(path.native().starts_with(caches.native() + "/"))
            << path << " lies in the excluded folder";
    // Without these two checks an empty scan would pass the loop above. A file in a neighbouring
    // folder and the large old file show that the rest of the home was still scanned.
    EXPECT_TRUE(found.contains(home() / "Library/Logs/sync.log"));
    EXPECT_TRUE(found.contains(layout.largeOldFile));
}

} // namespace
