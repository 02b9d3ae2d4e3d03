/*
 * Checks an action list from its plain row data up to real key presses. The first tests call the
 * geometry and description functions and the model directly, with no window. The keyboard tests
 * build a ListWindow, where a key goes to the focused view, comes out of the model as a signal and
 * ends up as text in `pressed`. The last tests swap the model's rows under a live view and look at
 * which row and button the keyboard is left on. ListWindow has to be the active window, because Qt
 * reports no focus widget otherwise.
 */
#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/CheckableList.h"

#include <initializer_list>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>

using namespace SorrelApp;

// Heights and widths come in as plain numbers, so the expected rectangles hold whatever font the
// machine has. The rectangle is 80 high while the first case needs 66, which shows that the lines
// are placed from the top and not centred in the row.
TEST(ActionRowGeometry, ButtonsAtTheTrailingEdgeThenTheTrailingTextThenTheTextColumn)
{
    const ActionLineHeights heights{.headline = 20, .mono = 16, .caption = 14, .button = 28};
    const QRect rect(0, 100, 600, 80);
    // The first case adds up from the right: 600 - 16 is 584, the 60 px button starts at 524, the
    // 70 px one at 524 - 12 - 70 = 442, the trailing text at 442 - 12 - 40 = 390, and the text
    // column gets 390 - 12 - 16 = 362. The trailing text is 20 high beside a 28 px button, so it
    // sits 4 lower, at 108, to share its centre. With neither buttons nor trailing text no gap is
    // kept: 600 - 32 = 568.
    const struct
    {
        const char *name;
        bool hasPath;
        bool hasDetail;
        int trailingWidth;
        std::vector<int> actionWidths;
        // Members a case leaves out keep their default, so a line the row doesn't have must come
        // back as a null rectangle and not as an empty one at some y.
        ActionRowGeometry expected;
        int height;
    } cases[] = {
        {"two buttons and a size",
         true,
         true,
         40,
         {70, 60},
         {.title = QRect(16, 104, 362, 20),
          .path = QRect(16, 128, 362, 16),
          .detail = QRect(16, 148, 362, 14),
          .trailing = QRect(390, 108, 40, 20),
          .actions = {QRect(442, 104, 70, 28), QRect(524, 104, 60, 28)}},
         4 + 20 + 4 + 16 + 4 + 14 + 4},
        {"no buttons, no path: the name alone sets the height",
         false,
         false,
         0,
         {},
         {.title = QRect(16, 104, 568, 20)},
         4 + 20 + 4},
    };
    for (const auto &c : cases) {
        const ActionRowGeometry got = actionRowGeometry(rect, heights, c.hasPath, c.hasDetail,
                                                        c.trailingWidth, c.actionWidths);
        EXPECT_EQ(got.title, c.expected.title) << c.name;
        EXPECT_EQ(got.path, c.expected.path) << c.name;
        EXPECT_EQ(got.detail, c.expected.detail) << c.name;
        EXPECT_EQ(got.trailing, c.expected.trailing) << c.name;
        EXPECT_EQ(got.actions, c.expected.actions) << c.name;
        // The height is worked out without a rectangle, so it has to use the same 4 px gaps as the
        // geometry. The first case gives 66: the 28 px buttons fit beside the text lines and add
        // nothing.
        EXPECT_EQ(actionRowHeight(heights, c.hasPath, c.hasDetail, !c.actionWidths.empty()),
                  c.height)
            << c.name;
    }
}

// trigger() looks up the row by key and the button by id, and its result says whether the press
// was announced. A disabled button, an unknown id in a listed row and an unknown row are the three
// refusals.
TEST(ActionListModel, TriggersOnlyAnEnabledButtonOfAListedRow)
{
    ActionListModel model;
    model.setRows(
        {{.key = QStringLiteral("a"),
          .title = QStringLiteral("A"),
          .actions = {
              {QStringLiteral("go"), QStringLiteral("Go")},
              {.id = QStringLiteral("off"), .text = QStringLiteral("Off"), .enabled = false}}}});
    QSignalSpy triggered(&model, &ActionListModel::actionTriggered);
    EXPECT_TRUE(model.trigger(QStringLiteral("a"), QStringLiteral("go")));
    EXPECT_FALSE(model.trigger(QStringLiteral("a"), QStringLiteral("off")));
    EXPECT_FALSE(model.trigger(QStringLiteral("a"), QStringLiteral("none")));
    EXPECT_FALSE(model.trigger(QStringLiteral("b"), QStringLiteral("go")));
    // One emission after four calls shows that the refused ones stayed silent. A mismatch ends the
    // test here, since the next lines index the first emission.
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_EQ(triggered[0][0].toString(), QStringLiteral("a"));
    EXPECT_EQ(triggered[0][1].toString(), QStringLiteral("go"));
}

// The description names each button with the way to press it. The first enabled button answers to
// Return, a later one needs Tab first, a button with its own key names that key, and a disabled
// one is "unavailable" and doesn't count as first. So with Restore disabled, Reveal gets "Return"
// and the Restore after it "Tab, then Return".
TEST(ActionListModel, AScreenReaderHearsTheRowsNameAndItsButtonsWithTheirKeys)
{
    const RowAction restore{QStringLiteral("restore"), QStringLiteral("Restore")};
    const RowAction reveal{QStringLiteral("reveal"), QStringLiteral("Reveal")};
    const RowAction remove{
        .id = QStringLiteral("delete"), .text = QStringLiteral("Delete"), .key = Qt::Key_Delete};
    // Disabled copies, so the enabled originals stay usable in the other cases.
    RowAction busyRestore = restore;
    busyRestore.enabled = false;
    RowAction busyRemove = remove;
    busyRemove.enabled = false;
    const struct
    {
        const char *name;
        ActionRow row;
        QString description;
    } cases[] = {
        {"the first by Return, Delete by its key",
         {.key = QStringLiteral("a"),
          .title = QStringLiteral("a.log"),
          .actions = {restore, remove}},
         QStringLiteral("Restore: Return. Delete: Delete key.")},
        {"the second by Tab, then Return",
         {.key = QStringLiteral("a"),
          .title = QStringLiteral("a.zip"),
          .actions = {reveal, restore}},
         QStringLiteral("Reveal: Return. Restore: Tab, then Return.")},
        {"a busy row's buttons are unavailable",
         {.key = QStringLiteral("a"),
          .title = QStringLiteral("a.log"),
          .actions = {busyRestore, busyRemove}},
         QStringLiteral("Restore: unavailable. Delete: unavailable.")},
        {"Return presses the first enabled button",
         {.key = QStringLiteral("a"),
          .title = QStringLiteral("a.zip"),
          .actions = {busyRestore, reveal, restore}},
         QStringLiteral("Restore: unavailable. Reveal: Return. Restore: Tab, then Return.")},
        {"no buttons", {.key = QStringLiteral("a"), .title = QStringLiteral("a.txt")}, QString()},
        {"a section",
         {.title = QStringLiteral("Archived"), .isSection = true, .actions = {restore}},
         QString()},
    };
    for (const auto &c : cases) {
        // The text is read from the function and again through the model's role below, so the two
        // can't drift apart.
        EXPECT_EQ(rowActionsDescription(c.row), c.description) << c.name;
        ActionListModel model;
        model.setRows({c.row});
        const QModelIndex index = model.index(0);
        EXPECT_EQ(index.data(Qt::AccessibleTextRole).toString(), c.row.title) << c.name;
        EXPECT_EQ(index.data(Qt::AccessibleDescriptionRole).toString(), c.description) << c.name;
        EXPECT_EQ(index.data(rowKeyRole).toString(), c.row.isSection ? QString() : c.row.key)
            << c.name;
        // The keyboard passes over a heading.
        EXPECT_EQ(bool(model.flags(index) & Qt::ItemIsEnabled), !c.row.isSection) << c.name;
    }
}

namespace {

// A window holding a button, an action list and a button, in that Tab order, the list over
// `rows`, every press of a row's button written down as "key:action".
struct ListWindow
{
    // Qt's default Tab order is the order in which the children are made, so `before`, the list
    // and `after` must be created in this sequence. Otherwise Tab and Shift+Tab would leave the
    // list towards the wrong neighbour.
    explicit ListWindow(std::vector<ActionRow> rows)
    {
        auto *column = new QVBoxLayout(&window);
        before = new QPushButton(QStringLiteral("Scan"), &window);
        model.setRows(std::move(rows));
        list = new ActionListView(&model, &window);
        after = new QPushButton(QStringLiteral("Next"), &window);
        for (QWidget *part : std::initializer_list<QWidget *>{before, list, after})
            column->addWidget(part);
        // The handler keeps `this`. That holds because a QWidget member can be neither copied nor
        // moved, so a ListWindow stays at the address where it was built.
        QObject::connect(&model, &ActionListModel::actionTriggered, &window,
                         [this](const QString &key, const QString &action) {
                             pressed.push_back(key + QLatin1Char(':') + action);
                         });
        window.resize(700, 500);
        window.show();
        window.activateWindow();
        // GoogleTest's fatal assertions can't be used in a constructor, so a window that fails to
        // become active is recorded here and the test runs on.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    QWidget window;
    ActionListModel model;
    QPushButton *before = nullptr;
    ActionListView *list = nullptr;
    QPushButton *after = nullptr;
    QStringList pressed;
};

RowAction plain(const char *id, const char *text, bool enabled = true)
{
    return {.id = QString::fromLatin1(id), .text = QString::fromLatin1(text), .enabled = enabled};
}

ActionRow row(const char *key, std::vector<RowAction> actions = {})
{
    return {.key = QString::fromLatin1(key),
            .title = QString::fromLatin1(key) + QStringLiteral(".zip"),
            .actions = std::move(actions)};
}

ActionRow section(const char *title)
{
    return {.title = QString::fromLatin1(title), .isSection = true};
}

// Each row stands for one situation: "a" has two plain buttons, "b" one that answers to Delete,
// "c" nothing but a disabled button, and "d" no button. One heading sits above the first row and
// one between "c" and "d", so both Up and Down meet one.
std::vector<ActionRow> keyboardRows()
{
    RowAction remove = plain("delete", "Delete");
    remove.key = Qt::Key_Delete;
    return {section("Candidates"),
            row("a", {plain("reveal", "Reveal"), plain("restore", "Restore")}),
            row("b", {plain("restore", "Restore"), remove}),
            row("c", {plain("archive", "Archive", false)}),
            section("Archived"),
            row("d")};
}

} // namespace

TEST(ActionListKeyboard, ArrowsMoveThroughRowsTabThroughButtonsAndKeysPressThem)
{
    // A case is an entry into the list followed by keys. For example Down, Delete, Tab, Backspace:
    // Down reaches "b" on button 0, Delete presses its Delete button from there, Tab moves to
    // button 1, and Backspace presses Delete again, which gives "b:delete" twice and leaves the
    // keyboard on 1.
    const struct
    {
        const char *name;
        Qt::FocusReason entry; // how the keyboard comes into the list
        std::vector<Qt::Key> keys;
        QStringList pressed;
        const char *current; // the current row's key afterwards
        // 0 is also the value for a row with no button to stand on, as in the cases that end on
        // "c" and "d". The value stays as it was once the focus has left the list.
        int focusedAction;
        bool listKeepsFocus;
    } cases[] = {
        {"Return presses the first row's first button",
         Qt::TabFocusReason,
         {Qt::Key_Return},
         {QStringLiteral("a:reveal")},
         "a",
         0,
         true},
        {"so do Enter and Space",
         Qt::TabFocusReason,
         {Qt::Key_Enter, Qt::Key_Space},
         {QStringLiteral("a:reveal"), QStringLiteral("a:reveal")},
         "a",
         0,
         true},
        {"Tab stands on the second button, which Return presses",
         Qt::TabFocusReason,
         {Qt::Key_Tab, Qt::Key_Return},
         {QStringLiteral("a:restore")},
         "a",
         1,
         true},
        {"Tab past the last button leaves the list",
         Qt::TabFocusReason,
         {Qt::Key_Tab, Qt::Key_Tab},
         {},
         "a",
         1,
         false},
        {"Shift+Tab goes back to the first button",
         Qt::TabFocusReason,
         {Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return},
         {QStringLiteral("a:reveal")},
         "a",
         0,
         true},
        {"Shift+Tab into the list stands on the last button",
         Qt::BacktabFocusReason,
         {Qt::Key_Return},
         {QStringLiteral("a:restore")},
         "a",
         1,
         true},
        {"Shift+Tab from the first button leaves the list",
         Qt::TabFocusReason,
         {Qt::Key_Backtab},
         {},
         "a",
         0,
         false},
        {"Down moves to the next row, on its first button",
         Qt::TabFocusReason,
         {Qt::Key_Tab, Qt::Key_Down, Qt::Key_Return},
         {QStringLiteral("b:restore")},
         "b",
         0,
         true},
        {"Delete presses the row's Delete button from any of its buttons",
         Qt::TabFocusReason,
         {Qt::Key_Down, Qt::Key_Delete, Qt::Key_Tab, Qt::Key_Backspace},
         {QStringLiteral("b:delete"), QStringLiteral("b:delete")},
         "b",
         1,
         true},
        {"Delete on a row without a Delete button does nothing",
         Qt::TabFocusReason,
         {Qt::Key_Delete},
         {},
         "a",
         0,
         true},
        {"a disabled button is neither pressed nor a Tab stop",
         Qt::TabFocusReason,
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Return, Qt::Key_Space, Qt::Key_Tab},
         {},
         "c",
         0,
         false},
        {"Down passes over a heading; a row without buttons presses nothing",
         Qt::TabFocusReason,
         {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Return},
         {},
         "d",
         0,
         true},
        {"Up stops at the first row, not on the heading above it",
         Qt::TabFocusReason,
         {Qt::Key_Up, Qt::Key_Return},
         {QStringLiteral("a:reveal")},
         "a",
         0,
         true},
    };
    for (const auto &c : cases) {
        // A new window for each case, so the current row, the focused button and `pressed` start
        // afresh.
        ListWindow shown(keyboardRows());
        // The reason matters: Shift+Tab into the list stands on the last button of the row, Tab on
        // the first.
        shown.list->setFocus(c.entry);
        // The focus widget is asked for again before each key, so a key that follows a Tab out of
        // the list would go to the neighbour, as it does for a user.
        for (const Qt::Key key : c.keys)
            QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_EQ(shown.pressed, c.pressed) << c.name;
        EXPECT_EQ(shown.list->currentKey(), QString::fromLatin1(c.current)) << c.name;
        EXPECT_EQ(shown.list->focusedAction(), c.focusedAction) << c.name;
        EXPECT_EQ(QApplication::focusWidget() == shown.list, c.listKeepsFocus) << c.name;
    }
}

TEST(ActionListKeyboard, AClickOnAButtonMakesItsRowCurrentOnThatButton)
{
    ListWindow shown(keyboardRows());
    const int b = shown.model.rowOf(QStringLiteral("b"));
    // The click goes to the viewport, which is the widget that receives an item view's mouse
    // events, at the centre of the button with that id in that row.
    QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, {},
                      shown.list->actionCentre(b, QStringLiteral("delete")));
    EXPECT_EQ(shown.pressed, QStringList{QStringLiteral("b:delete")});
    EXPECT_EQ(shown.list->currentKey(), QStringLiteral("b"));
    EXPECT_EQ(shown.list->focusedAction(), 1);
}

// The keyboard went back to the first row whenever a list got a new set of rows.
TEST(InsetListPlace, TheCurrentRowOutlivesANewSetOfRows)
{
    // The cases follow one rule. A row whose key is still there stays current with its button.
    // Otherwise the first surviving row after it takes over on its first button, then one before
    // it, and with no row left nothing is current. So with "b" current, going from a, b, c, d to
    // c, d gives "c", although "d" now has the old index of "b". Headings are passed over.
    const struct
    {
        const char *name;
        std::vector<ActionRow> before;
        const char *current; // "" for none
        int focusedAction;
        std::vector<ActionRow> after;
        const char *expected;
        int expectedAction;
    } cases[] = {
        {"the same row, moved down",
         {row("a"), row("b"), row("c")},
         "b",
         0,
         {row("x"), row("a"), row("b"), row("c")},
         "b",
         0},
        {"the same row keeps the button the keyboard stands on",
         {row("a"), row("b", {plain("restore", "Restore", false), plain("delete", "Delete")})},
         "b",
         1,
         {row("a"), row("b", {plain("restore", "Restore"), plain("delete", "Delete")})},
         "b",
         1},
        {"a row gone: the one that took its place, on its first button",
         {row("a"), row("b", {plain("restore", "Restore"), plain("delete", "Delete")}),
          row("c", {plain("restore", "Restore"), plain("delete", "Delete")})},
         "b",
         1,
         {row("a"), row("c", {plain("restore", "Restore"), plain("delete", "Delete")})},
         "c",
         0},
        {"it and the row above gone: the first after them, not the one at its place",
         {row("a"), row("b"), row("c"), row("d")},
         "b",
         0,
         {row("c"), row("d")},
         "c",
         0},
        {"the last row gone: the one before it",
         {row("a"), row("b"), row("c")},
         "c",
         0,
         {row("a"), row("b")},
         "b",
         0},
        {"a heading in its place: the next row after it",
         {row("a"), row("b"), row("c")},
         "b",
         0,
         {row("a"), section("Archived"), row("c")},
         "c",
         0},
        {"only a heading after it: the row before",
         {row("a"), row("b")},
         "b",
         0,
         {row("a"), section("Archived")},
         "a",
         0},
        {"every row gone", {row("a"), row("b")}, "b", 0, {}, "", 0},
        {"no current row before, none after", {row("a"), row("b")}, "", 0, {row("b")}, "", 0},
    };
    for (const auto &c : cases) {
        ListWindow shown(c.before);
        shown.list->setFocus(Qt::OtherFocusReason);
        if (*c.current != '\0') {
            ASSERT_TRUE(shown.list->setCurrentKey(QString::fromLatin1(c.current))) << c.name;
            // Tabs lead to the button as a user would get there, since each press moves on by one.
            for (int tabs = 0; tabs < c.focusedAction; ++tabs)
                QTest::keyClick(shown.list, Qt::Key_Tab);
        } else {
            // Taking the focus can make the first row current, so the case with no current row has
            // to clear it.
            shown.list->setCurrentIndex({});
        }
        // Nothing is told to the view: it has to find the new place from the model's own signals.
        shown.model.setRows(c.after);
        EXPECT_EQ(shown.list->currentKey(), QString::fromLatin1(c.expected)) << c.name;
        // A heading has no key, so an empty key alone wouldn't prove that no row is current.
        EXPECT_EQ(shown.list->currentIndex().isValid(), *c.expected != '\0') << c.name;
        EXPECT_EQ(shown.list->focusedAction(), c.expectedAction) << c.name;
    }

    // The same for the lists of rows to tick: the keyboard stays where the ticked rows were.
    CheckableListModel model;
    model.setRows(
        {{.key = QStringLiteral("a")}, {.key = QStringLiteral("b")}, {.key = QStringLiteral("c")}});
    // This view is not shown and has no focus, so keeping the place can't depend on either.
    CheckableListView list(&model);
    ASSERT_TRUE(list.setCurrentKey(QStringLiteral("b")));
    model.setRows({{.key = QStringLiteral("a")}, {.key = QStringLiteral("c")}});
    EXPECT_EQ(list.currentKey(), QStringLiteral("c"));
}

// Giving a list the model it already had cut the view off from that model's changes.
TEST(InsetListPlace, TheModelGivenAgainKeepsTheViewFollowingIt)
{
    ListWindow shown({row("a"), row("b")});
    shown.list->setModel(&shown.model);
    ASSERT_TRUE(shown.list->setCurrentKey(QStringLiteral("b")));
    shown.model.setRows({row("a"), row("b"), row("c")});
    // A list view puts off its layout until events are processed, so without this the new third
    // row might have no place yet.
    QApplication::processEvents();
    const QModelIndex last = shown.model.index(2);
    // Going from the index to its rectangle and back by position gives the same row only if the
    // view has laid out the added one.
    EXPECT_EQ(shown.list->indexAt(shown.list->visualRect(last).center()), last);
    EXPECT_EQ(shown.list->currentKey(), QStringLiteral("b"));
}
