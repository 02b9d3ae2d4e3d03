/*
 * Drives a ContentView built around a factory that records each SidebarItem it is asked for, then
 * switches screens with mouse clicks in the sidebar's list. The recorded order, the screen on show
 * and QPointers to the replaced screens together tell what was built and what was destroyed.
 */
#include "SorrelApp/shell/ContentView.h"

#include "SorrelApp/shell/SidebarView.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QTest>

using namespace SorrelApp;

namespace {

// Fails on a title that matches no row or several. The click goes to the row's centre in viewport
// coordinates, which is what visualItemRect returns.
void clickRow(SidebarView &sidebar, const QString &title)
{
    QListWidget &list = *sidebar.list();
    const auto found = list.findItems(title, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << title.toStdString();
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(found.first()).center());
}

} // namespace

TEST(ContentView, BuildsANewScreenOnEverySelectionAndDeletesTheOldOne)
{
    std::vector<SidebarItem> built;
    ContentView content([&built](SidebarItem item) {
        built.push_back(item);
        auto *screen = new QWidget;
        screen->setObjectName(QString::fromUtf8(toText(item)));
        return screen;
    });
    content.resize(1000, 700);
    content.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&content));

    EXPECT_EQ(content.selection(), SidebarItem::dashboard);
    EXPECT_EQ(built, std::vector<SidebarItem>{SidebarItem::dashboard});
    QPointer<QWidget> first = content.screen();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisible());

    clickRow(*content.sidebar(), QStringLiteral("Trash / Bin"));
    QPointer<QWidget> second = content.screen();
    EXPECT_EQ(built.back(), SidebarItem::trashBin);
    EXPECT_FALSE(first && first->isVisible());
    // Deferred deletes are posted events, so they are flushed by hand before the QPointer is
    // checked; it turns null once its widget is destroyed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());

    clickRow(*content.sidebar(), QStringLiteral("Dashboard"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    EXPECT_EQ(built, (std::vector<SidebarItem>{SidebarItem::dashboard, SidebarItem::trashBin,
                                               SidebarItem::dashboard}));
    ASSERT_TRUE(content.screen());
    EXPECT_TRUE(content.screen()->isVisible());
    EXPECT_EQ(content.screen()->objectName(), QString::fromUtf8(toText(SidebarItem::dashboard)));
}
