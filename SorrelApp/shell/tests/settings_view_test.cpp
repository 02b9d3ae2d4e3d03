/*
 * Drives the settings screen's list of excluded folders over an ExclusionsStore that keeps its
 * settings in a temporary folder. A click on the add button calls the folder picker that the test
 * passed in, and the picker's callback brings a folder, or none, back to the view. The tests then
 * compare the store's paths, the rows on screen and the stored settings. Others cover the real
 * folder dialog, and how a path survives being turned into display text and back.
 */
#include "SorrelApp/shell/SettingsView.h"

#include "SorrelApp/cleanup/ExclusionsStore.h"
#include "testing/TempFolder.h"

#include <fstream>

#include <gtest/gtest.h>

#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTest>
#include <QToolButton>

using namespace SorrelApp;
namespace fs = std::filesystem;

namespace {

// The order of the members matters: the file path is built from the folder and the store from the
// file path. Destruction runs the other way, so the store is gone before its folder.
struct Fixture
{
    SorrelTesting::TempFolder folder{"sorrel-settings"};
    fs::path settingsFile = folder / "preferences.ini";
    ExclusionsStore store{std::make_unique<QSettings>(QString::fromStdString(settingsFile.string()),
                                                      QSettings::IniFormat)};

    QStringList storedPaths() const
    {
        QStringList texts;
        for (const fs::path &path : store.excludedPaths())
            texts << QString::fromStdString(path.string());
        return texts;
    }

    // Reads the key through a second QSettings on the same file, so it shows what the store handed
    // to its settings and not just what it holds in memory. A missing key gives an invalid
    // QVariant, whose string list is empty.
    QVariant persisted() const
    {
        QSettings settings(QString::fromStdString(settingsFile.string()), QSettings::IniFormat);
        return settings.value(ExclusionsStore::exclusionsKey);
    }
};

// A picker that answers at once with whatever the test put in `answer`.
struct FakePicker
{
    // Read when the picker is called, so a test can change it between clicks. nullopt answers as a
    // cancelled dialog does.
    std::optional<fs::path> answer;
    int calls = 0;

    FolderPicker picker()
    {
        // The lambda keeps `this`, so the FakePicker must outlive the view and is declared before
        // it. It calls `done` before returning, which means the view gets its answer while still
        // handling the click.
        return [this](QWidget *, std::function<void(std::optional<fs::path>)> done) {
            ++calls;
            done(answer);
        };
    }
};

void showAt(QWidget &view, QSize size)
{
    // Sized before it is shown, so that the layout is already made for the size under test.
    view.resize(size);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
}

} // namespace

TEST(SettingsView, ShowsHeadingEmptyTextAndAddButtonWithoutExclusions)
{
    Fixture fixture;
    // Fails the test when called: merely showing the view must not open a picker.
    SettingsView view(fixture.store, [](QWidget *, auto) { FAIL() << "no picker expected"; });
    showAt(view, QSize(700, 640));

    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        // isVisibleTo() asks whether the label would show along with the view, so the answer does
        // not depend on the state of the window itself.
        if (label->isVisibleTo(&view))
            texts << label->text();
    }
    EXPECT_TRUE(texts.contains("Exclusions"));
    EXPECT_TRUE(texts.contains(
        "Folders listed here are never scanned or selected for cleanup, in any category."));
    EXPECT_TRUE(view.emptyLabel()->isVisibleTo(&view));
    EXPECT_EQ(view.emptyLabel()->text(), QStringLiteral("No exclusions yet"));
    EXPECT_FALSE(view.list()->isVisibleTo(&view));
    EXPECT_EQ(view.addButton()->text(), QStringLiteral("Add Folder…"));
    EXPECT_TRUE(view.removeButtons().isEmpty());
    EXPECT_FALSE(view.isPickingFolder());
}

TEST(SettingsView, AddsPickedFoldersOnceAndIgnoresACancelledPicker)
{
    Fixture fixture;
    const fs::path a = fixture.folder / "a";
    const fs::path b = fixture.folder / "b";
    fs::create_directory(a);
    fs::create_directory(b);
    FakePicker picker;
    SettingsView view(fixture.store, picker.picker());
    showAt(view, QSize(700, 640));

    const QString aText = QString::fromStdString(a.string());
    const QString bText = QString::fromStdString(b.string());
    // The steps share one store, and `listed` is the whole list after the step, not what it added.
    // "a/../a/" names the same folder as "a", so picking it must leave the single row as it is.
    const struct
    {
        const char *name;
        std::optional<fs::path> pick;
        QStringList listed;
    } steps[] = {
        {"first folder", a, {aText}},
        {"the same folder again", a, {aText}},
        {"the same folder through another spelling", fixture.folder / "a/../a/", {aText}},
        {"cancelled", std::nullopt, {aText}},
        {"a second folder", b, {aText, bText}},
    };
    int calls = 0;
    for (const auto &step : steps) {
        picker.answer = step.pick;
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        // One click asks the picker exactly once, even when the answer is then dropped as a
        // duplicate or a cancellation.
        EXPECT_EQ(picker.calls, ++calls) << step.name;
        EXPECT_FALSE(view.isPickingFolder()) << step.name;
        EXPECT_EQ(fixture.storedPaths(), step.listed) << step.name;
        EXPECT_EQ(view.removeButtons().size(), step.listed.size()) << step.name;
        EXPECT_FALSE(view.emptyLabel()->isVisibleTo(&view)) << step.name;
        EXPECT_TRUE(view.list()->isVisibleTo(&view)) << step.name;
    }
    EXPECT_EQ(fixture.persisted().toStringList(), (QStringList{aText, bText}));
}

TEST(SettingsView, IsPickingOnlyWhileThePickerIsOpen)
{
    Fixture fixture;
    std::function<void(std::optional<fs::path>)> pending;
    // This picker only keeps the callback, like a dialog that stays open, which leaves time to
    // look at the view before the answer comes.
    SettingsView view(fixture.store, [&pending](QWidget *, auto done) { pending = done; });
    fs::create_directory(fixture.folder / "late");
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    EXPECT_TRUE(view.isPickingFolder());
    // Calling an empty std::function would throw, so the test stops here if the click never
    // reached the picker.
    ASSERT_TRUE(pending);
    pending(fixture.folder / "late");
    EXPECT_FALSE(view.isPickingFolder());
    EXPECT_EQ(fixture.store.excludedPaths(), std::vector<fs::path>{fixture.folder / "late"});
}

TEST(SettingsView, RemovesARowAtOnceAndShowsTheEmptyTextAfterTheLast)
{
    Fixture fixture;
    // Neither folder exists on disk. The store takes them all the same and the view gives them
    // rows; only a folder picked in the view has to exist.
    fixture.store.add(fixture.folder / "one");
    fixture.store.add(fixture.folder / "two");
    SettingsView view(fixture.store, [](QWidget *, auto) {});
    showAt(view, QSize(700, 640));

    ASSERT_EQ(view.removeButtons().size(), 2);
    // The path is part of the accessible name, so that a screen reader can tell the rows' buttons
    // apart.
    EXPECT_EQ(view.removeButtons().first()->accessibleName(),
              QStringLiteral("Remove ") +
                  QString::fromStdString((fixture.folder / "one").string()));
    // The focus stays where the removed row was: on the next row's button, then on "Add
    // Folder…" (it was lost with the row's button).
    view.activateWindow();
    view.removeButtons().first()->setFocus(Qt::TabFocusReason);
    // The buttons are asked for again after each removal, since a removed row takes its button
    // with it.
    QTest::mouseClick(view.removeButtons().first(), Qt::LeftButton);
    EXPECT_EQ(fixture.storedPaths(),
              QStringList{QString::fromStdString((fixture.folder / "two").string())});
    ASSERT_EQ(view.removeButtons().size(), 1);
    EXPECT_FALSE(view.emptyLabel()->isVisibleTo(&view));
    // focusWidget() gives the child that would hold the focus within its window, so the check
    // holds even if the desktop never made the window active.
    EXPECT_EQ(view.focusWidget(), view.removeButtons().first());

    QTest::mouseClick(view.removeButtons().first(), Qt::LeftButton);
    EXPECT_EQ(view.focusWidget(), view.addButton());
    EXPECT_TRUE(fixture.store.excludedPaths().empty());
    EXPECT_TRUE(view.emptyLabel()->isVisibleTo(&view));
    EXPECT_FALSE(view.list()->isVisibleTo(&view));
    EXPECT_TRUE(fixture.persisted().toStringList().isEmpty());
}

TEST(SettingsView, KeepsTheListBetweenItsLeastAndMostHeights)
{
    // One folder leaves the list with nothing to scroll, while thirty need more than its greatest
    // height, so the rest has to be reached by scrolling.
    const struct
    {
        const char *name;
        int folders;
        bool scrolls;
    } cases[] = {
        {"one folder", 1, false},
        {"many folders", 30, true},
    };
    for (const auto &c : cases) {
        Fixture fixture;
        for (int index = 0; index < c.folders; ++index)
            fixture.store.add(fixture.folder / ("folder-" + std::to_string(index)));
        SettingsView view(fixture.store, [](QWidget *, auto) {});
        showAt(view, QSize(700, 900));
        auto *area = view.list()->findChild<QScrollArea *>();
        ASSERT_NE(area, nullptr) << c.name;
        EXPECT_GE(view.list()->height(), exclusionListMinimumHeight) << c.name;
        EXPECT_LE(view.list()->height(), exclusionListMaximumHeight) << c.name;
        // A scroll bar with a maximum above 0 has content taller than its viewport.
        EXPECT_EQ(area->verticalScrollBar()->maximum() > 0, c.scrolls) << c.name;
    }
}

TEST(SettingsView, ShowsALongPathWhole)
{
    Fixture fixture;
    const fs::path deep = fixture.folder /
                          "a-very-long-folder-name-without-any-spaces-at-all-that-goes-on/and-on/"
                          "and-on-until-it-is-far-wider-than-the-screen-itself-ever-was";
    fixture.store.add(deep);
    SettingsView view(fixture.store, [](QWidget *, auto) {});
    showAt(view, QSize(500, 640));

    const QList<QLabel *> labels = view.list()->findChildren<QLabel *>();
    // The list holds a single label for the one row. Asserted because first() needs a list that is
    // not empty.
    ASSERT_EQ(labels.size(), 1);
    EXPECT_TRUE(labels.first()->wordWrap());
    // The label's text has zero-width spaces that let it wrap. They are taken out before
    // comparing, as the path itself does not contain them.
    EXPECT_EQ(labels.first()->text().remove(QChar(0x200B)), QString::fromStdString(deep.string()));
    // One break point follows each separator, the leading one included, so "/a/b" gains two
    // characters.
    EXPECT_EQ(wrappablePath("/a/b"), QStringLiteral("/\u200Ba/\u200Bb"));
    // Wrapped onto several lines rather than cut.
    EXPECT_GT(labels.first()->height(), 2 * labels.first()->fontMetrics().height());
}

// Picked folders once lost their bytes when converted as UTF-8 rather than as file names.
// The folder dialog opened in the working folder of the process.
TEST(SettingsView, TheFolderDialogOpensInTheHomeFolderAndHandsTheFocusBack)
{
    // The accent and the space in the home folder's name put the conversion between dialog text
    // and path to the test as well.
    SorrelTesting::TempHome home("Ana Café");
    QWidget window;
    auto *add = new QPushButton(QStringLiteral("Add Folder…"), &window);
    showAt(window, QSize(400, 300));
    window.activateWindow();
    add->setFocus();
    // The outer optional tells whether the callback ran, the inner one which folder it brought. A
    // cancelled dialog gives a set outer value with an empty one inside.
    std::optional<std::optional<fs::path>> answered;
    // Returns with the dialog still open, which is why it can be found as a child of the window
    // and rejected below.
    pickFolderWithDialog(&window, [&](std::optional<fs::path> folder) { answered = folder; });
    auto *dialog = window.findChild<QFileDialog *>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(folderFromDialogText(dialog->directory().absolutePath()), home.home());
    dialog->reject();
    ASSERT_TRUE(answered.has_value());
    EXPECT_FALSE(answered->has_value());
    EXPECT_EQ(window.focusWidget(), add);
}

TEST(SettingsView, TurnsADialogsFolderTextBackIntoTheSamePath)
{
    // The names are given as raw bytes and compared byte for byte. A hex escape takes in all hex
    // digits that follow it, so a new name with a letter from a to f right after an escape has to
    // be split into two literals.
    const struct
    {
        const char *name;
        std::string bytes;
    } cases[] = {
        {"ascii", "/Users/ana/Projects"},
        {"accented", "/Users/ana/Caf\xC3\xA9 Notes"},
        {"emoji", "/Users/ana/\xF0\x9F\x97\x82 Archive"},
        {"spaces and separators", "/Volumes/Back Up/a b/c"},
    };
    for (const auto &testCase : cases) {
        // A dialog's text is the file name as Qt decodes it.
        const QString shown = QFile::decodeName(QByteArray::fromStdString(testCase.bytes));
        EXPECT_EQ(folderFromDialogText(shown).string(), testCase.bytes) << testCase.name;
        // Taking the break points out of the display text must give back exactly what the dialog
        // showed.
        EXPECT_EQ(wrappablePath(folderFromDialogText(shown)).remove(QChar(0x200B)), shown)
            << testCase.name;
    }
}

// A folder whose name is not valid UTF-8 came back from the dialog with its bytes replaced, and
// that path, which names no folder, was added silently.
TEST(SettingsView, AddsNothingAndSaysSoWhenThePickedFolderCannotBeFound)
{
    Fixture fixture;
    const fs::path latin1 = fixture.folder / "Caf\xE9 Notes";
    const fs::path plain = fixture.folder / "Notes";
    const fs::path file = fixture.folder / "notes.txt";
    fs::create_directory(latin1);
    fs::create_directory(plain);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // steps use it.
    std::ofstream(file) << "x";
    fs::create_directory_symlink(plain, fixture.folder / "link");
    // What the dialog answers for the folder: its name as Qt decodes it, then encoded back.
    const fs::path fromDialog =
        folderFromDialogText(QFile::decodeName(QByteArray::fromStdString(latin1.string())));
    // The first step depends on this: had the name come through unchanged, the pick would be a
    // real folder and no alert would be due.
    ASSERT_NE(fromDialog, latin1);

    FakePicker picker;
    SettingsView view(fixture.store, picker.picker());
    showAt(view, QSize(700, 640));
    const QString plainText = QString::fromStdString(plain.string());
    const QString linkText = QString::fromStdString((fixture.folder / "link").string());
    // A pick that is no existing folder raises the alert and leaves the list alone, and the next
    // good pick clears the alert again. The link counts as a folder because its target is one. It
    // is listed under its own path, and so is not taken for a second "Notes".
    const struct
    {
        const char *name;
        fs::path pick;
        bool alerts;
        QStringList listed;
    } steps[] = {
        {"a name the dialog mangled", fromDialog, true, {}},
        {"an existing folder", plain, false, {plainText}},
        {"a path that names nothing", fixture.folder / "gone", true, {plainText}},
        {"a file", file, true, {plainText}},
        {"a link to a folder", fixture.folder / "link", false, {plainText, linkText}},
    };
    for (const auto &step : steps) {
        picker.answer = step.pick;
        QTest::mouseClick(view.addButton(), Qt::LeftButton);
        EXPECT_EQ(fixture.storedPaths(), step.listed) << step.name;
        EXPECT_EQ(view.alertLabel()->isVisibleTo(&view), step.alerts) << step.name;
        if (step.alerts) {
            EXPECT_EQ(view.alertLabel()->text(), folderNotFoundText(step.pick)) << step.name;
            // The message must also name the picked path as the user saw it, once its zero-width
            // spaces are removed.
            EXPECT_TRUE(
                view.alertLabel()
                    ->text()
                    .remove(QChar(0x200B))
                    .contains(QFile::decodeName(QByteArray::fromStdString(step.pick.string()))))
                << step.name;
            // With automatic format detection a folder name that looks like markup could be
            // rendered as rich text instead of being shown as it is.
            EXPECT_EQ(view.alertLabel()->textFormat(), Qt::PlainText) << step.name;
        }
    }
    // The stored settings hold only the two good picks, in the order they were made.
    EXPECT_EQ(fixture.persisted().toStringList(), (QStringList{plainText, linkText}));
}
