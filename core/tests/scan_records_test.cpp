#include "core/CleanupRiskLevel.h"
#include "core/Json.h"
#include "core/Progress.h"
#include "core/ScanItem.h"
#include "core/ScanRun.h"
#include "testing/EnumTextChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace SorrelCore;

namespace {

Timestamp at(std::int64_t milliseconds)
{
    return Timestamp(std::chrono::milliseconds(milliseconds));
}

ScanItem sampleItem()
{
    return ScanItem{.id = Uuid::generate(),
                    .path = "/home/ana/Library/Caches/com.example/data.bin",
                    .displayName = "data.bin",
                    .sizeBytes = 4096,
                    .categoryID = "system-junk",
                    .riskLevel = CleanupRiskLevel::review,
                    .reason = "Cache — recreated on demand",
                    .discoveredAt = now(),
                    .relatedBundleID = std::nullopt,
                    .lastModifiedAt = at(1'700'000'000'123),
                    .lastOpenedAt = std::nullopt};
}

} // namespace

TEST(CleanupRiskLevel, OrdersAndNamesTheLevelsInDeclarationOrder)
{
    EXPECT_LT(CleanupRiskLevel::safe, CleanupRiskLevel::review);
    EXPECT_LT(CleanupRiskLevel::review, CleanupRiskLevel::neverAutoDelete);
    EXPECT_GT(CleanupRiskLevel::protected_, CleanupRiskLevel::advanced);

    auto shuffled = std::vector(allCleanupRiskLevels.begin(), allCleanupRiskLevels.end());
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::sort(shuffled.begin(), shuffled.end());
    EXPECT_TRUE(std::equal(shuffled.begin(), shuffled.end(), allCleanupRiskLevels.begin()));

    SorrelTesting::expectTextValues(allCleanupRiskLevels,
                                    {"safe", "review", "advanced", "protected", "neverAutoDelete"},
                                    {"Protected", "protected_", "", "SAFE"});
}

TEST(ScanRunStatus, TextValuesRoundTrip)
{
    SorrelTesting::expectTextValues(allScanRunStatuses,
                                    {"running", "completed", "cancelled", "failed"}, {"canceled"});
}

TEST(ScanRun, TotalBytesSumsTheItems)
{
    struct Case
    {
        const char *name;
        std::vector<std::int64_t> sizes;
        std::int64_t expected;
    };
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    const std::vector<Case> cases{
        {"no items", {}, 0},
        {"10, 0 and 5", {10, 0, 5}, 15},
        {"beyond the 64-bit range stays at the largest value", {max, 1}, max},
    };
    for (const auto &c : cases) {
        ScanRun run{.id = Uuid::generate(), .startedAt = now()};
        for (const auto size : c.sizes) {
            auto item = sampleItem();
            item.sizeBytes = size;
            run.items.push_back(item);
        }
        EXPECT_EQ(run.totalBytes(), c.expected) << c.name;
    }
}

TEST(Progress, FractionCompletedIsClampedAndAbsentWithoutATotal)
{
    struct Case
    {
        const char *name;
        std::int64_t done;
        std::optional<std::int64_t> total;
        std::optional<double> expected;
    };
    const std::vector<Case> cases{
        {"absent total", 5, std::nullopt, std::nullopt},
        {"total of zero", 5, 0, std::nullopt},
        {"negative total", 5, -4, std::nullopt},
        {"half way", 5, 10, 0.5},
        {"negative progress", -3, 10, 0.0},
        {"beyond the total", 15, 10, 1.0},
    };
    for (const auto &c : cases) {
        const ScanProgress scan{
            .categoryID = "trash", .totalUnits = c.total, .unitsExamined = c.done};
        const OperationProgress operation{.unitsCompleted = c.done, .totalUnits = c.total};
        EXPECT_EQ(scan.fractionCompleted(), c.expected) << c.name;
        EXPECT_EQ(operation.fractionCompleted(), c.expected) << c.name;
    }
}

TEST(ScanItem, JsonUsesTheFieldNamesAndLeavesOutAbsentOptionals)
{
    auto item = sampleItem();
    const nlohmann::json json = item;
    for (const auto *key : {"id", "path", "displayName", "sizeBytes", "categoryID", "riskLevel",
                            "reason", "discoveredAt", "lastModifiedAt"})
        EXPECT_TRUE(json.contains(key)) << key;
    EXPECT_FALSE(json.contains("relatedBundleID"));
    EXPECT_FALSE(json.contains("lastOpenedAt"));
    EXPECT_EQ(json.at("riskLevel"), "review");
    EXPECT_EQ(json.at("id"), item.id.toText());

    EXPECT_EQ(json.get<ScanItem>(), item);
    item.relatedBundleID = "com.example.app";
    item.lastOpenedAt = now();
    EXPECT_EQ(nlohmann::json(item).get<ScanItem>(), item);
}

TEST(ScanItem, DecodingRefusesAMissingKeyOrAnUnknownCase)
{
    const nlohmann::json good = sampleItem();
    struct Case
    {
        const char *name;
        nlohmann::json json;
    };
    std::vector<Case> cases;
    for (const auto *key : {"id", "path", "reason", "discoveredAt", "riskLevel", "sizeBytes"}) {
        auto json = good;
        json.erase(key);
        cases.push_back({key, json});
    }
    auto unknownLevel = good;
    unknownLevel["riskLevel"] = "bogus";
    cases.push_back({"unknown risk level", unknownLevel});
    auto badId = good;
    badId["id"] = "not-a-uuid";
    cases.push_back({"malformed id", badId});
    for (const auto &c : cases)
        EXPECT_ANY_THROW(c.json.get<ScanItem>()) << c.name;
}

TEST(ScanRun, JsonRoundTripKeepsItemOrderAndLeavesOutAnOpenFinish)
{
    ScanRun run{.id = Uuid::generate(),
                .startedAt = now(),
                .status = ScanRunStatus::running,
                .categoryIDs = {"system-junk", "trash"},
                .items = {sampleItem(), sampleItem()}};
    nlohmann::json json = run;
    EXPECT_FALSE(json.contains("finishedAt"));
    EXPECT_EQ(json.at("status"), "running");
    EXPECT_EQ(json.get<ScanRun>(), run);

    run.finishedAt = now();
    run.status = ScanRunStatus::completed;
    json = run;
    EXPECT_EQ(json.get<ScanRun>(), run);

    json["status"] = "paused";
    EXPECT_ANY_THROW(json.get<ScanRun>());
}

TEST(ScanRun, HasCompletedFollowsTheRecordElseTheStatus)
{
    using Ids = std::vector<std::string>;
    struct Case
    {
        const char *name;
        ScanRunStatus status;
        std::optional<Ids> completed;
        Ids expected; // of "system-junk", "trash-bin", "downloads"
    };
    const std::vector<Case> cases{
        {"recorded, cancelled after one",
         ScanRunStatus::cancelled,
         Ids{"system-junk"},
         {"system-junk"}},
        {"recorded, cancelled before any", ScanRunStatus::cancelled, Ids{}, {}},
        {"recorded, completed",
         ScanRunStatus::completed,
         Ids{"system-junk", "trash-bin", "downloads"},
         {"system-junk", "trash-bin", "downloads"}},
        {"no record, completed",
         ScanRunStatus::completed,
         std::nullopt,
         {"system-junk", "trash-bin", "downloads"}},
        {"no record, cancelled", ScanRunStatus::cancelled, std::nullopt, {}},
        {"no record, failed", ScanRunStatus::failed, std::nullopt, {}},
    };
    for (const auto &c : cases) {
        ScanRun run{.id = Uuid::generate(),
                    .startedAt = now(),
                    .status = c.status,
                    .categoryIDs = {"system-junk", "trash-bin", "downloads"},
                    .completedCategoryIDs = c.completed};
        Ids finished;
        for (const auto &id : run.categoryIDs) {
            if (run.hasCompleted(id))
                finished.push_back(id);
        }
        EXPECT_EQ(finished, c.expected) << c.name;
        EXPECT_FALSE(run.hasCompleted("privacy-traces")) << c.name; // not in the run
        EXPECT_EQ(run.hasCompletedAny(), !c.expected.empty()) << c.name;

        const nlohmann::json json = run;
        EXPECT_EQ(json.contains("completedCategoryIDs"), c.completed.has_value()) << c.name;
        EXPECT_EQ(json.get<ScanRun>(), run) << c.name;
    }
}
