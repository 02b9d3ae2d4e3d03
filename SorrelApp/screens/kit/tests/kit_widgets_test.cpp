/*
 * Checks the screen kit's widgets as a user meets them: what they show, which pixels they paint,
 * and where the focus goes. Lists and blocks are filled through their own calls, and then clicked,
 * resized or grabbed. The dialog tests open a box that returns at once and deletes itself after
 * closing, so they hold it in a QPointer and wait for it to turn null. The quarantine flow joins
 * these steps: confirm, hand over, then a result that comes later and may open an alert. The
 * appearance is shared by the whole program, so tests that change it put it back.
 */
#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/EmptyOrBusyBlock.h"
#include "SorrelApp/screens/kit/InsetListView.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/QuarantineFlow.h"
#include "SorrelApp/screens/kit/ResultsStack.h"
#include "SorrelApp/screens/kit/RowList.h"
#include "SorrelApp/screens/kit/ScanProgressBar.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "design-system/Appearance.h"
#include "design-system/ControlColors.h"
#include "design-system/SRColor.h"
#include "testing/EventWaits.h"
#include "testing/PaintedPixels.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>
#include <QVBoxLayout>

using namespace SorrelApp;
namespace SR = SorrelDesignSystem;
using SorrelTesting::channelDistance;

TEST(ElidedLabelWidget, ShowsAShortenedPlainTextAndTheWholeTextAsToolTip)
{
    const QString path = QStringLiteral("/home/user/<b>Library</b>/Caches/com.example/data.bin");
    ElidedLabel label(Qt::ElideMiddle);
    label.setFullText(path);
    // Half the hinted width makes the label shorten its text.
    label.resize(label.sizeHint().width() / 2, label.sizeHint().height());
    label.show();
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_NE(label.text(), path);
    EXPECT_TRUE(label.text().contains(QChar(0x2026)));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral("bin")));
    EXPECT_EQ(label.toolTip(), path);
    // A minimum width of 0 lets a layout squeeze the label as far as it likes. A plain QLabel
    // would hold its column open at the width of its text.
    EXPECT_EQ(label.minimumSizeHint().width(), 0);

    // The hint is asked for while a shortened text is showing, so it has to be worked out from the
    // whole one, or the label could not grow back. Once everything fits, the tool tip has nothing
    // to add and is cleared.
    label.resize(label.sizeHint());
    EXPECT_EQ(label.text(), path);
    EXPECT_TRUE(label.toolTip().isEmpty());
}

TEST(ScreenHeaderWidget, ShowsTitleOptionalLinesAndTintedButtons)
{
    // Sets a known starting appearance, since the colours below are resolved against the current
    // one.
    SR::setCurrentAppearance(SR::Appearance::light);
    ScreenHeader header(QStringLiteral("System <i>Junk</i>"));
    header.show();
    EXPECT_EQ(header.titleLabel()->text(), QStringLiteral("System <i>Junk</i>"));
    EXPECT_EQ(header.titleLabel()->textFormat(), Qt::PlainText);
    // isHidden() asks whether the label itself was hidden, so the answer doesn't depend on whether
    // its window is on screen.
    EXPECT_TRUE(header.captionLabel()->isHidden());
    EXPECT_TRUE(header.countLabel()->isHidden());

    header.setCaption(QStringLiteral("3 items — 4 KB reclaimable"));
    EXPECT_FALSE(header.captionLabel()->isHidden());
    // Hidden, the line keeps its room, so the header does not move.
    const int withCaption = header.sizeHint().height();
    header.setCaption({});
    EXPECT_TRUE(header.captionLabel()->isHidden());
    EXPECT_EQ(header.sizeHint().height(), withCaption);
    header.setCountLine(QStringLiteral("2 groups"));
    EXPECT_FALSE(header.countLabel()->isHidden());

    // Without a colour of its own a button takes the accent colour. The name becomes the object
    // name, by which findChild() finds it again.
    QPushButton *scan = header.addButton(QStringLiteral("scanButton"), QStringLiteral("Scan"));
    QPushButton *other =
        header.addButton(QStringLiteral("otherButton"), QStringLiteral("Other"), SR::SRColor::info);
    EXPECT_EQ(header.findChild<QPushButton *>(QStringLiteral("scanButton")), scan);
    EXPECT_EQ(scan->palette().color(QPalette::ButtonText), SR::SRColor::accent.resolve());
    EXPECT_EQ(other->palette().color(QPalette::ButtonText), SR::SRColor::info.resolve());
    EXPECT_EQ(header.titleLabel()->palette().color(QPalette::WindowText),
              SR::SRColor::textPrimary.resolve());
    EXPECT_NE(header.findChild<QWidget *>(QStringLiteral("divider")), nullptr);

    // A new appearance repaints the token colours.
    SR::applyAppearance(SR::Appearance::dark);
    // The colours follow the new appearance through the event loop, so these checks wait, while
    // those above could read at once.
    SORREL_WAIT_EQ(scan->palette().color(QPalette::ButtonText),
                   SR::SRColor::accent.resolve(SR::Appearance::dark), SorrelTesting::eventWaitMs);
    SORREL_WAIT_EQ(header.titleLabel()->palette().color(QPalette::WindowText),
                   SR::SRColor::textPrimary.resolve(SR::Appearance::dark),
                   SorrelTesting::eventWaitMs);
    SR::applyAppearance(SR::Appearance::light);
}

TEST(EmptyOrBusyBlockWidget, SwitchesBetweenSymbolWithTextAndTheProgressBar)
{
    EmptyOrBusyBlock block;
    block.resize(800, 500);
    block.show();
    block.showEmpty("photo.on.rectangle.angled", SR::SRColor::info,
                    QStringLiteral("No duplicate photos found yet — run a scan"));
    EXPECT_FALSE(block.isBusy());
    EXPECT_TRUE(block.progressBar()->isHidden());
    EXPECT_EQ(block.symbol()->property("symbolName").toString(),
              QStringLiteral("photo.on.rectangle.angled"));
    // Compared by address: the symbol refers to the token itself and not to a colour already
    // resolved for one appearance.
    EXPECT_EQ(block.symbol()->tint(), &SR::SRColor::info);
    EXPECT_EQ(block.symbol()->size(), QSize(40, 40));
    EXPECT_EQ(block.textLabel()->text(),
              QStringLiteral("No duplicate photos found yet — run a scan"));
    EXPECT_EQ(block.textLabel()->textFormat(), Qt::PlainText);
    // Grabbing runs the paint code for this state, which the property checks don't do.
    EXPECT_FALSE(block.grab().isNull());

    const SorrelCore::Timestamp start = SorrelCore::now();
    block.showBusy(0.25, start, QStringLiteral("Enumerating photos…"));
    EXPECT_TRUE(block.isBusy());
    EXPECT_TRUE(block.symbol()->isHidden());
    EXPECT_TRUE(block.textLabel()->isHidden());
    EXPECT_EQ(block.progressBar()->fractionComplete(), 0.25);
    EXPECT_EQ(block.progressBar()->startedAt(), start);
    EXPECT_EQ(block.progressBar()->statusLabel(), QStringLiteral("Enumerating photos…"));
    EXPECT_EQ(block.progressBar()->width(), 360);
    EXPECT_NEAR(block.progressBar()->geometry().center().y(), block.rect().center().y(), 2);
    block.resize(300, 500);
    // The bar gets its new width when the resize has gone through the layout, so the test waits:
    // 300 less 16 px on each side is 268.
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.progressBar()->width() == 300 - 2 * 16; }));
    block.resize(800, 500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.progressBar()->width() == 360; }));

    // With neither a fraction nor a start there is nothing to measure progress by. At the top the
    // 360 px limit is lifted, so the bar runs nearly the full 800 px.
    block.showBusy(std::nullopt, std::nullopt, QStringLiteral("Scanning…"),
                   EmptyOrBusyBlock::BusyPlacement::top);
    ASSERT_TRUE(QTest::qWaitFor([&] { return block.progressBar()->width() > 700; }));
    EXPECT_LT(block.progressBar()->geometry().top(), 40);
}

// Progress bars were about 180 px wide, so the status hid the total: "83590 of 8…23 checked".
TEST(EmptyOrBusyBlockWidget, TheCentredBarTakesUpTo360PxAndTheStatusFitsBesideItsFigures)
{
    // The bar takes the block's width inside its 16 px padding, up to 360 px.
    const struct
    {
        int block;
        int bar;
    } widths[] = {{300, 268}, {391, 359}, {392, 360}, {740, 360}, {1220, 360}};
    for (const auto &c : widths) {
        EmptyOrBusyBlock sized;
        sized.resize(c.block, 400);
        sized.show();
        sized.showBusy(0.5, std::nullopt, QStringLiteral("Scanning…"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return sized.progressBar()->width() == c.bar; }))
            << c.block << " gives " << sized.progressBar()->width();
        EXPECT_NEAR(sized.progressBar()->geometry().center().x(), sized.rect().center().x(), 1)
            << c.block;
    }

    // The content area beside the sidebar at the window's least width, 960 - 220.
    EmptyOrBusyBlock block;
    block.resize(740, 500);
    block.show();
    // One fixed moment serves both as the base of the start times and as the bar's clock, so the
    // elapsed time is exactly `secondsAgo` however slowly the test runs.
    const SorrelCore::Timestamp now = SorrelCore::now();
    const struct
    {
        const char *status;
        double fraction;
        int secondsAgo;
    } cases[] = {{"83590 of 84123 checked", 0.99, 240},
                 {"1234567 of 2345678 checked", 0.5, 3600},
                 {"Library/Caches/com.example.Editor", 0.08, 50}};
    for (const auto &c : cases) {
        block.showBusy(c.fraction, now - std::chrono::seconds(c.secondsAgo),
                       QString::fromUtf8(c.status));
        block.progressBar()->setClock([now] { return now; });
        QApplication::processEvents();
        const auto *status = block.progressBar()->findChild<ElidedLabel *>("statusLabel");
        ASSERT_NE(status, nullptr);
        // The label's text equals the whole status only while nothing is cut from it.
        EXPECT_EQ(status->text(), QString::fromUtf8(c.status)) << c.status;
        // The time left takes room from the status, so the check above would prove little if this
        // label were hidden.
        EXPECT_FALSE(block.progressBar()->findChild<QLabel *>("timeLeftLabel")->isHidden())
            << c.status;
    }
}

namespace {

// The heading takes model row 0, so the row with key "4" is model row 5, and `count` rows make
// count + 1 in the model. Row "1" is the copy to keep: it can't be ticked and brings its own text
// for a screen reader.
std::vector<CheckableRow> manyRows(int count)
{
    std::vector<CheckableRow> rows;
    rows.push_back({.key = QStringLiteral("group"),
                    .title = QStringLiteral("Identical files"),
                    .detail = QStringLiteral("3 copies"),
                    .isSection = true});
    for (int i = 0; i < count; ++i) {
        rows.push_back({.key = QString::number(i),
                        .title = QStringLiteral("file %1.bin").arg(i),
                        .path = QStringLiteral("/home/user/Downloads/file %1.bin").arg(i),
                        .detail = QStringLiteral("Large file"),
                        .trailing = QStringLiteral("%1 KB").arg(i),
                        .checkable = i != 1,
                        .accessibleText =
                            i == 1
                                ? QStringLiteral("file 1.bin, recommended to keep, not selectable")
                                : QString()});
    }
    return rows;
}

} // namespace

// Focus was invisible on list rows: the current row of a focused list was filled at 8 % alpha.
TEST(ListFocus, TheCurrentRowOfAFocusedListShowsTheFocusRingInBothAppearances)
{
    // Kept so that the tests after this one find the appearance they started with.
    const SR::Appearance before = SR::currentAppearance();
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        const char *name = appearance == SR::Appearance::dark ? "dark" : "light";
        SR::applyAppearance(appearance);
        const QColor ring = SR::focusRingColor.resolve(appearance);
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        CheckableListModel checkable;
        checkable.setRows(manyRows(3));
        auto *checkableView = new CheckableListView(&checkable, &window);
        ActionListModel actions;
        actions.setRows({{.key = QStringLiteral("a"),
                          .title = QStringLiteral("old-disk-image.iso"),
                          .actions = {{QStringLiteral("archive"), QStringLiteral("Archive")}}}});
        auto *actionView = new ActionListView(&actions, &window);
        RowList *rows = new RowList(QStringLiteral("findings"), 8, &window);
        const ListRow finding = rows->newRow(QStringLiteral("finding"));
        finding.texts->addWidget(new QLabel(QStringLiteral("Firewall is off"), finding.widget));
        rows->addRow(finding.widget);
        // The three pointers have different types, so the list's element type has to be spelled
        // out.
        for (QWidget *part : std::initializer_list<QWidget *>{checkableView, actionView, rows})
            column->addWidget(part);
        window.resize(600, 600);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // As a Tab press does: the keyboard is in use in the window.
        window.setAttribute(Qt::WA_KeyboardFocusChange);
        EXPECT_EQ(rows->focusPolicy(), Qt::NoFocus) << "its rows take the focus";

        for (QAbstractItemView *view :
             std::initializer_list<QAbstractItemView *>{checkableView, actionView}) {
            view->setFocus(Qt::TabFocusReason);
            // Takes the second row where there is one: 1 % 4 is 1 in the checkable list, which
            // steps over its heading, and 1 % 1 is 0 in the action list, which has one row.
            view->setCurrentIndex(view->model()->index(1 % view->model()->rowCount(), 0));
            const QRect row = view->visualRect(view->currentIndex());
            // 2 px in from the row's left edge, at mid-height: the ring's outer pixel.
            const QPoint onRing(row.left() + 2, row.center().y());
            EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(onRing), ring) << name;
            // The row stays current here and just the focus goes, so a ring still on screen would
            // be marking the current row and not the focus.
            view->clearFocus();
            EXPECT_NE(view->viewport()->grab().toImage().pixelColor(onRing), ring) << name;
        }

        finding.widget->setFocus(Qt::TabFocusReason);
        // For a row widget the ring lies outside the row, 6 px to the sides and 4 px above and
        // below. It is therefore looked for in a grab of the content around it and not in one of
        // the row. The 8 px between rows leave space for it.
        const QRect around = finding.widget->geometry().adjusted(-6, -4, 6, 4);
        const QImage held = rows->widget()->grab().toImage();
        EXPECT_EQ(held.pixelColor(around.left(), around.center().y()), ring) << name;
        EXPECT_EQ(held.pixelColor(around.center().x(), around.top()), ring) << name;
    }
    SR::applyAppearance(before);
}

TEST(CheckableListWidget, TicksRowsByClickAndKeyAndLeavesSectionsAndKeepersAlone)
{
    CheckableListModel model;
    // Enough rows that the view can't have them all laid out at once, which the last part of the
    // test relies on.
    model.setRows(manyRows(5000));
    // "gone" is the key of no row, so the set of ticks may name rows the list doesn't have.
    model.setChecked({QStringLiteral("0"), QStringLiteral("gone")});
    CheckableListView view(&model);
    view.resize(600, 400);
    view.show();
    // Created after the ticks are set, so it counts what the clicks and keys below change.
    QSignalSpy changes(&model, &CheckableListModel::checkedChanged);

    EXPECT_EQ(model.rowCount(), 5001);
    // An unset value, not Qt::Unchecked: a heading has no box at all, and unchecked would promise
    // one.
    EXPECT_EQ(model.index(0).data(Qt::CheckStateRole), QVariant());
    EXPECT_EQ(model.index(1).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(model.index(3).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    // A row without a text of its own is read as "Select" and its title. The keeper's text
    // replaces that, since it can't be selected.
    EXPECT_EQ(model.index(1).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Select file 0.bin"));
    EXPECT_EQ(model.index(2).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("file 1.bin, recommended to keep, not selectable"));
    EXPECT_EQ(model.rowOf(QStringLiteral("4")), 5);

    // A click on the box of row "2" ticks it; a click on its name does not.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.checkboxCentre(3));
    EXPECT_TRUE(model.checked().contains(QStringLiteral("2")));
    ASSERT_EQ(changes.count(), 1);
    // The signal carries the key and the new state, so a listener needs no lookup by row number.
    EXPECT_EQ(changes.at(0).at(0).toString(), QStringLiteral("2"));
    EXPECT_TRUE(changes.at(0).at(1).toBool());
    // 40 px right of the middle is well away from the box. Had the name toggled the row as well,
    // the tick from the click before would be gone.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                      view.visualRect(model.index(3)).center() + QPoint(40, 0));
    EXPECT_TRUE(model.checked().contains(QStringLiteral("2")));

    // The keeper and the section never change.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.checkboxCentre(2));
    EXPECT_FALSE(model.checked().contains(QStringLiteral("1")));
    // The refusal sits in the model too, so a heading can't be ticked by going round the view.
    EXPECT_FALSE(model.setData(model.index(0), Qt::Checked, Qt::CheckStateRole));
    // Still one signal after a click on a name, a click on the keeper and a direct write to the
    // heading.
    EXPECT_EQ(changes.count(), 1);

    // Space on the current row unticks it.
    view.setCurrentIndex(model.index(1));
    QTest::keyClick(view.viewport(), Qt::Key_Space);
    EXPECT_FALSE(model.checked().contains(QStringLiteral("0")));
    EXPECT_EQ(changes.count(), 2);

    // The last row can be reached and ticked.
    // Rows are laid out in batches as the event loop runs.
    const QModelIndex last = model.index(5000);
    // scrollTo() can't reach a row that has no place yet, so both the scrolling and the check are
    // repeated until the last batch is in.
    SORREL_WAIT_UNTIL(
        [&] {
            view.scrollTo(last);
            return view.indexAt(view.checkboxCentre(5000)) == last;
        }(),
        SorrelTesting::eventWaitMs);
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, view.checkboxCentre(5000));
    EXPECT_TRUE(model.checked().contains(QStringLiteral("4999")));
    EXPECT_FALSE(view.grab().isNull());
}

// The first row of a delegate list sat closer to the header's divider than a row list's.
TEST(ListsUnderAHeader, LeaveTheSameRoomAboveTheirFirstRow)
{
    // The three item views and the row list place their rows by different means, so each is
    // measured on its own against the one constant.
    ActionListModel actionModel;
    actionModel.setRows({{.key = QStringLiteral("a"), .title = QStringLiteral("Notely")}});
    ActionListView actionList(&actionModel);
    CheckableListModel checkableModel;
    checkableModel.setRows(manyRows(3));
    CheckableListView checkableList(&checkableModel);
    QStringListModel plainModel({QStringLiteral("Library")});
    InsetListView plainList;
    plainList.setModel(&plainModel);
    RowList rowList(QStringLiteral("rows"), 0);
    rowList.addRow(new QLabel(QStringLiteral("com.example.updater"), rowList.rowsWidget()));

    const struct
    {
        const char *name;
        QWidget &list;
        // A function and not a point, because the row moves while the layout runs and the position
        // has to be read afresh at each try. The item views report it relative to their viewport,
        // so it is mapped to the list before it can be compared with the others.
        std::function<QPoint()> firstRowTop; // in the list's coordinates
        QWidget *ground;                     // what paints behind the rows; null: transparent
    } cases[] = {
        {"action list", actionList,
         [&] {
             return actionList.viewport()->mapToParent(
                 actionList.visualRect(actionModel.index(0)).topLeft());
         },
         actionList.viewport()},
        {"checkable list", checkableList,
         [&] {
             return checkableList.viewport()->mapToParent(
                 checkableList.visualRect(checkableModel.index(0)).topLeft());
         },
         checkableList.viewport()},
        {"plain list", plainList,
         [&] {
             return plainList.viewport()->mapToParent(
                 plainList.visualRect(plainModel.index(0)).topLeft());
         },
         plainList.viewport()},
        {"row list", rowList,
         [&] {
             const QWidget *first = rowList.rowsWidget()->findChild<QLabel *>();
             return first->mapTo(&rowList, QPoint(0, 0));
         },
         nullptr},
    };
    for (const auto &c : cases) {
        c.list.resize(400, 200);
        c.list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&c.list)) << c.name;
        // Rows are laid out as the event loop runs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.firstRowTop().y() == roomBelowHeader; }))
            << c.name << " first row at " << c.firstRowTop().y();
        if (c.ground != nullptr) {
            // The room is in the list's own ground, not a band of another colour.
            const QImage shown = c.list.grab().toImage();
            // Halfway across the 400 px list and halfway down the room, so the pixel belongs to
            // neither the border nor the first row.
            EXPECT_EQ(shown.pixelColor(200, roomBelowHeader / 2),
                      c.ground->palette().color(c.ground->backgroundRole()))
                << c.name;
        }
    }
}

TEST(QuarantineDialogsTest, ConfirmationRunsItsActionOnlyForTheActionButton)
{
    const struct
    {
        const char *name;
        QString button;
        int actions;
    } cases[] = {
        {"quarantine", QStringLiteral("Quarantine"), 1},
        {"cancel", QStringLiteral("Cancel"), 0},
    };
    for (const auto &c : cases) {
        QWidget screen;
        screen.show();
        int actions = 0;
        int closes = 0;
        // The call returns while the box is open, and the outcome arrives through the two
        // callbacks: the first if the action button is pressed, the second on closing, whichever
        // button did it.
        QPointer<QMessageBox> box = openConfirmation(
            &screen, QStringLiteral("Move 2 items to quarantine?"),
            QStringLiteral("<b>4 KB</b> will be freed."), QStringLiteral("Quarantine"),
            ConfirmationRole::destructive, [&] { ++actions; }, [&] { ++closes; });
        // Being a child of the screen, the box goes when the screen goes.
        ASSERT_EQ(screen.findChild<QMessageBox *>(), box.data()) << c.name;
        EXPECT_TRUE(box->isVisible()) << c.name;
        EXPECT_EQ(box->text(), QStringLiteral("Move 2 items to quarantine?")) << c.name;
        EXPECT_EQ(box->informativeText(), QStringLiteral("<b>4 KB</b> will be freed.")) << c.name;
        EXPECT_EQ(box->textFormat(), Qt::PlainText) << c.name;
        QAbstractButton *action = buttonWithText(*box, QStringLiteral("Quarantine"));
        ASSERT_NE(action, nullptr) << c.name;
        EXPECT_EQ(box->buttonRole(action), QMessageBox::DestructiveRole) << c.name;
        QAbstractButton *pressed = buttonWithText(*box, c.button);
        ASSERT_NE(pressed, nullptr) << c.name;
        pressed->click();
        // Read straight after the click, with no waiting: the callbacks run during it. The box
        // itself goes later, through the event loop, which is why its deletion is waited for.
        EXPECT_EQ(actions, c.actions) << c.name;
        EXPECT_EQ(closes, 1) << c.name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); })) << c.name;
    }
}

namespace {

// The ink of `button`'s label, as painted: the pixel that contrasts most with its fill.
QColor labelInk(QWidget &button)
{
    // The pixel 4 px in from the left at mid-height lies beside the centred label, so it gives the
    // fill the ink is compared with.
    const QImage image = button.grab().toImage();
    return SorrelTesting::strongestInk(image, image.pixelColor(4, image.height() / 2));
}

} // namespace

// "Delete Permanently", "Quarantine" and "Uninstall" were drawn like "Cancel" in their
// confirmations.
TEST(QuarantineDialogsTest, ADestructiveActionIsDrawnInTheDangerColourAndCancelIsTheDefault)
{
    const SR::Appearance before = SR::currentAppearance();
    for (const SR::Appearance appearance : {SR::Appearance::light, SR::Appearance::dark}) {
        SR::applyAppearance(appearance);
        const struct
        {
            const char *name;
            ConfirmationRole role;
            // Refers to the token, which is resolved later for the appearance of the round.
            const SR::DynamicColor &actionInk;
        } cases[] = {
            {"destructive", ConfirmationRole::destructive, SR::SRColor::danger},
            {"accepting", ConfirmationRole::accept, SR::SRColor::textPrimary},
        };
        for (const auto &c : cases) {
            const std::string name =
                std::string(c.name) + (appearance == SR::Appearance::dark ? " dark" : " light");
            QWidget screen;
            screen.show();
            QPointer<QMessageBox> box =
                openConfirmation(&screen, QStringLiteral("Permanently delete this item?"),
                                 QString(), QStringLiteral("Delete Permanently"), c.role, [] {});
            auto *action = qobject_cast<QPushButton *>(
                buttonWithText(*box, QStringLiteral("Delete Permanently")));
            auto *cancel =
                qobject_cast<QPushButton *>(buttonWithText(*box, QStringLiteral("Cancel")));
            ASSERT_TRUE(action != nullptr && cancel != nullptr) << name;
            // The button has to be on screen before its paint is judged.
            ASSERT_TRUE(QTest::qWaitFor([&] { return action->isVisible(); })) << name;
            // Cancel is the default for both roles, so a Return pressed without looking runs
            // neither action.
            EXPECT_EQ(box->defaultButton(), cancel) << name;
            EXPECT_TRUE(cancel->isDefault()) << name;
            // Letters are smoothed at their edges, so even the strongest pixel may miss the
            // token's exact colour. Eight steps of a channel are allowed for that.
            EXPECT_LE(channelDistance(labelInk(*action), c.actionInk.resolve(appearance)), 8)
                << name;
            EXPECT_LE(
                channelDistance(labelInk(*cancel), SR::SRColor::textPrimary.resolve(appearance)), 8)
                << name;
            // Closed and gone before the next round, so two boxes don't compete for the active
            // window.
            box->reject();
            ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); })) << name;
        }
    }
    SR::applyAppearance(before);
}

// Alerts were narrow and wrapped their message onto five or six lines.
TEST(QuarantineDialogsTest, BoxesAreWideEnoughForTheirMessage)
{
    QWidget screen;
    screen.show();
    QPointer<QMessageBox> alert = openFailureAlert(
        &screen, QStringLiteral("Uninstall failed"),
        QStringLiteral("Editor.app couldn't be moved to the quarantine: the folder that holds it "
                       "is protected by the system and nothing inside it can be changed."));
    // A message box settles its size when it is shown, so the width means something from here on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->isVisible(); }));
    EXPECT_GE(alert->width(), messageBoxMinimumWidth);
    alert->reject();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert.isNull(); }));
}

// Focus was visible nowhere after a dialog closed.
TEST(QuarantineDialogsTest, ReturnPressesTheDefaultAndTheFocusGoesBackToTheOpener)
{
    QWidget screen;
    // Created before the opener, which makes it the control before it in the Tab order. The second
    // case depends on that: a disabled opener can't take the focus, and it goes to `list`.
    auto *list = new QPushButton(QStringLiteral("List"), &screen);
    auto *opener = new QPushButton(QStringLiteral("Quarantine Selected"), &screen);
    list->move(0, 0);
    opener->move(0, 40);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    const struct
    {
        const char *name;
        bool disableOpener;   // what the action does: the button is busy afterwards
        QWidget *afterAction; // where the keyboard goes after the action; null: the opener
        QWidget *focused;
    } cases[] = {{"the opener", false, nullptr, opener},
                 {"the widget before a busy opener", true, nullptr, list},
                 {"where the action sends it", false, list, list}};
    for (const auto &c : cases) {
        // The previous case may have left the opener disabled or the focus elsewhere, and a
        // confirmation takes the focused widget as its opener.
        opener->setEnabled(true);
        opener->setFocus(Qt::TabFocusReason);
        int actions = 0;
        QPointer<QMessageBox> box;
        // Each case opens the box twice, once to cancel and once to confirm. It reports whether
        // the box became the active window, because keys sent earlier would still go to the
        // screen.
        const auto confirm = [&] {
            box = openConfirmation(
                &screen, QStringLiteral("Move 1 item to quarantine?"), QString(),
                QStringLiteral("Quarantine"), ConfirmationRole::destructive,
                [&] {
                    ++actions;
                    if (c.disableOpener)
                        opener->setEnabled(false);
                },
                {}, c.afterAction);
            return QTest::qWaitFor([&] { return QApplication::activeWindow() == box.data(); });
        };
        ASSERT_TRUE(confirm()) << c.name;
        // The default is Cancel: Return on it runs nothing.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); })) << c.name;
        EXPECT_EQ(actions, 0) << c.name;
        // After Cancel the opener gets the focus in all three cases. `afterAction` and a busy
        // opener count just when the action has run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == opener; }))
            << c.name;

        ASSERT_TRUE(confirm()) << c.name;
        // In a dialog Return presses the focused push button, so moving the focus here is what
        // takes it away from Cancel.
        buttonWithText(*box, QStringLiteral("Quarantine"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return box.isNull(); })) << c.name;
        EXPECT_EQ(actions, 1) << c.name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == c.focused; }))
            << c.name;
        // A busy opener has the focus back once it is done.
        opener->setEnabled(true);
        // No waiting: enabling the opener is enough to bring the focus back at once. In the other
        // cases it was enabled already, and the focus must stay where it is.
        EXPECT_EQ(QApplication::focusWidget(), c.disableOpener ? opener : c.focused) << c.name;
    }
}

// An alert opened while a confirmation was still the active window took the confirmation's
// button as its opener, and the keyboard went to the screen's first control once it closed.
TEST(QuarantineDialogsTest, AnAlertOpenedAsAConfirmationClosesHandsTheKeyboardBackToTheOpener)
{
    QWidget screen;
    // The first control of the screen, and so the place where a lost focus would end up. The focus
    // starts on the other button, which lets the last check tell the two apart.
    auto *rescan = new QPushButton(QStringLiteral("Rescan"), &screen);
    auto *restore = new QPushButton(QStringLiteral("Restore"), &screen);
    rescan->move(0, 0);
    restore->move(0, 40);
    screen.show();
    screen.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&screen));
    restore->setFocus(Qt::TabFocusReason);
    // Declared outside the callbacks, since it is filled by a queued call that runs after the
    // click has returned.
    QPointer<QMessageBox> alert;
    QPointer<QMessageBox> confirmation = openConfirmation(
        &screen, QStringLiteral("Restore 1 item?"), QString(), QStringLiteral("Restore"),
        ConfirmationRole::accept, [&] {
            // As a result comes back from a worker: queued, the next thing the
            // loop does.
            QMetaObject::invokeMethod(
                &screen,
                [&] {
                    alert = openFailureAlert(&screen, QStringLiteral("Couldn't restore"),
                                             QStringLiteral("a: destinationExists"));
                },
                Qt::QueuedConnection);
        });
    // Waits until the confirmation is active, so that the alert is opened during the very handover
    // the test is about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == confirmation; }));
    buttonWithText(*confirmation, QStringLiteral("Restore"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert.isNull(); }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == alert; }));
    buttonWithText(*alert, QStringLiteral("OK"))->click();
    // The alert has to look past the closing confirmation to the button that had the focus before
    // it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == restore; }));
}

TEST(QuarantineDialogsTest, FailureAlertHasOneOkButtonAndReportsEveryDismissal)
{
    QWidget screen;
    screen.show();
    int dismissals = 0;
    QPointer<QMessageBox> alert =
        openFailureAlert(&screen, QStringLiteral("Some items couldn't be quarantined"),
                         QStringLiteral("a: x\nb: y"), [&] { ++dismissals; });
    EXPECT_EQ(alert->informativeText(), QStringLiteral("a: x\nb: y"));
    // An alert just informs, so there is nothing to choose and each way of closing it counts as
    // the same dismissal.
    ASSERT_EQ(alert->buttons().size(), 1);
    buttonWithText(*alert, QStringLiteral("OK"))->click();
    EXPECT_EQ(dismissals, 1);
    // The next alert is opened once this one has gone.
    SORREL_WAIT_UNTIL(alert.isNull(), SorrelTesting::eventWaitMs);

    // Escape dismisses it too.
    alert =
        openFailureAlert(&screen, QStringLiteral("t"), QStringLiteral("m"), [&] { ++dismissals; });
    QTest::keyClick(alert.data(), Qt::Key_Escape);
    EXPECT_EQ(dismissals, 2);
    SORREL_WAIT_UNTIL(alert.isNull(), SorrelTesting::eventWaitMs);
}

// A message naming a file called like markup was drawn as markup, its link live.
TEST(QuarantineDialogsTest, MessagesArePlainTextWhateverTheyHold)
{
    QWidget screen;
    screen.show();
    const QString message =
        QStringLiteral("<b>x</b> & <a href=\"https://example.com\">y</a>: gone");
    // The confirmation gets an empty action, which is fine because both boxes are rejected and the
    // action isn't run.
    for (QMessageBox *box :
         {openFailureAlert(&screen, QStringLiteral("t"), message),
          openConfirmation(&screen, QStringLiteral("t"), message, QStringLiteral("Go"),
                           ConfirmationRole::accept, {})}) {
        // Looks at the label that draws the message: the informative text has a label of its own
        // beside the one for the box's main text.
        const QList<QLabel *> labels = box->findChildren<QLabel *>();
        const auto shown = std::find_if(labels.begin(), labels.end(), [&](const QLabel *label) {
            return label->text() == message;
        });
        // Fatal, because the iterator is followed on the next line and the end can't be.
        ASSERT_NE(shown, labels.end());
        EXPECT_EQ((*shown)->textFormat(), Qt::PlainText);
        box->reject();
    }
}

namespace {

// Fills the last group up to its 12 digits with zeros, so 3 becomes ...000000000003. `n` must not
// be negative: a minus sign would make the text no valid id, and the result is used without a
// check.
SorrelCore::Uuid uuidOf(int n)
{
    return *SorrelCore::Uuid::fromText("00000000-0000-0000-0000-" +
                                       std::string(12 - std::to_string(n).size(), '0') +
                                       std::to_string(n));
}

SorrelCore::QuarantineFailure failureOf(const char *name, const char *reason)
{
    SorrelCore::QuarantineFailure failure;
    failure.item.displayName = name;
    failure.reason = reason;
    return failure;
}

} // namespace

// Follows one hand-over from start to end. The flow asks, passes its `Done` callback to
// `handOver`, gets back the ids that were passed on, and does the rest when the test calls that
// callback with a result.
TEST(QuarantineFlowTest, HandsOverOnConfirmUnticksWhatItPassedAndListsFailures)
{
    const struct
    {
        const char *name;
        bool untick;
        std::vector<SorrelCore::QuarantineFailure> failed;
        // A refused item loses its tick like a moved one: in the second case 1 and 2 are both gone
        // although one failed. 3 stays because it wasn't handed over.
        std::set<SorrelCore::Uuid> ticksAfter;
        QString alert; // empty: no alert
    } cases[] = {
        {"all moved", true, {}, {uuidOf(3)}, {}},
        {"one refused",
         true,
         {failureOf("b.bin", "protectedPath")},
         {uuidOf(3)},
         QStringLiteral("b.bin: protectedPath")},
        {"two refused, ticks kept",
         false,
         {failureOf("a", "x"), failureOf("b", "y")},
         {uuidOf(1), uuidOf(2), uuidOf(3)},
         QStringLiteral("a: x\nb: y")},
    };
    for (const auto &c : cases) {
        QWidget screen;
        screen.show();
        std::set<SorrelCore::Uuid> ticks{uuidOf(1), uuidOf(2), uuidOf(3)};
        int refreshes = 0;
        // The flow changes the caller's set through this pointer. Null tells it to leave the ticks
        // alone.
        QuarantineFlow flow(
            screen, c.untick ? &ticks : nullptr, [&] { ++refreshes; }, nullptr);
        QuarantineFlow::Done pending;
        int handOvers = 0;
        // Keeps the callback instead of calling it, as a worker would, so the test decides when
        // the result arrives. It passes on two of the three ticked ids.
        const auto handOver = [&](QuarantineFlow::Done done) {
            ++handOvers;
            pending = std::move(done);
            return std::vector<SorrelCore::Uuid>{uuidOf(1), uuidOf(2)};
        };

        // With nothing to move there is nothing to ask, so no box opens.
        flow.confirm(0, QStringLiteral("t"), QStringLiteral("m"), handOver);
        EXPECT_EQ(screen.findChild<QMessageBox *>(), nullptr) << c.name;
        flow.confirm(2, QStringLiteral("Move 2 items to quarantine?"), QStringLiteral("m"),
                     handOver);
        // Asked again while the first box is open, the flow ignores the call. The one box found
        // below still has the first text.
        flow.confirm(2, QStringLiteral("again"), QStringLiteral("m"), handOver);
        const auto boxes = screen.findChildren<QMessageBox *>();
        ASSERT_EQ(boxes.size(), 1) << c.name;
        QMessageBox *confirmation = boxes.front();
        EXPECT_EQ(confirmation->objectName(), QStringLiteral("quarantineConfirmation")) << c.name;
        EXPECT_EQ(confirmation->text(), QStringLiteral("Move 2 items to quarantine?")) << c.name;
        buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();
        ASSERT_EQ(handOvers, 1) << c.name;
        // Nothing has moved yet at this point, so a refresh now would show the old state.
        EXPECT_EQ(refreshes, 0) << c.name;

        SorrelCore::QuarantineResult result;
        result.failed = c.failed;
        pending(result);
        EXPECT_EQ(ticks, c.ticksAfter) << c.name;
        EXPECT_EQ(refreshes, 1) << c.name;
        // Looked up by name: the confirmation was closed a moment ago and may still be a child of
        // the screen, so the type alone could find the wrong box.
        QMessageBox *alert =
            screen.findChild<QMessageBox *>(QStringLiteral("quarantineFailureAlert"));
        if (c.alert.isEmpty()) {
            EXPECT_EQ(alert, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(alert, nullptr) << c.name;
        EXPECT_EQ(alert->text(), QStringLiteral("Some items couldn't be quarantined")) << c.name;
        EXPECT_EQ(alert->informativeText(), c.alert) << c.name;
    }
}

// A refusal that came back while the confirmation was still the active window sent the keyboard
// to the screen's first control once the alert closed.
TEST(QuarantineFlowTest, TheFailureAlertHandsTheKeyboardToTheListWhenEverTheResultComes)
{
    // The result comes either while the confirmation is still closing or after it has been
    // deleted. The focus has to reach the list both times, although the active window differs.
    for (const bool beforeTheConfirmationHasGone : {true, false}) {
        const char *name = beforeTheConfirmationHasGone ? "at once" : "later";
        QWidget screen;
        auto *rescan = new QPushButton(QStringLiteral("Rescan"), &screen);
        auto *list = new QPushButton(QStringLiteral("List"), &screen);
        auto *quarantine = new QPushButton(QStringLiteral("Quarantine Selected"), &screen);
        // Placed and created first, so a focus that falls back to the screen's first control lands
        // here and not on the list.
        rescan->move(0, 0);
        list->move(0, 40);
        quarantine->move(0, 80);
        screen.show();
        screen.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&screen)) << name;
        quarantine->setFocus(Qt::TabFocusReason);
        // The list is given as the place for the keyboard afterwards, so neither the quarantine
        // button nor the confirmation's own button may get it.
        QuarantineFlow flow(
            screen, nullptr, [] {}, list);
        QuarantineFlow::Done pending;
        flow.confirm(1, QStringLiteral("Move 1 item to quarantine?"), QStringLiteral("m"),
                     [&](QuarantineFlow::Done done) {
                         pending = std::move(done);
                         return std::vector<SorrelCore::Uuid>{uuidOf(1)};
                     });
        QPointer<QMessageBox> confirmation =
            screen.findChild<QMessageBox *>(QStringLiteral("quarantineConfirmation"));
        ASSERT_FALSE(confirmation.isNull()) << name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == confirmation; }))
            << name;
        buttonWithText(*confirmation, QStringLiteral("Quarantine"))->click();
        ASSERT_TRUE(pending) << name;
        // This wait is the whole difference between the two rounds. Without it the result is
        // delivered before the event loop has removed the box.
        if (!beforeTheConfirmationHasGone) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return confirmation.isNull(); })) << name;
        }
        SorrelCore::QuarantineResult result;
        result.failed = {failureOf("a", "protectedPath")};
        pending(result);
        QPointer<QMessageBox> alert =
            screen.findChild<QMessageBox *>(QStringLiteral("quarantineFailureAlert"));
        ASSERT_FALSE(alert.isNull()) << name;
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == alert; })) << name;
        buttonWithText(*alert, QStringLiteral("OK"))->click();
        // The message names the widget that has the focus, or says that there is none, since the
        // name of the round alone wouldn't tell where it went.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == list; }))
            << name << ": the keyboard is on "
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString() + " " +
                          QApplication::focusWidget()->metaObject()->className()
                    : std::string("nothing"));
    }
}

TEST(QuarantineFlowTest, ADismissedConfirmationHandsNothingOverAndALateResultFindsNoScreen)
{
    // Held by pointer, as is the flow, so both can be destroyed in the middle of the test while
    // the callback lives on.
    auto screen = std::make_unique<QWidget>();
    screen->show();
    std::set<SorrelCore::Uuid> ticks{uuidOf(1)};
    auto flow = std::make_unique<QuarantineFlow>(
        *screen, &ticks, [] {}, nullptr);
    QuarantineFlow::Done pending;
    const auto handOver = [&](QuarantineFlow::Done done) {
        pending = std::move(done);
        return std::vector<SorrelCore::Uuid>{uuidOf(1)};
    };
    flow->confirm(1, QStringLiteral("t"), QStringLiteral("m"), handOver);
    EXPECT_TRUE(flow->isConfirming());
    flow->dismissConfirmation();
    SORREL_WAIT_UNTIL(!flow->isConfirming(), SorrelTesting::eventWaitMs);
    // The callback is still empty, so `handOver` was not called.
    EXPECT_FALSE(pending);

    flow->confirm(1, QStringLiteral("t"), QStringLiteral("m"), handOver);
    QPointer<QMessageBox> box = screen->findChild<QMessageBox *>();
    ASSERT_FALSE(box.isNull());
    buttonWithText(*box, QStringLiteral("Quarantine"))->click();
    ASSERT_TRUE(pending);
    // The flow goes first, because it refers to the screen.
    flow.reset();
    screen.reset();
    // The state object answers after the screen went away: nothing is touched.
    SorrelCore::QuarantineResult result;
    result.failed = {failureOf("a", "x")};
    pending(result);
    // The id was handed over and yet is still ticked: ticks are taken away when the result
    // arrives, and only by a flow that still exists. The callback has to find out for itself that
    // the flow is gone.
    EXPECT_EQ(ticks, std::set<SorrelCore::Uuid>{uuidOf(1)});
}

// Results come before anything else: while an operation runs again the old ones stay on screen,
// and the busy page is for when there is nothing to show yet.
TEST(ResultsStackWidget, ShowsResultsWheneverThereAreAnyElseBusyOrEmpty)
{
    const struct
    {
        const char *name;
        bool hasResults;
        bool isBusy;
        OperationContent content;
    } cases[] = {
        {"results", true, false, OperationContent::results},
        {"results while running again", true, true, OperationContent::results},
        {"running", false, true, OperationContent::busy},
        {"nothing", false, false, OperationContent::empty},
    };
    for (const auto &c : cases) {
        auto *results = new QLabel(QStringLiteral("results"));
        ResultsStack stack(results);
        // show() returns the page it chose, and operationContent() makes the same choice without a
        // widget. Both are checked, so they can't disagree.
        const OperationContent shown = stack.show(
            c.hasResults, c.isBusy, {.fraction = 0.5, .status = QStringLiteral("3 of 6")},
            {.symbol = "doc.on.doc", .text = QStringLiteral("Nothing yet")});
        EXPECT_EQ(shown, c.content) << c.name;
        EXPECT_EQ(operationContent(c.hasResults, c.isBusy), c.content) << c.name;
        EXPECT_EQ(stack.currentWidget() == results, c.content == OperationContent::results)
            << c.name;
        // Busy and empty are one block in two states, so the current page alone doesn't tell them
        // apart.
        EXPECT_EQ(stack.emptyBlock()->isBusy(), c.content == OperationContent::busy) << c.name;
        if (c.content == OperationContent::empty) {
            EXPECT_EQ(stack.emptyBlock()->textLabel()->text(), QStringLiteral("Nothing yet"))
                << c.name;
            EXPECT_EQ(stack.emptyBlock()->symbol()->symbolName(), QStringLiteral("doc.on.doc"))
                << c.name;
        }
    }
}

TEST(ResultsStackWidget, ShowsThePageAScreenChoosesWithTheEmptyTextInItsTint)
{
    auto *results = new QLabel(QStringLiteral("results"));
    ResultsStack stack(results);
    // Reads the palette each time it is called, so it reports the tint after the latest step.
    const auto textTint = [&] {
        return stack.emptyBlock()->textLabel()->palette().color(QPalette::WindowText);
    };
    // In this order: a warning's tint must not stay for the next empty text.
    const struct
    {
        const char *name;
        // Functions, so that building the table changes nothing and each step runs when its turn
        // comes in the loop.
        std::function<void()> show;
        QWidget *page;
        bool isBusy;                      // of the empty block, when it is the page
        // A text without a tint falls back to the secondary text colour, which the second case
        // checks right after the warning.
        const SR::DynamicColor *textTint; // null: not checked
    } cases[] = {
        {"warning",
         [&] {
             stack.showEmpty({.symbol = "checkmark.shield",
                              .tint = &SR::SRColor::warning,
                              .text = QStringLiteral("Could not be completed."),
                              .textTint = &SR::SRColor::warning});
         },
         stack.emptyBlock(), false, &SR::SRColor::warning},
        {"empty",
         [&] {
             stack.showEmpty({.symbol = "checkmark.shield", .text = QStringLiteral("No issues")});
         },
         stack.emptyBlock(), false, &SR::SRColor::textSecondary},
        {"busy", [&] { stack.showBusy({.status = QStringLiteral("Scanning…")}); },
         stack.emptyBlock(), true, nullptr},
        {"results", [&] { stack.showResults(); }, results, false, nullptr},
    };
    for (const auto &c : cases) {
        c.show();
        EXPECT_EQ(stack.currentWidget(), c.page) << c.name;
        if (c.page == stack.emptyBlock()) {
            EXPECT_EQ(stack.emptyBlock()->isBusy(), c.isBusy) << c.name;
        }
        if (c.textTint) {
            // Resolved for the current appearance, because the palette holds a finished colour and
            // not a token.
            EXPECT_EQ(textTint(), c.textTint->resolve()) << c.name;
        }
    }
}

namespace {

// A window with a "Rescan" button over a list whose rows each hold a "Reveal" button (named
// "reveal"), one row per entry of `enabled` (whether its button is enabled).
struct RowListWindow
{
    RowListWindow()
    {
        auto *column = new QVBoxLayout(&window);
        // Made before the list, so it is the control before it in the Tab order. The list falls
        // back to that one when it has nothing to give the focus to.
        rescan = new QPushButton(QStringLiteral("Rescan"), &window);
        list = new RowList(QStringLiteral("reports"), 4, &window);
        column->addWidget(rescan);
        column->addWidget(list);
        window.resize(500, 400);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void rebuild(const std::vector<bool> &enabled)
    {
        // Deletes the rows along with the button that has the focus, so the list has to remember
        // the place on its own before the new rows come.
        list->clearRows();
        for (const bool on : enabled) {
            const ListRow row = list->newRow(QStringLiteral("reportRow"), true);
            row.texts->addWidget(new QLabel(QStringLiteral("Storage report"), row.widget));
            auto *reveal = new QPushButton(QStringLiteral("Reveal"), row.widget);
            reveal->setObjectName(QStringLiteral("reveal"));
            // Set before the row is added, so the list meets the button in its final state when it
            // looks for one that can take the focus.
            reveal->setEnabled(on);
            row.controls->addWidget(reveal);
            list->addRow(row.widget);
        }
    }

    // The "reveal" button of the row `row`.
    QWidget *reveal(int row) const
    {
        const auto buttons = list->rowsWidget()->findChildren<QPushButton *>(
            QStringLiteral("reveal"), Qt::FindChildrenRecursively);
        // Goes by the place of the button's row in the layout and not by the order in which the
        // buttons are found. indexOf() gives -1 for a widget outside the layout, so a cleared row
        // that still exists can't match.
        for (QPushButton *button : buttons) {
            if (list->rowsWidget()->layout()->indexOf(button->parentWidget()) == row)
                return button;
        }
        return nullptr;
    }

    QWidget window;
    QPushButton *rescan = nullptr;
    RowList *list = nullptr;
};

} // namespace

// The focus was lost whenever a list of row widgets was made again (a switch flipped, a report
// added), and an alert opened then had nowhere to hand it back to.
TEST(RowListFocus, ANewSetOfRowsKeepsTheFocusWhereItWas)
{
    // The focus starts on the middle one of three rows. It returns to the same index, or to the
    // last row when there are fewer: with one row left, index 1 becomes 0. With no row, or with
    // its button disabled, it goes to the control before the list and not to another row.
    const struct
    {
        const char *name;
        std::vector<bool> after;
        int row; // the row whose button has the focus afterwards; -1: Rescan
    } cases[] = {
        {"the same control of the row at the same place", {true, true, true}, 1},
        {"fewer rows: the last row's", {true}, 0},
        {"no rows: the control before the list", {}, -1},
        {"a control that cannot take it now: the control before the list", {true, false}, -1},
    };
    for (const auto &c : cases) {
        RowListWindow shown;
        shown.rebuild({true, true, true});
        shown.reveal(1)->setFocus(Qt::TabFocusReason);
        shown.rebuild(c.after);
        QWidget *expected = c.row < 0 ? shown.rescan : shown.reveal(c.row);
        // The focus may move a moment after the rebuild, so this waits. The check after it adds
        // the name of the case.
        SORREL_WAIT_UNTIL(QApplication::focusWidget() == expected, SorrelTesting::eventWaitMs);
        EXPECT_EQ(QApplication::focusWidget(), expected) << c.name;
    }

    // The control that could not take it has it back from the rows made once it is enabled;
    // not when the user has moved on meanwhile.
    for (const bool movedOn : {false, true}) {
        RowListWindow shown;
        // The window is on screen already, and a child added later isn't shown along with it.
        // Until it is shown, it can't take the focus.
        auto *other = new QPushButton(QStringLiteral("Other"), &shown.window);
        other->show();
        shown.rebuild({true, true});
        shown.reveal(1)->setFocus(Qt::TabFocusReason);
        // The button in row 1 is disabled now, so the focus waits on Rescan while the list
        // remembers where it belongs.
        shown.rebuild({true, false});
        SORREL_WAIT_UNTIL(QApplication::focusWidget() == shown.rescan, SorrelTesting::eventWaitMs);
        // Here the focus is moved by hand, which has to cancel what the list remembered. Otherwise
        // the next rebuild would pull the keyboard away from where the user is working.
        if (movedOn)
            other->setFocus(Qt::TabFocusReason);
        shown.rebuild({true, true});
        // Read without waiting: the focus is back by the time rebuild() returns.
        EXPECT_EQ(QApplication::focusWidget(), movedOn ? other : shown.reveal(1))
            << (movedOn ? "moved on" : "waited");
    }
}
