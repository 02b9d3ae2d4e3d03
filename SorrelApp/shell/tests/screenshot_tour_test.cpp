/*
 * Checks how a screenshot request is read from the environment variables, and the helpers that
 * watch the state and fill it with sample content. The request cases set four variables for one
 * pass of a loop and compare the parsed result field by field. The state tests each start from a
 * new AppEnvironment: one raises the busy flags one by one, the other loads content for two
 * screens and looks for it in the state.
 */
#include "SorrelApp/shell/ScreenshotTour.h"

#include "SorrelApp/screens/kit/SidebarItem.h"
#include "SorrelApp/state/tests/support/StateTesting.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

using namespace SorrelApp;
using SorrelTesting::ScopedEnvironment;

TEST(ScreenshotRequest, ReadsFolderDestinationsAndContentFromTheEnvironment)
{
    struct Case
    {
        const char *name;
        const char *folder;
        const char *destinations;
        const char *content;
        std::optional<QStringList> expectedDestinations; // nullopt: no request
        bool expectedContent;
        // Left out by the cases that do not care about the size; they then expect the default
        // window of 960 by 640.
        const char *size = nullptr;
        QSize expectedSize{960, 640};
    };
    // Built from the sidebar's own list, so the "all" case follows when items are added or
    // reordered.
    QStringList every;
    for (const SidebarItem item : allSidebarItems)
        every << QString::fromUtf8(toText(item).data());
    // "settings, quarantine  reports" splits at the comma and at the run of spaces into three
    // names, with no empty one between them. The sides of a size are limited separately: 800x900
    // has its width raised to 960 and keeps its height of 900. Text that is no size, such as
    // "big", falls back to 960 by 640 instead of refusing the request. For the content variable
    // "1" means on, while "0" and a missing value mean off.
    const Case cases[] = {
        {"no folder, no request", nullptr, "dashboard", "1", std::nullopt, false},
        {"the dashboard by default", "/tmp/shots", nullptr, nullptr,
         QStringList{QStringLiteral("dashboard")}, false},
        {"commas and spaces", "/tmp/shots", "settings, quarantine  reports", "0",
         QStringList{QStringLiteral("settings"), QStringLiteral("quarantine"),
                     QStringLiteral("reports")},
         false},
        {"all in sidebar order, with content", "/tmp/shots", "all", "1", every, true},
        {"a larger window", "/tmp/shots", nullptr, nullptr,
         QStringList{QStringLiteral("dashboard")}, false, "1440x900", QSize(1440, 900)},
        {"never below the least size", "/tmp/shots", nullptr, nullptr,
         QStringList{QStringLiteral("dashboard")}, false, "800x900", QSize(960, 900)},
        {"a size that reads as none", "/tmp/shots", nullptr, nullptr,
         QStringList{QStringLiteral("dashboard")}, false, "big", QSize(960, 640)},
    };
    for (const Case &c : cases) {
        // All four variables are set in each pass, including those the case leaves null, so that
        // neither the previous case nor the shell running the tests decides the result.
        ScopedEnvironment folder("SORREL_SCREENSHOT_DIR", c.folder);
        ScopedEnvironment destinations("SORREL_SCREENSHOT_DESTINATIONS", c.destinations);
        ScopedEnvironment content("SORREL_SCREENSHOT_CONTENT", c.content);
        ScopedEnvironment size("SORREL_SCREENSHOT_SIZE", c.size);
        const std::optional<ScreenshotRequest> request = screenshotRequestFromEnvironment();
        // Asserted, not just expected: past this point both optionals are known to agree, so the
        // expected destinations can be dereferenced once a request exists.
        ASSERT_EQ(request.has_value(), c.expectedDestinations.has_value()) << c.name;
        if (!request)
            continue;
        EXPECT_EQ(request->folder, QString::fromLatin1(c.folder)) << c.name;
        EXPECT_EQ(request->destinations, *c.expectedDestinations) << c.name;
        EXPECT_EQ(request->withContent, c.expectedContent) << c.name;
        EXPECT_EQ(request->windowSize, c.expectedSize) << c.name;
    }
}

using ScreenshotContent = StateTesting::StateTest;

// Raises one flag at a time from an idle start, so a flag that isAnyOperationRunning() leaves out
// fails under its own index. A new busy flag in the state needs a line in this table.
TEST_F(ScreenshotContent, AnyBusyFlagCountsAsARunningOperation)
{
    const std::unique_ptr<AppEnvironment> environment = makeEnvironment();
    EXPECT_FALSE(isAnyOperationRunning(*environment));
    using Setter = std::function<void(AppEnvironment &, bool)>;
    const Setter setters[] = {
        [](AppEnvironment &e, bool busy) { e.scanning().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.quarantining().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.duplicateFileSearch().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.duplicatePhotoSearch().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.appInventory().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.appLeftoverSearch().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.appUpdateCheck().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.startupItemListing().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.malwareScan().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.securityAudit().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.permissionAudit().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.organisationPlanning().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.organising().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.archiveCandidateSearch().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.archiving().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.storageBreakdownLoad().setBusy(busy); },
        [](AppEnvironment &e, bool busy) { e.reportGeneration().setBusy(busy); },
    };
    for (std::size_t index = 0; index < std::size(setters); ++index) {
        setters[index](*environment, true);
        EXPECT_TRUE(isAnyOperationRunning(*environment)) << "flag " << index;
        // Lowered again before the next flag is raised, or this one would keep the result true and
        // hide a flag that is not looked at.
        setters[index](*environment, false);
        EXPECT_FALSE(isAnyOperationRunning(*environment)) << "flag " << index;
    }
}

TEST_F(ScreenshotContent, SettingsAndSchedulerContentIsAddedThroughTheState)
{
    const std::unique_ptr<AppEnvironment> environment = makeEnvironment();
    loadScreenshotContent(SidebarItem::settings, *environment, nullptr);
    // The whole list is compared, so the sample content must add this one exclusion and nothing
    // else.
    EXPECT_EQ(environment->exclusionsStore().excludedPaths(),
              std::vector<std::filesystem::path>{home.path() / "Movies"});

    loadScreenshotContent(SidebarItem::scheduler, *environment, nullptr);
    // The task may appear only after the call has returned, so it is waited for, unlike the
    // exclusion above. The assertion also guards front() below against an empty list.
    ASSERT_TRUE(StateTesting::waitUntil([&] { return environment->scheduledTasks().size() == 1; }));
    EXPECT_EQ(environment->scheduledTasks().front().categoryID, "system-junk");
}
