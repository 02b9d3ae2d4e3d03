/*
 * Checks the functions that settle what a quarantine may take and what the lists of results hold
 * afterwards, on items built in memory. A selection is first split into allowed and refused items;
 * the offered items less the failed ones then give the set of quarantined ids, and that set drives
 * the rebuilding of duplicate, photo and leftover groups. The last tests cover the items made for
 * applications and findings, and the removal of one application from a list. Each test makes its
 * own items with generated ids, so no state passes from one test to another.
 */
#include "SorrelApp/state/QuarantineSelection.h"

#include <gtest/gtest.h>

#include <map>

namespace SorrelApp::QuarantineSelection {
namespace {

using SorrelCore::DuplicateGroup;
using SorrelCore::ScanItem;
using SorrelCore::Uuid;

// The id is generated on each call, so two items with the same name are still different items.
// Keep the returned object to refer to it again.
ScanItem item(const std::string &name)
{
    return {.id = Uuid::generate(), .path = "/files/" + name, .displayName = name};
}

// A group of the named copies, keeping the first one.
DuplicateGroup group(const std::vector<ScanItem> &items)
{
    // The first item is read without a check, so the list must not be empty.
    return {Uuid::generate(), items, SorrelCore::DuplicateMatchMethod::fullContentHash,
            items[0].id};
}

TEST(QuarantineSelection, QuarantinedIdsAreTheOfferedLessTheFailed)
{
    const ScanItem a = item("a"), b = item("b"), c = item("c");
    // All three are offered and b fails, so only the ids of a and c count as quarantined.
    EXPECT_EQ(quarantinedItemIDs({a, b, c}, {{.item = b, .reason = "no"}}),
              (std::set<Uuid>{a.id, c.id}));
    EXPECT_TRUE(quarantinedItemIDs({a}, {{.item = a, .reason = "no"}}).empty());
    EXPECT_TRUE(quarantinedItemIDs(std::vector<ScanItem>{}, {}).empty());
}

TEST(QuarantineSelection, AWholeFailureFailsEveryItemInOrder)
{
    const ScanItem a = item("a"), b = item("b");
    const SorrelCore::QuarantineResult result = unexpectedFailure({a, b});
    EXPECT_TRUE(result.quarantined.empty());
    ASSERT_EQ(result.failed.size(), 2u);
    // Checked by position: the failures must come in the order in which the items were offered.
    EXPECT_EQ(result.failed[0].item, a);
    EXPECT_EQ(result.failed[1].item, b);
    EXPECT_EQ(result.failed[1].reason, "Quarantine failed unexpectedly.");
}

// The selection and the rebuild of one group, as the duplicate routes apply them when the
// engine moves every allowed item.
TEST(QuarantineSelection, DuplicateGroupsKeepOneCopyAndAreRebuilt)
{
    struct Case
    {
        const char *name;
        int copies;
        std::vector<int> selected; // indexes of the selected copies; copy 0 is the keeper
        std::vector<int> expectedAllowed;
        std::vector<int> expectedRefused;
        std::vector<int> expectedRemaining; // empty: the group is gone
        // It is -1 where no group remains. The loop moves on before using it in that case, as the
        // cast to an unsigned index would turn -1 into a huge number.
        int expectedKeeper;                 // index into the copies
    };
    // A group needs two copies to survive. Of three copies with 0 and 1 taken, one is left and the
    // group goes; of four with 1 and 0 taken, 2 and 3 remain and copy 2 becomes the keeper. Only
    // when every copy is selected is the keeper refused: {2, 0, 1} gives allowed {2, 1}, still in
    // the order of the selection, and refused {0}.
    const Case cases[] = {
        {"both of two", 2, {0, 1}, {1}, {0}, {}, -1},
        {"keeper and one of three", 3, {0, 1}, {0, 1}, {}, {}, -1},
        {"keeper and one of four", 4, {1, 0}, {1, 0}, {}, {2, 3}, 2},
        {"one of four, not the keeper", 4, {3}, {3}, {}, {0, 1, 2}, 0},
        {"every copy of three, in another order", 3, {2, 0, 1}, {2, 1}, {0}, {}, -1},
        {"nothing", 2, {}, {}, {}, {0, 1}, 0},
    };
    for (const Case &test : cases) {
        std::vector<ScanItem> copies;
        for (int i = 0; i < test.copies; ++i)
            copies.push_back(item(std::to_string(i)));
        const DuplicateGroup original = group(copies);
        // No case selects from this second group. It shows that a rebuild keeps the contents of
        // other groups, and it ensures that there is a last group to look at below.
        const DuplicateGroup untouched = group({item("x"), item("y")});
        const std::vector<DuplicateGroup> groups{original, untouched};
        // Turns indexes into items in the order of the indexes, so the comparisons below check
        // order as well as content.
        auto pick = [&](const std::vector<int> &indexes) {
            std::vector<ScanItem> picked;
            for (int i : indexes)
                picked.push_back(copies[static_cast<std::size_t>(i)]);
            return picked;
        };

        const DuplicateSelection selection =
            quarantineDuplicateSelection(pick(test.selected), groups);
        EXPECT_EQ(selection.allowed, pick(test.expectedAllowed)) << test.name;
        // The sizes must agree before the loop, which looks up the expected items by the positions
        // of the refused ones.
        ASSERT_EQ(selection.refused.size(), test.expectedRefused.size()) << test.name;
        for (std::size_t i = 0; i < selection.refused.size(); ++i) {
            EXPECT_EQ(selection.refused[i].item, pick(test.expectedRefused)[i]) << test.name;
            EXPECT_EQ(selection.refused[i].reason,
                      "Cannot quarantine the last remaining copy in a duplicate group.")
                << test.name;
        }

        // The empty list of failures stands for an engine that moved everything, so the ids handed
        // on are those of the whole allowed list.
        const std::vector<DuplicateGroup> rebuilt =
            rebuildGroups(groups, quarantinedItemIDs(selection.allowed, {}));
        // Every surviving group gets a new id, the untouched one included.
        const DuplicateGroup &last = rebuilt.back();
        // The rebuild keeps the order of the groups, so the untouched one comes last whether or
        // not the first survived.
        EXPECT_EQ(last.items(), untouched.items()) << test.name;
        EXPECT_NE(last.id(), untouched.id()) << test.name;
        EXPECT_EQ(last.recommendedKeepID(), untouched.recommendedKeepID()) << test.name;
        if (test.expectedRemaining.empty()) {
            EXPECT_EQ(rebuilt.size(), 1u) << test.name;
            continue;
        }
        ASSERT_EQ(rebuilt.size(), 2u) << test.name;
        EXPECT_EQ(rebuilt[0].items(), pick(test.expectedRemaining)) << test.name;
        EXPECT_NE(rebuilt[0].id(), original.id()) << test.name;
        EXPECT_EQ(rebuilt[0].matchMethod(), original.matchMethod()) << test.name;
        EXPECT_EQ(rebuilt[0].recommendedKeepID(),
                  copies[static_cast<std::size_t>(test.expectedKeeper)].id)
            << test.name;
    }
}

TEST(QuarantineSelection, PhotoGroupsAreRebuiltWithTheirMatchType)
{
    const ScanItem a = item("a.jpg"), b = item("b.jpg"), c = item("c.jpg");
    // The recommended keeper is b, the very item quarantined below, so the rebuild has to choose
    // again and takes a, the first of those left.
    const SorrelCore::PhotoSimilarityGroup photos(Uuid::generate(), {a, b, c},
                                                  SorrelCore::PhotoMatchType::burst, b.id);
    const auto rebuilt = rebuildGroups(std::vector{photos}, {b.id});
    ASSERT_EQ(rebuilt.size(), 1u);
    EXPECT_EQ(rebuilt[0].items(), (std::vector<ScanItem>{a, c}));
    EXPECT_EQ(rebuilt[0].recommendedKeepID(), a.id);
    EXPECT_EQ(rebuilt[0].matchType(), SorrelCore::PhotoMatchType::burst);
}

TEST(QuarantineSelection, LeftoverGroupsLoseTheirQuarantinedItemsAndEmptyOnesGo)
{
    const ScanItem a = item("a"), b = item("b"), c = item("c");
    const std::vector<SorrelCore::AppLeftoverGroup> groups{
        {.id = "one", .bundleID = "com.example.one", .items = {a, b}, .confidenceScore = 0.8},
        {.id = "two", .bundleID = "com.example.two", .items = {c}, .confidenceScore = 0.4},
    };
    // Unlike a duplicate group, a leftover group lives on with a single item: without a and c, the
    // first group still holds b, while the second is empty and goes. The score is carried over
    // unchanged.
    const auto pruned = pruneLeftoverGroups(groups, {a.id, c.id});
    ASSERT_EQ(pruned.size(), 1u);
    EXPECT_EQ(pruned[0].id, "one");
    EXPECT_EQ(pruned[0].confidenceScore, 0.8);
    EXPECT_EQ(pruned[0].items, std::vector<ScanItem>{b});
}

TEST(QuarantineSelection, BuildsTheItemsOfApplicationsAndFindings)
{
    const SorrelCore::Timestamp now = SorrelCore::now();
    const SorrelCore::InstalledApp app{.bundleID = "com.example.a",
                                       .displayName = "Example",
                                       .appPath = "/Applications/Example.app"};
    const ScanItem appItem = uninstallItem(app, now);
    EXPECT_EQ(appItem.path, app.appPath);
    EXPECT_EQ(appItem.displayName, "Example");
    // The application was given no size, and the item then has 0. The case with 42 below shows
    // that a known size is passed on.
    EXPECT_EQ(appItem.sizeBytes, 0);
    EXPECT_EQ(appItem.categoryID, "uninstaller");
    EXPECT_EQ(appItem.riskLevel, SorrelCore::CleanupRiskLevel::advanced);
    EXPECT_EQ(appItem.reason, "Uninstalled via App Uninstaller");
    EXPECT_EQ(appItem.discoveredAt, now);
    EXPECT_FALSE(appItem.relatedBundleID);
    EXPECT_EQ(uninstallItem({.appPath = "/A.app", .sizeBytes = 42}, now).sizeBytes, 42);

    struct Case
    {
        const char *location;
        const char *expectedName;
    };
    // The name is the last part of the location, with a trailing slash ignored:
    // "/Users/me/Library/Bad Folder/" gives "Bad Folder" and not an empty name. The path keeps the
    // location exactly as it came, slash included.
    for (const Case &test : {Case{"/Users/me/Downloads/evil.dmg", "evil.dmg"},
                             Case{"/Library/LaunchAgents/com.bad.plist", "com.bad.plist"},
                             Case{"/Users/me/Library/Bad Folder/", "Bad Folder"}}) {
        SorrelCore::MalwareFinding finding;
        finding.id = Uuid::generate();
        finding.title = "Suspicious agent";
        finding.location = test.location;
        finding.discoveredAt = now;
        const ScanItem found = malwareItem(finding);
        EXPECT_EQ(found.displayName, test.expectedName) << test.location;
        EXPECT_EQ(found.path, finding.location);
        EXPECT_EQ(found.categoryID, "malware-scan");
        EXPECT_EQ(found.reason, "Suspicious agent");
        EXPECT_EQ(found.sizeBytes, 0);
        EXPECT_EQ(found.riskLevel, SorrelCore::CleanupRiskLevel::advanced);
        EXPECT_EQ(found.discoveredAt, now);
    }
}

TEST(QuarantineSelection, OnlyTheUninstalledCopyOfAnApplicationLeavesTheList)
{
    const SorrelCore::InstalledApp system{.bundleID = "com.example.a",
                                          .appPath = "/Applications/A.app"};
    const SorrelCore::InstalledApp user{.bundleID = "com.example.a",
                                        .appPath = "/home/me/Applications/A.app"};
    const SorrelCore::InstalledApp other{.bundleID = "com.example.b",
                                         .appPath = "/Applications/B.app"};
    // Two of the applications share a bundle id and differ only in path, so the match has to be by
    // path; a match by bundle id would drop both. The others keep their order.
    EXPECT_EQ(withoutApplicationAt({system, other, user}, "/Applications/A.app"),
              (std::vector<SorrelCore::InstalledApp>{other, user}));
}

} // namespace
} // namespace SorrelApp::QuarantineSelection
