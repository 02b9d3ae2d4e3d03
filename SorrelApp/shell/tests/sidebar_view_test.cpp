/*
 * Shows real SidebarView widgets and checks the order and flags of their entries, selection by
 * mouse and arrow keys, the fitting of the product name, and the colours of the scroll handle and
 * focus ring. An entry counts as a row when it carries data under itemRole and as a section header
 * when it does not. Tests that click, type or compare pixels wait for the window first, since item
 * positions and focus depend on it. The focus test changes the shared appearance and puts it back
 * at its end.
 */
#include "SorrelApp/shell/SidebarView.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

#include "design-system/Appearance.h"
#include "design-system/ControlColors.h"
#include "design-system/SRColor.h"

using namespace SorrelApp;

namespace {

// The sidebar's entries from top to bottom: a section header as "[title]", a row as its title.
QStringList entries(const QListWidget &list)
{
    QStringList texts;
    for (int row = 0; row < list.count(); ++row) {
        const QListWidgetItem *entry = list.item(row);
        // A header is known by its missing itemRole data, not by its text: "Security" without data
        // comes out as "[Security]", while "Settings" with data stays as it is.
        texts << (entry->data(SidebarView::itemRole).isValid()
                      ? entry->text()
                      : QStringLiteral("[%1]").arg(entry->text()));
    }
    return texts;
}

QListWidgetItem *entryWithText(const QListWidget &list, const QString &text)
{
    // Headers match as well as rows, because only the text is compared. A text that is not listed
    // gives null, which the caller must check before clicking.
    const auto found = list.findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

void click(QListWidget &list, QListWidgetItem *entry)
{
    // visualItemRect answers in viewport coordinates, so the click goes to the viewport and not to
    // the list itself. The entry has to be in view, or its centre lies outside the viewport.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, list.visualItemRect(entry).center());
}

} // namespace

TEST(SidebarView, ListsTheRowsUnderTheirSectionHeadersInOrder)
{
    SidebarView sidebar;
    const QStringList expected = {"Dashboard",         "Smart Scan",
                                  "[Clean Up]",        "System Junk",
                                  "Duplicate Files",   "Duplicate Photos",
                                  "App Leftovers",     "Trash / Bin",
                                  "Large & Old Files", "Downloads",
                                  "Developer Junk",    "[Security]",
                                  "Malware Scan",      "Vulnerability Check",
                                  "Privacy Traces",    "Permissions",
                                  "Startup Items",     "[Organise]",
                                  "File Organiser",    "Smart Archive",
                                  "Storage Map",       "[Applications]",
                                  "Uninstaller",       "App Updater",
                                  "Scheduler",         "Reports",
                                  "Quarantine",        "Settings"};
    EXPECT_EQ(entries(*sidebar.list()), expected);

    int rows = 0;
    for (int row = 0; row < sidebar.list()->count(); ++row) {
        const QListWidgetItem *entry = sidebar.list()->item(row);
        const bool isRow = entry->data(SidebarView::itemRole).isValid();
        rows += isRow ? 1 : 0;
        EXPECT_EQ(bool(entry->flags() & Qt::ItemIsSelectable), isRow)
            << entry->text().toStdString();
        EXPECT_EQ(bool(entry->flags() & Qt::ItemIsEnabled), isRow) << entry->text().toStdString();
        if (isRow) {
            EXPECT_FALSE(entry->icon().isNull()) << entry->text().toStdString();
            // The row keeps its item's id, and the id its title.
            const auto item = SorrelCore::fromText<SidebarItem>(
                entry->data(SidebarView::itemRole).toString().toStdString());
            ASSERT_TRUE(item) << entry->text().toStdString();
            EXPECT_EQ(entry->text().toStdString(), title(*item));
        }
    }
    // The expected list has 28 entries, 4 of them headers, which leaves 24 rows; adding a row
    // changes both this number and that list.
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(sidebar.productLabel()->text(), QStringLiteral("Quillmere® Sorrel"));
}

TEST(SidebarView, StartsAtTheDashboardAndFollowsClicksOnRowsOnly)
{
    SidebarView sidebar;
    sidebar.resize(240, 900);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    EXPECT_EQ(sidebar.selection(), SidebarItem::dashboard);
    ASSERT_NE(sidebar.list()->currentItem(), nullptr);
    EXPECT_EQ(sidebar.list()->currentItem()->text(), QStringLiteral("Dashboard"));
    EXPECT_TRUE(sidebar.list()->currentItem()->isSelected());

    // Made after the initial selection, so the count holds only what the clicks cause.
    QSignalSpy changed(&sidebar, &SidebarView::selectionChanged);
    const struct
    {
        const char *click;
        SidebarItem selection;
        // The running total after the step, not what the step adds: the header and the second
        // click on Privacy Traces both leave it at 1, and Settings brings it to 2. The trailing
        // underscore avoids Qt's signals macro.
        int signals_;
    } steps[] = {
        {"Privacy Traces", SidebarItem::privacyAudit, 1},
        {"[Security]", SidebarItem::privacyAudit, 1},
        {"Privacy Traces", SidebarItem::privacyAudit, 1},
        {"Settings", SidebarItem::settings, 2},
        {"Dashboard", SidebarItem::dashboard, 3},
    };
    for (const auto &step : steps) {
        QString text = QString::fromUtf8(step.click);
        // The brackets only mark a header in the table: "[Security]" has 10 characters, so mid(1,
        // 8) gives the entry's text, "Security".
        if (text.startsWith('['))
            text = text.mid(1, text.size() - 2);
        QListWidgetItem *entry = entryWithText(*sidebar.list(), text);
        ASSERT_NE(entry, nullptr) << step.click;
        click(*sidebar.list(), entry);
        EXPECT_EQ(sidebar.selection(), step.selection) << step.click;
        EXPECT_EQ(changed.count(), step.signals_) << step.click;
    }
    EXPECT_EQ(changed.last().at(0).value<SidebarItem>(), SidebarItem::dashboard);
}

TEST(SidebarView, ArrowKeysStepOverSectionHeaders)
{
    // The steps count on a new sidebar starting at Dashboard. The second Down passes over the
    // header Clean Up to reach System Junk, and Up passes over it again on the way back to Smart
    // Scan.
    SidebarView sidebar;
    sidebar.resize(240, 900);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    sidebar.list()->setFocus();
    const struct
    {
        Qt::Key key;
        SidebarItem selection;
    } steps[] = {
        {Qt::Key_Down, SidebarItem::smartScan},
        {Qt::Key_Down, SidebarItem::systemJunk},
        {Qt::Key_Up, SidebarItem::smartScan},
    };
    for (const auto &step : steps) {
        QTest::keyClick(sidebar.list(), step.key);
        EXPECT_EQ(sidebar.selection(), step.selection) << toText(step.selection);
    }
}

TEST(SidebarView, ProductNameShrinksToItsLimitBeforeItIsCut)
{
    // The expected scale is available / natural, held between 0.85 and 1: 90 / 100 gives 0.9,
    // while 50 / 100 gives 0.5 and is raised to 0.85. A natural width of 0 has to give 1, not a
    // division by zero.
    const struct
    {
        const char *name;
        double natural;
        double available;
        double scale;
    } cases[] = {
        {"fits", 100, 200, 1.0},        {"fits exactly", 100, 100, 1.0},
        {"shrinks", 100, 90, 0.9},      {"shrinks to the limit", 100, 85, 0.85},
        {"then is cut", 100, 50, 0.85}, {"nothing to draw", 0, 10, 1.0},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(productNameScale(c.natural, c.available), c.scale) << c.name;

    // A narrow sidebar keeps the name on one line, cut with an ellipsis.
    SidebarView sidebar;
    sidebar.resize(90, 600);
    sidebar.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sidebar));
    EXPECT_FALSE(sidebar.productLabel()->wordWrap());
    EXPECT_TRUE(sidebar.productLabel()->text().endsWith(QStringLiteral("…")));
}

TEST(SidebarView, ScrollHandleStandsOutFromTheSidebarInBothAppearances)
{
    namespace SR = SorrelDesignSystem;
    const struct
    {
        SR::Appearance appearance;
        const char *handle;
    } cases[] = {{SR::Appearance::light, "#857e71"}, {SR::Appearance::dark, "#76818b"}};
    for (const auto &row : cases) {
        const QColor handle = sidebarScrollHandleColor(row.appearance);
        EXPECT_EQ(handle.name(), row.handle);
        // Ties the handle to backgroundSecondary: a change to either colour must keep a contrast
        // of at least 3 to 1 in both appearances.
        EXPECT_GE(
            SR::contrastRatio(handle, SR::SRColor::backgroundSecondary.resolve(row.appearance)),
            3.0)
            << row.handle;
    }
}

// Focus was invisible on the sidebar.
TEST(SidebarView, TheCurrentRowShowsTheFocusRingWhileTheListHasTheFocus)
{
    const SorrelDesignSystem::Appearance before = SorrelDesignSystem::currentAppearance();
    for (const auto appearance :
         {SorrelDesignSystem::Appearance::light, SorrelDesignSystem::Appearance::dark}) {
        SorrelDesignSystem::applyAppearance(appearance);
        SidebarView sidebar;
        sidebar.resize(220, 640);
        sidebar.show();
        sidebar.activateWindow();
        // Only a widget in the active window has the keyboard focus, so waiting for exposure, as
        // the tests above do, is not enough here.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sidebar));
        QListWidget &list = *sidebar.list();
        list.setFocus(Qt::MouseFocusReason);
        QTest::keyClick(&list, Qt::Key_Down);
        const QRect row = list.visualItemRect(list.currentItem());
        // The row's highlight starts 8 px in; the ring is its outer two pixels.
        const QPoint onRing(row.left() + 8, row.center().y());
        const QColor ring = SorrelDesignSystem::focusRingColor.resolve(appearance);
        EXPECT_NE(list.viewport()->grab().toImage().pixelColor(onRing), ring)
            << "a click alone shows no ring";
        // As a Tab press into the list does.
        sidebar.setAttribute(Qt::WA_KeyboardFocusChange);
        EXPECT_EQ(list.viewport()->grab().toImage().pixelColor(onRing), ring);
        list.clearFocus();
        // The attribute is still set, so this shows that losing the focus is enough to remove the
        // ring.
        EXPECT_NE(list.viewport()->grab().toImage().pixelColor(onRing), ring);
    }
    SorrelDesignSystem::applyAppearance(before);
}
