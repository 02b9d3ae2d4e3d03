/*
 * Takes three screens of the real main window through their states at two window sizes and checks
 * that the screen header cuts no text and neither jumps nor shrinks. The fixture opens the window
 * over fake services, and the test scripts what those fakes answer. A screen's steps run in order,
 * because each builds on the state the one before it left. After a step the layouts are settled,
 * the header is measured, and its height and button position are held against those of the
 * previous step.
 */
#include "SorrelApp/screens/kit/ElidedLabel.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/screens/kit/ScreenHeader.h"
#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/MainWindow.h"
#include "SorrelApp/shell/ScreenFactory.h"
#include "SorrelApp/shell/SidebarView.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "testing/EventWaits.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace SorrelApp;
using namespace SorrelCore;
namespace fs = std::filesystem;

namespace {

class ScreenHeaders : public StateTesting::StateTest
{
protected:
    // The window at `size` with its splash gone, over the fakes and a new state object.
    void openWindow(QSize size)
    {
        environment = makeEnvironment();
        // The factory lambda dereferences `environment` when a screen is made, so the environment
        // has to be set before this and has to outlive the screens.
        content = new ContentView(
            [this](SidebarItem item) { return makeScreen(item, *environment, platform); });
        window = std::make_unique<MainWindow>(content, nullptr, /*reduceMotion=*/true);
        QSignalSpy splashGone(window.get(), &MainWindow::splashDismissed);
        window->resize(size);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The null check comes first because wait() counts only a signal that arrives while it
        // waits: with no splash left it would sit out its 20 seconds and fail.
        ASSERT_TRUE(window->splash() == nullptr || splashGone.wait(20000));
    }

    // Looked up anew on each call rather than kept, since choosing another sidebar item changes
    // the screen. Null if the screen has no such child.
    ScreenHeader *header() const { return content->screen()->findChild<ScreenHeader *>(); }

    template <typename T>
    T *find(const char *name) const
    {
        return content->screen()->findChild<T *>(QString::fromLatin1(name));
    }

    // Presses `text` in the open message box `name` of the shown screen.
    void answer(const char *name, const char *text) const
    {
        QMessageBox *box = nullptr;
        // The condition stores the pointer it tests, so the click below goes to the very box that
        // was found visible.
        SORREL_WAIT_UNTIL((box = find<QMessageBox>(name)) != nullptr && box->isVisible(),
                          SorrelTesting::eventWaitMs);
        buttonWithText(*box, QString::fromUtf8(text))->click();
    }

    // Lets the layouts settle after a change.
    static void settle()
    {
        // Pending layout requests are delivered first, then whatever they set off. Without this
        // the sizes read afterwards could still be those from before the change.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the window and its screens go before the platform
    // services and the state they refer to.
    std::unique_ptr<AppEnvironment> environment;
    FakePlatformServices platform;
    // Handed to the window on construction and not deleted here; use it only while that window
    // stands.
    ContentView *content = nullptr;
    std::unique_ptr<MainWindow> window;
};

// Checks that every line of `header` is shown whole: as tall as its text needs at its width,
// as wide where it cannot shorten itself, and inside the header.
void expectWholeLines(const ScreenHeader &header, const std::string &name)
{
    EXPECT_GE(header.height(), header.heightForWidth(header.width())) << name;
    for (const QLabel *label : header.findChildren<QLabel *>()) {
        if (!label->isVisible())
            continue;
        const std::string which = name + " / " + label->objectName().toStdString() + " \"" +
                                  label->text().left(24).toStdString() + "\"";
        // The size hint of a wrapped label assumes a width of its own choosing, so its height has
        // to be asked for at the width it really has.
        const int needed =
            label->wordWrap() ? label->heightForWidth(label->width()) : label->sizeHint().height();
        EXPECT_GE(label->height(), needed) << which;
        if (!label->wordWrap() && qobject_cast<const ElidedLabel *>(label) == nullptr) {
            EXPECT_GE(label->width(), label->sizeHint().width()) << which;
        }
        // A label may sit in a nested widget, so its position is mapped to the header before the
        // two rectangles are compared.
        const QRect placed(label->mapTo(&header, QPoint()), label->size());
        EXPECT_TRUE(header.rect().contains(placed)) << which;
    }
}

// The top of the header's first visible button, in the header.
int firstButtonTop(const ScreenHeader &header)
{
    // "First" is the order of the object tree, not the position on screen. With no visible button
    // the result is -1, and two such states in a row compare as equal.
    for (const QPushButton *button : header.findChildren<QPushButton *>()) {
        if (button->isVisible())
            return button->mapTo(&header, QPoint()).y();
    }
    return -1;
}

// One state of a screen. `enter` brings it about from the state of the step before, so steps
// cannot be reordered or run alone; `name` only labels failures.
struct Step
{
    const char *name;
    std::function<void()> enter;
    // The step puts another control beside the caption, which may then need more lines: the
    // header may grow, never shrink.
    bool narrowsTheCaption = false;
};

} // namespace

// A category's header grew from 55 to 72 px after its first scan, dropping its button; the File
// Organiser's caption was cut at the top and bottom once "Undo Last" stood beside it at 960 px.
TEST_F(ScreenHeaders, HoldStillAcrossTheirStatesAndCutNoLine)
{
    // The fake scan waits at this gate while `holdScan` is set, which keeps the screen in its
    // scanning state long enough to be measured. The scan has to run off the test's thread, as the
    // click that starts it must return while the gate is closed.
    std::unique_ptr<StateTesting::Gate> scanGate;
    bool holdScan = false;
    fakes.scan->onScan = [&](const std::optional<std::string> &categoryID, const auto &,
                             std::stop_token stop) {
        if (holdScan)
            scanGate->pass(stop);
        ScanRun run{.id = Uuid::generate(), .startedAt = now()};
        run.status = ScanRunStatus::completed;
        // The run answers for the category that was asked for, or "" when none was, and its items
        // carry the same ID.
        run.categoryIDs = {categoryID.value_or("")};
        for (const char *name : {"web-previews", "sync.log"})
            run.items.push_back({.id = Uuid::generate(),
                                 .path = home.home() / "Library/Caches" / name,
                                 .displayName = name,
                                 .sizeBytes = 4096,
                                 .categoryID = categoryID.value_or(""),
                                 .riskLevel = CleanupRiskLevel::safe,
                                 .reason = "Cache/log data, usually safe to remove"});
        return run;
    };
    const OrganisationMove move{.id = Uuid::generate(),
                                .sourcePath = home.home() / "Downloads/a.png",
                                .destinationPath = home.home() / "Downloads/Images/a.png",
                                .reason = "Image file"};
    fakes.organiser->onPlan = [&](const fs::path &folder, OrganisationRuleKind rule, const auto &,
                                  std::stop_token) {
        return OrganisationPlan{.location = folder, .ruleKind = rule, .moves = {move}};
    };
    // Reports all planned moves as done and none as failed, which is what leads to "Undo Last"
    // being offered.
    fakes.organiser->onApply = [](const OrganisationPlan &plan) {
        return OrganisationResult{.moved = plan.moves, .failed = {}};
    };
    fakes.duplicates->onFind = [&](const auto &, const auto &, std::stop_token) {
        const ScanItem one{.id = Uuid::generate(), .path = home.home() / "a.bin", .sizeBytes = 10};
        const ScanItem two{.id = Uuid::generate(), .path = home.home() / "b.bin", .sizeBytes = 10};
        return std::vector<DuplicateGroup>{DuplicateGroup(
            Uuid::generate(), {one, two}, DuplicateMatchMethod::fullContentHash, one.id)};
    };

    // click() does nothing on a disabled button, so such a button shows up as a timeout in the
    // wait that follows.
    const auto click = [this](const char *name) { find<QPushButton>(name)->click(); };
    // The index follows the picker's order: 0 is by file type, 1 by date, 2 screenshots, documents
    // and archives. Setting the index already chosen emits no change, so the way back to 0 has to
    // come after another rule.
    const auto chooseRule = [this](int index) {
        find<QComboBox>("rulePicker")->setCurrentIndex(index);
    };
    // Built once and used for both window sizes. This works because the steps look up their
    // widgets when they run, not when the table is made.
    const struct
    {
        const char *name;
        SidebarItem item;
        std::vector<Step> steps;
    } cases[] = {
        {"System Junk",
         SidebarItem::systemJunk,
         {{"not scanned", [] {}},
          {"scanning",
           [&] {
               // Set before the click, or the scan could run past the gate. Waiting for the
               // arrival then makes sure the header is measured in mid-scan.
               holdScan = true;
               click("scanButton");
               ASSERT_TRUE(scanGate->waitForArrivals());
           }},
          {"items found",
           [&] {
               scanGate->open();
               SORREL_WAIT_UNTIL(!environment->isScanning(), SorrelTesting::eventWaitMs);
           }}}},
        {"File Organiser",
         SidebarItem::fileOrganiser,
         {{"no plan", [] {}},
          {"plan shown",
           [&] {
               click("planButton");
               SORREL_WAIT_UNTIL(environment->organisationPlan().has_value(),
                                 SorrelTesting::eventWaitMs);
           }},
          {"by date", [&] { chooseRule(1); }},
          {"screenshots, documents, archives", [&] { chooseRule(2); }},
          {"by file type again", [&] { chooseRule(0); }},
          {"Undo Last offered",
           [&] {
               click("organiseButton");
               answer("organiseConfirmation", "Organise");
               SORREL_WAIT_UNTIL(find<QPushButton>("undoButton")->isVisible(),
                                 SorrelTesting::eventWaitMs);
           },
           true}}},
        {"Duplicate Files",
         SidebarItem::duplicateFiles,
         {{"not searched", [] {}},
          {"groups found",
           [&] {
               click("scanButton");
               SORREL_WAIT_UNTIL(!environment->duplicateGroups().empty(),
                                 SorrelTesting::eventWaitMs);
           }}}},
    };

    for (const QSize size : {QSize(960, 640), QSize(1440, 900)}) {
        openWindow(size);
        for (const auto &c : cases) {
            // The System Junk steps leave `holdScan` set and their gate opened, so both are
            // renewed before the next screen is chosen.
            holdScan = false;
            scanGate = std::make_unique<StateTesting::Gate>();
            content->sidebar()->select(c.item);
            settle();
            ASSERT_NE(header(), nullptr) << c.name;
            // -1 means nothing is measured yet: the first step passes the height check below
            // whatever its size and only sets the values to compare with.
            int height = -1;
            int buttonTop = -1;
            for (const Step &step : c.steps) {
                const std::string name =
                    std::string(c.name) + ", " + step.name + " at " + std::to_string(size.width());
                step.enter();
                settle();
                const ScreenHeader &shown = *header();
                expectWholeLines(shown, name);
                // After a height of 72, an ordinary step must give 72 again, while one that
                // narrows the caption may give 90 but not 55. The button is not compared in that
                // case, as it may move when the header grows.
                if (height < 0 || step.narrowsTheCaption) {
                    EXPECT_GE(shown.height(), height) << name;
                } else {
                    EXPECT_EQ(shown.height(), height) << name;
                    EXPECT_EQ(firstButtonTop(shown), buttonTop) << name;
                }
                // The latest state becomes the measure for the next, so a step after a grown
                // header is held to the grown height.
                height = shown.height();
                buttonTop = firstButtonTop(shown);
            }
        }
        // The window goes first because its screens use the environment. Both must go before the
        // next openWindow(), which replaces the environment before it replaces the window.
        window.reset();
        environment.reset();
    }
}
