#include "core/DuplicateEngine.h"
#include "core/DuplicateGroup.h"
#include "core/DuplicateLikeGroup.h"
#include "core/DuplicateMatchMethod.h"
#include "core/Json.h"
#include "core/PhotoMatchType.h"
#include "core/PhotoSimilarityEngine.h"
#include "core/PhotoSimilarityGroup.h"
#include "testing/EnumTextChecks.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace SorrelCore {
namespace {

ScanItem member(const std::string &name, std::string categoryID)
{
    return ScanItem{
        .id = Uuid::generate(),
        .path = "/home/u/Pictures/" + name,
        .displayName = name,
        .sizeBytes = 5000,
        .categoryID = std::move(categoryID),
        .riskLevel = CleanupRiskLevel::review,
        .reason = "Duplicate \u2014 2 identical copies found",
        .discoveredAt = Timestamp{std::chrono::milliseconds{1'700'000'000'123}},
        .relatedBundleID = std::nullopt,
        .lastModifiedAt = Timestamp{std::chrono::milliseconds{1'600'000'000'000}},
        .lastOpenedAt = std::nullopt,
    };
}

TEST(DuplicateGroupsTest, enumerationsKeepTheirTextValuesInDeclarationOrder)
{
    SorrelTesting::expectTextValues(allDuplicateMatchMethods,
                                    {"sizeMatch", "partialHash", "fullContentHash"},
                                    {"", "fullHash"});
    SorrelTesting::expectTextValues(
        allPhotoMatchTypes,
        {"exactDuplicate", "similar", "burst", "screenshot", "blurry", "lowQuality"}, {"Similar"});
}

TEST(DuplicateGroupsTest, aGroupMustKeepOneOfItsOwnMembers)
{
    const auto a = member("a.jpg", "duplicate-files");
    const auto b = member("b.jpg", "duplicate-files");
    const Uuid stranger = Uuid::generate();
    struct Case
    {
        const char *name;
        std::vector<ScanItem> items;
        Uuid keep;
        bool valid;
    };
    const std::vector<Case> cases{
        {"second member kept", {a, b}, b.id, true},
        {"first member kept", {a, b}, a.id, true},
        {"keep id of no member", {a, b}, stranger, false},
        {"no members", {}, a.id, false},
        {"nil keep id", {a}, Uuid{}, false},
    };
    for (const auto &c : cases) {
        if (c.valid) {
            const DuplicateGroup files(Uuid::generate(), c.items,
                                       DuplicateMatchMethod::fullContentHash, c.keep);
            EXPECT_EQ(files.recommendedKeepID(), c.keep) << c.name;
            const PhotoSimilarityGroup photos(Uuid::generate(), c.items, PhotoMatchType::burst,
                                              c.keep);
            EXPECT_EQ(photos.recommendedKeepID(), c.keep) << c.name;
        } else {
            EXPECT_THROW(DuplicateGroup(Uuid::generate(), c.items,
                                        DuplicateMatchMethod::fullContentHash, c.keep),
                         std::invalid_argument)
                << c.name;
            EXPECT_THROW(
                PhotoSimilarityGroup(Uuid::generate(), c.items, PhotoMatchType::similar, c.keep),
                std::invalid_argument)
                << c.name;
        }
    }
}

TEST(DuplicateGroupsTest, jsonKeepsMembersInOrderAndTheKeptMember)
{
    const auto a = member("a.jpg", "duplicate-files");
    const auto b = member("b \xff.jpg", "duplicate-files"); // a name that is not valid UTF-8
    const auto c = member("c.jpg", "duplicate-files");
    const DuplicateGroup files(Uuid::generate(), {c, a, b}, DuplicateMatchMethod::fullContentHash,
                               a.id);
    const nlohmann::json filesJson = files;
    EXPECT_EQ(filesJson.at("matchMethod"), "fullContentHash");
    EXPECT_EQ(filesJson.at("recommendedKeepID"), a.id.toText());
    EXPECT_EQ(filesJson.size(), 4u);
    const auto decodedFiles = filesJson.get<DuplicateGroup>();
    EXPECT_EQ(decodedFiles, files);
    ASSERT_EQ(decodedFiles.items().size(), 3u);
    EXPECT_EQ(decodedFiles.items()[0].id, c.id);
    EXPECT_EQ(decodedFiles.items()[2].id, b.id);
    EXPECT_FALSE(dumpJson(filesJson).empty());

    const PhotoSimilarityGroup photos(Uuid::generate(), {a, b}, PhotoMatchType::screenshot, b.id);
    const nlohmann::json photosJson = photos;
    EXPECT_EQ(photosJson.at("matchType"), "screenshot");
    EXPECT_EQ(photosJson.get<PhotoSimilarityGroup>(), photos);

    // Decoding takes what was written, even a member to keep that is not among the items.
    auto stale = photosJson;
    stale["recommendedKeepID"] = Uuid::generate().toText();
    EXPECT_NO_THROW(stale.get<PhotoSimilarityGroup>());

    auto unknownType = photosJson;
    unknownType["matchType"] = "blurred";
    EXPECT_ANY_THROW(unknownType.get<PhotoSimilarityGroup>());
    auto missingItems = filesJson;
    missingItems.erase("items");
    EXPECT_ANY_THROW(missingItems.get<DuplicateGroup>());
}

TEST(DuplicateGroupsTest, bothGroupsReadTheirOwnFieldsThroughTheSharedContract)
{
    const auto a = member("a.png", "duplicate-photos");
    const auto b = member("b.png", "duplicate-photos");
    const DuplicateGroup files(Uuid::generate(), {a, b}, DuplicateMatchMethod::sizeMatch, b.id);
    const PhotoSimilarityGroup photos(Uuid::generate(), {b, a}, PhotoMatchType::lowQuality, a.id);
    const std::vector<const DuplicateLikeGroup *> groups{&files, &photos};
    for (const DuplicateLikeGroup *group : groups) {
        const bool isFiles = group == &files;
        const auto &items = isFiles ? files.items() : photos.items();
        EXPECT_EQ(group->items(), items) << isFiles;
        EXPECT_EQ(group->recommendedKeepID(), isFiles ? b.id : a.id) << isFiles;
    }
}

} // namespace
} // namespace SorrelCore
