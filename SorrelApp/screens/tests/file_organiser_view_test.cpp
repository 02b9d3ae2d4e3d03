/*
 * Checks the wording and visibility helpers of FileOrganiser as plain functions, then drives a
 * real FileOrganiserView through its child widgets. The view tests click the buttons, wait for the
 * environment or the view to change, and read back the labels and message boxes. One of them uses
 * a fake organiser held at a gate, so that the busy state can be examined. The other runs the real
 * engine on files in a temporary home and goes through plan, organise and undo in that order, each
 * step building on the files and the result that the step before left behind.
 */
#include "SorrelApp/screens/FileOrganiserView.h"
#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/screens/tests/support/ScreenTesting.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "core/OrganisationPlan.h"
#include "core/OrganisationResult.h"
#include "core/OrganisationRuleKind.h"
#include "organisation/DefaultFileOrganiserEngine.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

using namespace SorrelApp;
using SorrelCore::OrganisationFailure;
using SorrelCore::OrganisationMove;
using SorrelCore::OrganisationPlan;
using SorrelCore::OrganisationResult;
using SorrelCore::OrganisationRuleKind;
using SorrelCore::Uuid;
namespace fs = std::filesystem;

namespace {

// Builds a move without touching the disk: moveOf("x.png", "Images") goes from
// /home/u/Downloads/x.png to /home/u/Downloads/Images/x.png. The id is generated per call, so keep
// the returned object when the same move is needed twice.
OrganisationMove moveOf(const char *name, const char *folder)
{
    const fs::path downloads = "/home/u/Downloads";
    return {.id = Uuid::generate(),
            .sourcePath = downloads / name,
            .destinationPath = downloads / folder / name,
            .reason = "Image file"};
}

} // namespace

TEST(FileOrganiserTexts, CaptionsCountsTitlesAndLines)
{
    using enum FileOrganiserContent;
    // The first flag outranks the second: with both set the plan is shown, and the busy block
    // appears only while there is no plan.
    EXPECT_EQ(FileOrganiser::content(true, true), plan);
    EXPECT_EQ(FileOrganiser::content(false, true), busy);
    EXPECT_EQ(FileOrganiser::content(false, false), empty);

    const QString folder = QStringLiteral("Downloads");
    EXPECT_EQ(FileOrganiser::caption(OrganisationRuleKind::byFileType, folder),
              QStringLiteral("Sorts loose top-level files in Downloads into type-named subfolders "
                             "(Images, Documents, Videos, Audio, Archives, Other). Existing "
                             "subfolders are left alone."));
    EXPECT_EQ(FileOrganiser::caption(OrganisationRuleKind::byDate, folder),
              QStringLiteral("Sorts loose top-level files in Downloads into year-named "
                             "subfolders, based on when each file was last modified."));
    EXPECT_EQ(FileOrganiser::caption(OrganisationRuleKind::byScreenshotDocumentArchive, folder),
              QStringLiteral("Pulls screenshots, documents, and archives out of Downloads into "
                             "their own subfolders. Everything else (ordinary photos, videos, "
                             "etc.) is left where it is."));
    EXPECT_EQ(FileOrganiser::ruleTitle(OrganisationRuleKind::byScreenshotDocumentArchive),
              QStringLiteral("Screenshots/Docs/Archives"));

    // Only a count of 1 takes the singular, so 0 reads like 2. The undo title says "items" where
    // the footer and the organise title say "files".
    const struct
    {
        std::int64_t count;
        QString footer, organise, undo;
    } counts[] = {
        {0, QStringLiteral("0 files to organise"), QStringLiteral("Move 0 files into subfolders?"),
         QStringLiteral("Move 0 items back?")},
        {1, QStringLiteral("1 file to organise"), QStringLiteral("Move 1 file into subfolders?"),
         QStringLiteral("Move 1 item back?")},
        {2, QStringLiteral("2 files to organise"), QStringLiteral("Move 2 files into subfolders?"),
         QStringLiteral("Move 2 items back?")},
    };
    for (const auto &c : counts) {
        EXPECT_EQ(FileOrganiser::footerText(c.count), c.footer) << c.count;
        EXPECT_EQ(FileOrganiser::organiseTitle(c.count), c.organise) << c.count;
        EXPECT_EQ(FileOrganiser::undoTitle(c.count), c.undo) << c.count;
    }
    // Organising needs at least one file and a false second flag; a count of 1 is still refused
    // when that flag is true.
    EXPECT_FALSE(FileOrganiser::organiseEnabled(0, false));
    EXPECT_TRUE(FileOrganiser::organiseEnabled(1, false));
    EXPECT_FALSE(FileOrganiser::organiseEnabled(1, true));

    const OrganisationMove image = moveOf("x.png", "Images");
    // Only the last folder of the destination is shown, with a slash added, not the path that
    // leads to it.
    EXPECT_EQ(FileOrganiser::destinationFolderText(image), QStringLiteral("Images/"));
    // Undo depends on what was moved, not on whether a run took place: a result holding nothing
    // but failures offers no undo.
    EXPECT_FALSE(FileOrganiser::undoVisible(std::nullopt));
    EXPECT_FALSE(
        FileOrganiser::undoVisible(OrganisationResult{.moved = {}, .failed = {{image, "exists"}}}));
    EXPECT_TRUE(FileOrganiser::undoVisible(OrganisationResult{.moved = {image}, .failed = {}}));
    // One line per failure, made of the file name and the reason, with no line break after the
    // last. The real-engine test relies on this when it takes a text without a line break as a
    // single failure.
    EXPECT_EQ(FileOrganiser::failureLines(
                  {{image, "destination exists"}, {moveOf("b.pdf", "Documents"), "gone"}}),
              QStringLiteral("x.png: destination exists\nb.pdf: gone"));

    const auto rows = FileOrganiser::rows({.location = {}, .moves = {image}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].title, QStringLiteral("x.png"));
    EXPECT_EQ(rows[0].detail, QStringLiteral("Image file"));
    EXPECT_EQ(rows[0].trailing, QStringLiteral("→ Images/"));
    EXPECT_TRUE(rows[0].actions.empty());
}

namespace {

// Adds widget lookup and message box handling to the state fixture, which supplies the fakes, the
// temporary home and the environment.
class FileOrganiserViewTest : public StateTesting::StateTest
{
protected:
    // Borrowed pointers into the widget tree of one view; they must not be used after that view is
    // gone, and an entry is null when no such child was found.
    struct Parts
    {
        ScreenHeader *header;
        QComboBox *rule;
        QPushButton *undo;
        QPushButton *plan;
        QLabel *footer;
        QPushButton *organise;
    };
    static Parts partsOf(const FileOrganiserView &view)
    {
        // The header is found by its type, the others by object name. The order must follow the
        // fields of Parts: three of them are QPushButton pointers, so the compiler would not
        // notice if they were swapped.
        return {view.findChild<ScreenHeader *>(),
                view.findChild<QComboBox *>(QStringLiteral("rulePicker")),
                view.findChild<QPushButton *>(QStringLiteral("undoButton")),
                view.findChild<QPushButton *>(QStringLiteral("planButton")),
                view.findChild<QLabel *>(QStringLiteral("footerText")),
                view.findChild<QPushButton *>(QStringLiteral("organiseButton"))};
    }
    static QMessageBox *box(const FileOrganiserView &view, const char *name)
    {
        // Gives null while no box of that name exists below the view, which lets callers use it
        // both as a check and as a wait condition.
        return view.findChild<QMessageBox *>(QString::fromLatin1(name));
    }
    // Presses `button` of the open box `name` and waits until the box is gone.
    static void answer(const FileOrganiserView &view, const char *name, const char *button)
    {
        // QPointer turns null when the box is destroyed, so the wait below ends on deletion, not
        // on mere hiding. A failed ASSERT here leaves only this helper, and the calling test
        // carries on.
        QPointer<QMessageBox> open = box(view, name);
        ASSERT_TRUE(open) << name;
        buttonWithText(*open, QString::fromUtf8(button))->click();
        ASSERT_TRUE(StateTesting::waitUntil([&] { return open.isNull(); })) << name;
    }
};

} // namespace

TEST_F(FileOrganiserViewTest, PlansShowsTheirMovesAndTheRuleChangesOnlyTheCaption)
{
    // The gate and the list are captured by reference in the fake, so they are declared before the
    // environment and outlive it.
    StateTesting::Gate gate;
    std::vector<OrganisationRuleKind> planned;
    fakes.organiser->onPlan = [&](const fs::path &folder, OrganisationRuleKind rule, const auto &,
                                  std::stop_token stop) {
        // The rule is recorded before the gate, so the call is already counted while the fake is
        // being held.
        planned.push_back(rule);
        gate.pass(stop);
        return OrganisationPlan{.location = folder, .ruleKind = rule, .moves = {}};
    };
    auto environment = makeEnvironment();
    FileOrganiserView view(*environment);
    view.resize(900, 500);
    // Qt reports the children of an unshown window as not visible, so the visibility checks on the
    // undo button mean something only once the view is shown.
    view.show();
    ScreenTesting::expectLabelledPicker(view, "rulePicker", "Rule");
    Parts parts = partsOf(view);
    ASSERT_TRUE(parts.header && parts.rule && parts.undo && parts.plan && parts.footer &&
                parts.organise);
    EXPECT_EQ(view.windowTitle(), QStringLiteral("File Organiser"));
    EXPECT_EQ(view.location(), home.home() / "Downloads");
    EXPECT_EQ(parts.rule->width(), 220);
    EXPECT_EQ(parts.rule->count(), 3);
    EXPECT_FALSE(parts.undo->isVisible());
    EXPECT_EQ(view.shownContent(), FileOrganiserContent::empty);
    EXPECT_EQ(view.findChild<EmptyOrBusyBlock *>()->textLabel()->text(),
              QStringLiteral("Preview a plan to see what would move"));

    parts.plan->click();
    // Once the fake has arrived at the gate, planning cannot finish until the gate opens, so the
    // busy checks that follow do not race with the result.
    ASSERT_TRUE(gate.waitForArrivals());
    EXPECT_EQ(view.shownContent(), FileOrganiserContent::busy);
    EXPECT_EQ(parts.plan->text(), QStringLiteral("Planning…"));
    EXPECT_FALSE(parts.plan->isEnabled());
    EXPECT_EQ(view.findChild<EmptyOrBusyBlock *>()->progressBar()->statusLabel(),
              QStringLiteral("Planning…"));
    gate.open();
    ASSERT_TRUE(StateTesting::waitUntil([&] { return !environment->isPlanningOrganisation(); }));

    // A plan without moves: the plan view, 0 files, Organise disabled.
    EXPECT_EQ(view.shownContent(), FileOrganiserContent::plan);
    EXPECT_EQ(parts.footer->text(), QStringLiteral("0 files to organise"));
    EXPECT_FALSE(parts.organise->isEnabled());

    // A new rule changes the caption and leaves the plan alone.
    const QString before = parts.header->captionLabel()->text();
    // Index 1 is the date rule. The plan made earlier keeps byFileType, and the list still holding
    // one entry shows that the change did not start another planning run.
    parts.rule->setCurrentIndex(1);
    EXPECT_EQ(view.ruleKind(), OrganisationRuleKind::byDate);
    EXPECT_NE(parts.header->captionLabel()->text(), before);
    EXPECT_EQ(environment->organisationPlan()->ruleKind, OrganisationRuleKind::byFileType);
    EXPECT_EQ(planned, std::vector<OrganisationRuleKind>{OrganisationRuleKind::byFileType});

    // Puts a plan with one move straight into the state, bypassing the fake. The footer is read
    // without a wait, so the view has to update within this call.
    environment->organisationPlanning().setResult(
        OrganisationPlan{.location = {}, .moves = {moveOf("x.png", "Images")}});
    EXPECT_EQ(parts.footer->text(), QStringLiteral("1 file to organise"));
    parts.organise->click();
    // The box is looked up right after the click, so the click must return while the box is still
    // open.
    ASSERT_TRUE(box(view, "organiseConfirmation"));
    EXPECT_EQ(box(view, "organiseConfirmation")->text(),
              QStringLiteral("Move 1 file into subfolders?"));
    // The paths in this plan are made up, so the run is cancelled; cancelling must keep the plan.
    answer(view, "organiseConfirmation", "Cancel");
    EXPECT_TRUE(environment->organisationPlan().has_value());
}

// On the real engine in a temporary home: a move onto a taken name fails and is listed, the
// file there keeps its bytes, and dismissing the alert gives up the undo; a run without
// failures is taken back by "Undo Last", which stays offered afterwards.
TEST_F(FileOrganiserViewTest, RealEngineOrganisesReportsAConflictAndUndoes)
{
    const fs::path downloads = home.home() / "Downloads";
    SorrelTesting::writeFile(downloads / "a.jpg", "new picture");
    SorrelTesting::writeFile(downloads / "b.pdf", "paper");
    // Takes the name that a.jpg in Downloads will be moved to, which sets up the conflict.
    SorrelTesting::writeFile(downloads / "Images" / "a.jpg", "old picture");
    auto deps = dependencies();
    // Only the engine is exchanged; the other dependencies stay as the fixture made them.
    deps.fileOrganiserEngine = std::make_shared<SorrelOrganisation::DefaultFileOrganiserEngine>();
    auto environment = makeEnvironment(deps);
    FileOrganiserView view(*environment);
    view.resize(900, 500);
    view.show();
    Parts parts = partsOf(view);

    parts.plan->click();
    ASSERT_TRUE(
        StateTesting::waitUntil([&] { return environment->organisationPlan().has_value(); }));
    // Counts a.jpg and b.pdf. The copy inside Images is not a loose file, and the conflict does
    // not lower the count: it shows only when the move is tried.
    EXPECT_EQ(parts.footer->text(), QStringLiteral("2 files to organise"));
    parts.organise->click();
    answer(view, "organiseConfirmation", "Organise");
    ASSERT_TRUE(StateTesting::waitUntil([&] { return box(view, "organiseFailureAlert"); }));
    QMessageBox *alert = box(view, "organiseFailureAlert");
    EXPECT_EQ(alert->text(), QStringLiteral("Some items couldn't be organised"));
    // Only the start is compared, since the reason after the file name is worded by the engine.
    EXPECT_TRUE(alert->informativeText().startsWith(QStringLiteral("a.jpg: ")));
    EXPECT_FALSE(alert->informativeText().contains(QLatin1Char('\n')));
    EXPECT_EQ(SorrelTesting::readFile(downloads / "Images" / "a.jpg"), "old picture");
    EXPECT_EQ(SorrelTesting::readFile(downloads / "a.jpg"), "new picture");
    EXPECT_EQ(SorrelTesting::readFile(downloads / "Documents" / "b.pdf"), "paper");
    // The plan is used up by the run even though one of its moves failed. Undo is offered while
    // the alert is still open, because b.pdf did move.
    EXPECT_FALSE(environment->organisationPlan().has_value());
    EXPECT_TRUE(parts.undo->isVisible());
    answer(view, "organiseFailureAlert", "OK");
    EXPECT_FALSE(parts.undo->isVisible());
    EXPECT_EQ(view.lastResult(), std::nullopt);

    // A run without failures, then taken back.
    fs::remove(downloads / "Images" / "a.jpg");
    SorrelTesting::writeFile(downloads / "c.png", "screen");
    parts.plan->click();
    ASSERT_TRUE(
        StateTesting::waitUntil([&] { return environment->organisationPlan().has_value(); }));
    // This time the two are a.jpg, whose destination is now free, and c.png; b.pdf already lies in
    // Documents.
    EXPECT_EQ(parts.footer->text(), QStringLiteral("2 files to organise"));
    parts.organise->click();
    answer(view, "organiseConfirmation", "Organise");
    // The last result was empty after the alert was dismissed, so a value here can only come from
    // this run.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return view.lastResult().has_value(); }));
    EXPECT_TRUE(view.lastResult()->failed.empty());
    EXPECT_TRUE(fs::exists(downloads / "Images" / "a.jpg"));
    ASSERT_TRUE(parts.undo->isVisible());
    parts.undo->click();
    ASSERT_TRUE(box(view, "undoConfirmation"));
    EXPECT_EQ(box(view, "undoConfirmation")->text(), QStringLiteral("Move 2 items back?"));
    // Must be copied before the undo is confirmed: the undo replaces the last result, and the wait
    // below recognises its end by the difference from this copy.
    const OrganisationResult organised = *view.lastResult();
    answer(view, "undoConfirmation", "Undo");
    ASSERT_TRUE(StateTesting::waitUntil(
        [&] { return view.lastResult() && *view.lastResult() != organised; }));
    EXPECT_EQ(SorrelTesting::readFile(downloads / "a.jpg"), "new picture");
    EXPECT_EQ(SorrelTesting::readFile(downloads / "c.png"), "screen");
    EXPECT_FALSE(fs::exists(downloads / "Images" / "a.jpg"));
    EXPECT_TRUE(parts.undo->isVisible());
}
