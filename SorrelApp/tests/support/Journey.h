#pragma once

// What the journeys share: the whole application as the program's entry builds it (the real
// composition root, engines, database and window) over a generated home in a temporary folder,
// and the few gestures a user makes, as QTest input. Header only: the journeys alone use it.

#include "SorrelApp/screens/kit/ActionList.h"
#include "SorrelApp/screens/kit/CheckableList.h"
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/shell/CompositionRoot.h"
#include "SorrelApp/shell/ContentView.h"
#include "SorrelApp/shell/MainWindow.h"
#include "SorrelApp/shell/ScreenFactory.h"
#include "SorrelApp/shell/SidebarView.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "platform/Paths.h"
#include "testing/EventWaits.h"
#include "testing/TempFolder.h"
#include "testing/TestHome.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QListWidget>
#include <QMessageBox>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>

namespace Journeys {

namespace fs = std::filesystem;

// Long enough for any step of a journey on a slow, busy machine; a passing step takes far less.
inline constexpr int stepTimeoutMs = 60000;

// What a user would notice of a file: its bytes, permission bits and modification time.
struct FileSnapshot
{
    std::string bytes;
    mode_t mode = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    friend bool operator==(const FileSnapshot &, const FileSnapshot &) = default;
};

inline FileSnapshot snapshot(const fs::path &file)
{
    struct stat facts
    {};
    if (::lstat(file.c_str(), &facts) != 0)
        return {};
    std::string bytes = "<folder>";
    if (S_ISREG(facts.st_mode))
        bytes = SorrelTesting::readFile(file);
    else if (S_ISLNK(facts.st_mode))
        bytes = "<link to " + fs::read_symlink(file).string() + ">";
    return {.bytes = std::move(bytes),
            .mode = static_cast<mode_t>(facts.st_mode & 07777),
            .modifiedSeconds = facts.st_mtim.tv_sec,
            .modifiedNanoseconds = facts.st_mtim.tv_nsec};
}

// Every regular file and link below `root` with what a user would notice of it, by path
// relative to the root; folders by their mode alone.
inline std::map<fs::path, FileSnapshot> treeSnapshot(const fs::path &root)
{
    std::map<fs::path, FileSnapshot> tree;
    for (const auto &entry : fs::recursive_directory_iterator(root)) {
        FileSnapshot seen = snapshot(entry.path());
        // A folder's time changes with what happens inside it, which a user does not see.
        if (seen.bytes == "<folder>")
            seen.modifiedSeconds = seen.modifiedNanoseconds = 0;
        tree[entry.path().lexically_relative(root)] = seen;
    }
    return tree;
}

// The application over a generated home: HOME, XDG_DATA_HOME and XDG_CONFIG_HOME point into a
// temporary folder (and the preferences with them), the state object comes from the real
// composition root, and the window is shown with its splash gone, on the dashboard. Members are
// destroyed before the home: TearDown ends the window and the state object first.
class JourneyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        prepareHome();
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                           qEnvironmentVariable("XDG_CONFIG_HOME"));
        environment = SorrelApp::makeAppEnvironment();
        content = new SorrelApp::ContentView([this](SorrelApp::SidebarItem item) {
            return SorrelApp::makeScreen(item, *environment, platform);
        });
        window = std::make_unique<SorrelApp::MainWindow>(content, nullptr, /*reduceMotion=*/true);
        QSignalSpy splashGone(window.get(), &SorrelApp::MainWindow::splashDismissed);
        window->resize(1100, 760);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(window->splash() == nullptr || splashGone.wait(stepTimeoutMs));
    }

    void TearDown() override
    {
        window.reset();
        environment.reset();
    }

    // Makes the temporary home with its generated content and points the environment at it.
    // A journey that runs in a child process is given the home of its parent instead.
    virtual void prepareHome()
    {
        m_home.emplace("home");
        m_config.emplace("XDG_CONFIG_HOME", (m_home->path() / "config").c_str());
        layout = SorrelTesting::writeTestHome(m_home->home());
    }

    fs::path home() const { return SorrelPlatform::homeDirectory(); }
    fs::path supportFolder() const { return home() / ".local/share/com.quillmere.Sorrel"; }

    // Clicks the sidebar row of `item` and returns the screen it shows, as type T.
    template <typename T = QWidget>
    T *open(SorrelApp::SidebarItem item)
    {
        QListWidget *list = content->sidebar()->list();
        const QString name = QString::fromUtf8(SorrelApp::toText(item).data());
        for (int row = 0; row < list->count(); ++row) {
            QListWidgetItem *entry = list->item(row);
            if (entry->data(SorrelApp::SidebarView::itemRole).toString() != name)
                continue;
            list->scrollToItem(entry);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(entry).center());
            break;
        }
        EXPECT_EQ(content->selection(), item) << "no sidebar row for " << name.toStdString();
        auto *screen = qobject_cast<T *>(content->screen());
        EXPECT_NE(screen, nullptr) << name.toStdString() << " shows another screen";
        return screen;
    }

    // The child of the shown screen named `objectName`, as type T (null when there is none).
    template <typename T>
    T *find(const char *objectName) const
    {
        return content->screen()->findChild<T *>(QString::fromLatin1(objectName));
    }

    // Clicks the button named `objectName` on the shown screen.
    void click(const char *objectName)
    {
        auto *button = find<QAbstractButton>(objectName);
        ASSERT_NE(button, nullptr) << "no button " << objectName;
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << objectName << " is not usable";
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Clicks the button `text` of the open dialog named `objectName` on the shown screen.
    void answer(const char *objectName, const QString &text)
    {
        QMessageBox *box = nullptr;
        SORREL_WAIT_UNTIL((box = find<QMessageBox>(objectName)) != nullptr && box->isVisible(),
                          stepTimeoutMs);
        QAbstractButton *button = SorrelApp::buttonWithText(*box, text);
        ASSERT_NE(button, nullptr) << objectName << " has no button " << text.toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Clicks the checkbox of the row `row` of a checkable list.
    static void tick(SorrelApp::CheckableListView *list, int row)
    {
        list->scrollTo(list->model()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->checkboxCentre(row));
    }

    // Clicks the button `action` of the row titled `title` of an action list.
    static void clickRowAction(SorrelApp::ActionListView *list, const QString &title,
                               const char *action)
    {
        const auto &rows = list->actionModel()->rows();
        int row = 0;
        while (row < static_cast<int>(rows.size()) &&
               rows[static_cast<std::size_t>(row)].title != title)
            ++row;
        ASSERT_LT(row, static_cast<int>(rows.size())) << "no row " << title.toStdString();
        list->scrollTo(list->model()->index(row, 0));
        const QPoint centre = list->actionCentre(row, QString::fromLatin1(action));
        ASSERT_FALSE(centre.isNull()) << title.toStdString() << " has no button " << action;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    }

    SorrelTesting::TestHomeLayout layout;
    std::unique_ptr<SorrelApp::AppEnvironment> environment;
    SorrelApp::FakePlatformServices platform;
    SorrelApp::ContentView *content = nullptr;
    std::unique_ptr<SorrelApp::MainWindow> window;

private:
    std::optional<SorrelTesting::TempHome> m_home;
    std::optional<SorrelTesting::ScopedEnvironment> m_config;
};

} // namespace Journeys
