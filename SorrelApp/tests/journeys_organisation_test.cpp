// The organisation journeys through the whole application: archiving an old project, organising
// a folder and undoing it, exploring the storage map, and writing reports.

#include "SorrelApp/screens/FileOrganiserView.h"
#include "SorrelApp/screens/ReportsView.h"
#include "SorrelApp/screens/SecurityDashboardView.h"
#include "SorrelApp/screens/SmartArchiveView.h"
#include "SorrelApp/screens/StorageMapView.h"
#include "platform/ProcessRunner.h"
#include "support/Journey.h"
#include "testing/EventWaits.h"

#include <algorithm>
#include <set>

#include <QComboBox>
#include <QListView>

using namespace SorrelApp;
using Journeys::stepTimeoutMs;
using Journeys::treeSnapshot;
namespace fs = std::filesystem;

namespace {

using OrganisationJourney = Journeys::JourneyTest;

// Smart Archive: the old project is zipped and its original quarantined; restoring the zip
// gives the tree back byte for byte.
TEST_F(OrganisationJourney, ArchiveAnOldProjectThenRestoreIt)
{
    // Taken before the scan, so that the tree that comes back at the end is compared with the
    // project as no part of the application had yet touched it.
    const auto before = treeSnapshot(layout.oldProject);
    open<SmartArchiveView>(SidebarItem::smartArchive);
    click("scanButton");
    // Asks the environment afresh on each call, so the same test serves to wait for the project to
    // turn up and, after the archiving, to show that it has left the candidates.
    const auto isCandidate = [this] {
        const auto &candidates = environment->archiveCandidates();
        return std::any_of(candidates.begin(), candidates.end(), [this](const auto &candidate) {
            return candidate.path == layout.oldProject;
        });
    };
    // Being idle is not enough, as a search that found nothing would also leave the flag down; the
    // project itself has to be among the candidates.
    SORREL_WAIT_UNTIL(!environment->isFindingArchiveCandidates() && isCandidate(), stepTimeoutMs);
    auto *list = find<ActionListView>("archiveList");
    ASSERT_NE(list, nullptr);
    SORREL_WAIT_UNTIL(list->isVisible(), stepTimeoutMs);

    clickRowAction(list, QStringLiteral("thesis-project"), SmartArchive::archiveAction);
    answer("archiveConfirmation", QStringLiteral("Archive"));
    SORREL_WAIT_UNTIL(!environment->isArchiving() && environment->archiveEntries().size() == 1,
                      stepTimeoutMs);
    EXPECT_FALSE(isCandidate());
    EXPECT_FALSE(fs::exists(layout.oldProject));
    // A copy, because the archive's path is needed again after the restore, whatever the
    // environment does with its own entries meanwhile.
    const SorrelCore::ArchiveEntry entry = environment->archiveEntries().front();
    EXPECT_EQ(entry.originalPath, layout.oldProject);
    EXPECT_TRUE(fs::is_regular_file(entry.archivePath));
    EXPECT_EQ(entry.archivePath.parent_path(), supportFolder() / "Archive");
    // Exactly one item, the project itself: the original is held in the quarantine rather than
    // deleted, and the zip is not quarantined with it.
    ASSERT_EQ(environment->quarantineItems().size(), 1U);
    EXPECT_EQ(environment->quarantineItems().front().originalPath, layout.oldProject);
    EXPECT_EQ(environment->quarantineItems().front().categoryID, "smart-archive");

    // The archived row comes back by its original's name.
    SORREL_WAIT_UNTIL(std::any_of(list->actionModel()->rows().begin(),
                                  list->actionModel()->rows().end(),
                                  [](const ActionRow &row) {
                                      // The title alone cannot tell the archived row from the
                                      // candidate's row clicked above, which bore the same one;
                                      // the last action being the restore does. The check for an
                                      // empty list comes first because back() on an empty
                                      // container is undefined.
                                      return row.title == QStringLiteral("thesis-project") &&
                                             !row.actions.empty() &&
                                             row.actions.back().id == SmartArchive::restoreAction;
                                  }),
                      stepTimeoutMs);
    clickRowAction(list, QStringLiteral("thesis-project"), SmartArchive::restoreAction);
    SORREL_WAIT_UNTIL(fs::exists(layout.oldProject), stepTimeoutMs);
    const auto after = treeSnapshot(layout.oldProject);
    // Equal sizes together with every earlier path being found rule out extra files too: with 5
    // entries before and 5 after, finding all 5 leaves no room for a stray sixth. The loop asserts
    // that a path is there before at() would throw on it.
    ASSERT_EQ(after.size(), before.size());
    for (const auto &[path, seen] : before) {
        ASSERT_TRUE(after.contains(path)) << path << " did not come back";
        EXPECT_EQ(after.at(path).bytes, seen.bytes) << path;
        EXPECT_EQ(after.at(path).mode, seen.mode) << path;
    }
    // The zip stays after a restore.
    EXPECT_TRUE(fs::is_regular_file(entry.archivePath));
}

// File Organiser: plan, organise and undo leave Downloads as it was.
TEST_F(OrganisationJourney, OrganiseDownloadsThenUndo)
{
    const fs::path downloads = home() / "Downloads";
    const auto before = treeSnapshot(downloads);
    open<FileOrganiserView>(SidebarItem::fileOrganiser);
    click("planButton");
    SORREL_WAIT_UNTIL(!environment->isPlanningOrganisation() &&
                          environment->organisationPlan().has_value(),
                      stepTimeoutMs);
    // A copy, since the environment drops its plan once the moves are done, and the checks after
    // organising and after the undo still go through these moves.
    const SorrelCore::OrganisationPlan plan = *environment->organisationPlan();
    EXPECT_EQ(plan.location, downloads);
    std::set<fs::path> sources;
    for (const auto &move : plan.moves)
        sources.insert(move.sourcePath);
    // Compared as sets, so the order of the moves is free, but a planted file left out of the plan
    // or a source that was not planted fails.
    EXPECT_EQ(sources, std::set<fs::path>(layout.downloads.begin(), layout.downloads.end()));

    click("organiseButton");
    answer("organiseConfirmation", QStringLiteral("Organise"));
    // The plan's disappearance marks the end of the organising; the busy flag alone could be read
    // before the work had started.
    SORREL_WAIT_UNTIL(!environment->isOrganising() && !environment->organisationPlan(),
                      stepTimeoutMs);
    for (const auto &move : plan.moves) {
        EXPECT_FALSE(fs::exists(move.sourcePath)) << move.sourcePath;
        EXPECT_TRUE(fs::exists(move.destinationPath)) << move.destinationPath;
    }

    // A disabled Qt button ignores clicks, so the undo has to be on offer before it is pressed.
    SORREL_WAIT_UNTIL(find<QAbstractButton>("undoButton")->isEnabled(), stepTimeoutMs);
    click("undoButton");
    answer("undoConfirmation", QStringLiteral("Undo"));
    // The undo is waited for with the same busy flag as the organising, so the files' return is
    // what tells that it has really run.
    SORREL_WAIT_UNTIL(!environment->isOrganising() &&
                          std::all_of(layout.downloads.begin(), layout.downloads.end(),
                                      [](const fs::path &file) { return fs::exists(file); }),
                      stepTimeoutMs);
    // Every file is back as it was; the subfolders the organiser made stay, empty, as its
    // undo promises.
    auto after = treeSnapshot(downloads);
    for (const auto &move : plan.moves) {
        // The snapshot's keys are relative to Downloads: a move to Downloads/Sorted/a.txt gives
        // "Sorted". Where several moves share a folder, the first erases it and the others no
        // longer find it. A folder that still holds something is kept, so the comparison below
        // fails on it.
        const fs::path made = move.destinationPath.parent_path().lexically_relative(downloads);
        if (after.contains(made) && after.at(made).bytes == "<folder>" &&
            SorrelTesting::folderEntries(downloads / made).empty())
            after.erase(made);
    }
    EXPECT_EQ(after, before);
}

// Storage map: the home's children, largest first; a folder opens, and Back returns.
TEST_F(OrganisationJourney, ExploreTheStorageMap)
{
    auto *screen = open<StorageMapView>(SidebarItem::storageMap);
    ASSERT_NE(screen, nullptr);
    SORREL_WAIT_UNTIL(!environment->isLoadingStorageBreakdown() &&
                          environment->storageBreakdownLocation() == home() &&
                          !environment->storageBreakdown().empty(),
                      stepTimeoutMs);
    click("modeList");
    auto *list = find<QListView>("entryList");
    ASSERT_NE(list, nullptr);
    SORREL_WAIT_UNTIL(list->isVisible(), stepTimeoutMs);

    const auto &entries = environment->storageBreakdown();
    ASSERT_EQ(list->model()->rowCount(), static_cast<int>(entries.size()));
    std::set<fs::path> shown;
    for (std::size_t row = 0; row < entries.size(); ++row) {
        shown.insert(entries[row].path());
        // Row by row, this ties the order on screen to the order of the breakdown, which the click
        // on Documents further down relies on.
        EXPECT_EQ(list->model()->index(static_cast<int>(row), 0).data().toString(),
                  QString::fromUtf8(entries[row].name()));
        // The first row has nothing before it, and row - 1 would wrap round at 0. Equal neighbours
        // are allowed: sizes 30, 10, 10 pass, while 10, 30 fails.
        if (row > 0) {
            EXPECT_GE(entries[row - 1].sizeBytes, entries[row].sizeBytes) << entries[row].name();
        }
    }
    for (const char *child : {"Documents", "Downloads", "Pictures", "Library", "Applications"})
        EXPECT_TRUE(shown.contains(home() / child)) << child << " is not shown";

    const auto documents = std::find_if(entries.begin(), entries.end(), [this](const auto &entry) {
        return entry.path() == home() / "Documents";
    });
    // The position in the breakdown serves as the row in the view, the two having been compared
    // above.
    const int row = static_cast<int>(documents - entries.begin());
    // A row outside the viewport cannot take the click, so it is scrolled into view first. The
    // click lands 40 pixels right of and 10 below the row's corner: a row at (0, 60) is clicked at
    // (40, 70).
    list->scrollTo(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(row, 0)).topLeft() + QPoint(40, 10));
    SORREL_WAIT_UNTIL(!environment->isLoadingStorageBreakdown() &&
                          environment->storageBreakdownLocation() == home() / "Documents",
                      stepTimeoutMs);
    std::set<fs::path> inDocuments;
    for (const auto &entry : environment->storageBreakdown())
        inDocuments.insert(entry.path());
    EXPECT_TRUE(inDocuments.contains(layout.oldProject));
    EXPECT_TRUE(inDocuments.contains(layout.duplicateOriginal));

    click("backButton");
    SORREL_WAIT_UNTIL(!environment->isLoadingStorageBreakdown() &&
                          environment->storageBreakdownLocation() == home(),
                      stepTimeoutMs);
    // The button still exists at the home folder but is hidden, so it is looked up first and then
    // asked whether it shows.
    EXPECT_FALSE(find<QAbstractButton>("backButton")->isVisible());
}

// Reports: after a security audit, a report in each of the five formats is written and listed,
// and the PDF reads back with the findings in it.
TEST_F(OrganisationJourney, WriteAReportInEveryFormat)
{
    open<SecurityDashboardView>(SidebarItem::vulnerabilityCheck);
    // The click is only for when no audit is running and no findings are there yet; otherwise the
    // wait below takes up what is already under way or done.
    if (!environment->isRunningSecurityAudit() && environment->securityFindings().empty())
        click("auditButton");
    const std::string keyFinding = "SSH private key readable by other users: id_ed25519";
    const auto hasKeyFinding = [this, &keyFinding] {
        const auto &findings = environment->securityFindings();
        return std::any_of(findings.begin(), findings.end(), [&keyFinding](const auto &finding) {
            return finding.title == keyFinding;
        });
    };
    SORREL_WAIT_UNTIL(!environment->isRunningSecurityAudit() && hasKeyFinding(), stepTimeoutMs);

    open<ReportsView>(SidebarItem::reports);
    auto *kinds = find<QComboBox>("kindPicker");
    auto *formats = find<QComboBox>("formatPicker");
    ASSERT_NE(kinds, nullptr);
    ASSERT_NE(formats, nullptr);
    kinds->setCurrentIndex(kinds->findText(QStringLiteral("Security")));
    const QStringList formatNames{QStringLiteral("Markdown"), QStringLiteral("HTML"),
                                  QStringLiteral("CSV"), QStringLiteral("JSON"),
                                  QStringLiteral("PDF")};
    for (const QString &format : formatNames) {
        SCOPED_TRACE(format.toStdString());
        // Counted anew for each format, so that each turn waits for its own report: with 2
        // written, it goes on at 3.
        const std::size_t written = environment->reports().size();
        formats->setCurrentIndex(formats->findText(format));
        // findText gives -1 for a name the picker lacks, which clears the selection; this stops
        // the test before a report is made in no chosen format.
        ASSERT_EQ(formats->currentText(), format);
        click("generateButton");
        SORREL_WAIT_UNTIL(!environment->isGeneratingReport() &&
                              environment->reports().size() == written + 1,
                          stepTimeoutMs);
        EXPECT_FALSE(environment->lastReportFailureReason().has_value());
    }

    const auto &reports = environment->reports();
    std::set<SorrelCore::ReportFormat> seen;
    std::optional<fs::path> pdf;
    for (const auto &record : reports) {
        seen.insert(record.format);
        ASSERT_TRUE(record.filePath.has_value());
        const fs::path file = *record.filePath;
        EXPECT_TRUE(fs::is_regular_file(file)) << file;
        EXPECT_EQ(file.parent_path(), supportFolder() / "Reports");
        // A PDF's text is commonly compressed, so searching its raw bytes proves nothing; its path
        // is kept for the text extraction below.
        if (record.format == SorrelCore::ReportFormat::pdf)
            pdf = file;
        else
            EXPECT_NE(SorrelTesting::readFile(file).find("id_ed25519"), std::string::npos) << file;
    }
    // A set counts each format once, so a format written twice in place of another would give 4.
    EXPECT_EQ(seen.size(), 5U);
    SORREL_WAIT_EQ(content->screen()->findChildren<QWidget *>("reportRow").size(), 5,
                   stepTimeoutMs);

    ASSERT_TRUE(pdf.has_value());
    // The "-" sends the extracted text to standard output, where the result's output picks it up.
    // The status is checked first, so that a failed extraction is not taken for a missing finding.
    const SorrelPlatform::ProcessResult text =
        SorrelPlatform::runProcess("/usr/bin/pdftotext", {"-layout", pdf->string(), "-"});
    ASSERT_EQ(text.status, 0) << text.output;
    EXPECT_NE(text.output.find(keyFinding), std::string::npos) << text.output;
}

} // namespace
