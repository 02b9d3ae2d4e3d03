#include "core/DeletionMethod.h"
#include "core/QuarantineResult.h"
#include "core/SafetyEvaluation.h"
#include "testing/EnumTextChecks.h"

#include <gtest/gtest.h>

using namespace SorrelCore;

namespace {

ScanItem offered(const char *name)
{
    return ScanItem{.id = Uuid::generate(),
                    .path = std::string("/home/ana/Downloads/") + name,
                    .displayName = name,
                    .sizeBytes = 12,
                    .categoryID = "downloads",
                    .riskLevel = CleanupRiskLevel::review,
                    .reason = "Old download",
                    .discoveredAt = now()};
}

QuarantineItem quarantined(const char *name)
{
    return QuarantineItem{.id = Uuid::generate(),
                          .originalPath = std::string("/home/ana/Downloads/") + name,
                          .quarantinedPath = std::string("/q/") + name,
                          .categoryID = "downloads",
                          .sizeBytes = 12,
                          .checksum = "ab12",
                          .quarantinedAt = now(),
                          .retentionExpiresAt = now() + std::chrono::hours(24 * 30)};
}

} // namespace

TEST(DeletionMethod, TextValuesRoundTrip)
{
    SorrelTesting::expectTextValues(
        allDeletionMethods,
        {"quarantine", "trash", "permanentDelete", "revealInFinder", "disable", "archive"},
        {"shred"});
}

TEST(SafetyEvaluation, JsonUsesTheFieldNamesAndRoundTrips)
{
    const SafetyEvaluation evaluation{.riskLevel = CleanupRiskLevel::neverAutoDelete,
                                      .canAutoSelect = false,
                                      .requiresExplicitReview = true,
                                      .rationale = "Protected location"};
    const nlohmann::json json = evaluation;
    EXPECT_EQ(json, nlohmann::json::parse(R"({"riskLevel": "neverAutoDelete",
        "canAutoSelect": false, "requiresExplicitReview": true,
        "rationale": "Protected location"})"));
    EXPECT_EQ(json.get<SafetyEvaluation>(), evaluation);
    EXPECT_EQ(std::hash<SafetyEvaluation>{}(evaluation),
              std::hash<SafetyEvaluation>{}(json.get<SafetyEvaluation>()));

    auto missing = json;
    missing.erase("rationale");
    EXPECT_ANY_THROW(missing.get<SafetyEvaluation>());
}

TEST(QuarantineResult, JsonRoundTripKeepsTheOrderOfBothLists)
{
    const QuarantineResult result{
        .quarantined = {quarantined("a"), quarantined("b"), quarantined("c")},
        .failed = {{offered("d"), "protectedPath"}, {offered("e"), "missing"}}};
    const nlohmann::json json = result;
    ASSERT_TRUE(json.contains("quarantined"));
    ASSERT_TRUE(json.contains("failed"));
    EXPECT_EQ(json["failed"][1]["reason"], "missing");
    for (const auto *key : {"id", "originalPath", "quarantinedPath", "categoryID", "sizeBytes",
                            "checksum", "quarantinedAt", "retentionExpiresAt"})
        EXPECT_TRUE(json["quarantined"][0].contains(key)) << key;
    EXPECT_EQ(json.get<QuarantineResult>(), result);

    EXPECT_EQ(nlohmann::json(QuarantineResult{}).get<QuarantineResult>(), QuarantineResult{});

    auto broken = json;
    broken["quarantined"][2].erase("checksum");
    EXPECT_ANY_THROW(broken.get<QuarantineResult>());
}
