#include "SorrelApp/screens/kit/ActionList.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

using namespace SorrelApp;

TEST(ActionRowGeometry, ButtonsAtTheTrailingEdgeThenTheTrailingTextThenTheTextColumn)
{
    const ActionLineHeights heights{.headline = 20, .mono = 16, .caption = 14, .button = 28};
    const QRect rect(0, 100, 600, 80);
    const struct
    {
        const char *name;
        bool hasPath;
        bool hasDetail;
        int trailingWidth;
        std::vector<int> actionWidths;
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
        EXPECT_EQ(actionRowHeight(heights, c.hasPath, c.hasDetail, !c.actionWidths.empty()),
                  c.height)
            << c.name;
    }
}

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
    ASSERT_EQ(triggered.count(), 1);
    EXPECT_EQ(triggered[0][0].toString(), QStringLiteral("a"));
    EXPECT_EQ(triggered[0][1].toString(), QStringLiteral("go"));
}
