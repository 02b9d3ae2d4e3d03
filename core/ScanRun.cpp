#include "core/ScanRun.h"

#include "core/ByteTotal.h"
#include "core/Json.h"

#include <algorithm>

namespace SorrelCore {

std::string_view toText(ScanRunStatus status)
{
    switch (status) {
    case ScanRunStatus::running:
        return "running";
    case ScanRunStatus::completed:
        return "completed";
    case ScanRunStatus::cancelled:
        return "cancelled";
    case ScanRunStatus::failed:
        return "failed";
    }
    return {};
}

template <>
std::optional<ScanRunStatus> fromText<ScanRunStatus>(std::string_view text)
{
    return caseWithText(allScanRunStatuses, text);
}

void to_json(nlohmann::json &json, ScanRunStatus status)
{
    json = toText(status);
}

void from_json(const nlohmann::json &json, ScanRunStatus &status)
{
    status = enumFromJson<ScanRunStatus>(json);
}

std::int64_t ScanRun::totalBytes() const
{
    return SorrelCore::totalBytes(items);
}

bool ScanRun::hasCompleted(std::string_view categoryID) const
{
    const auto lists = [categoryID](const std::vector<std::string> &ids) {
        return std::ranges::find(ids, categoryID) != ids.end();
    };
    if (completedCategoryIDs)
        return lists(*completedCategoryIDs);
    return status == ScanRunStatus::completed && lists(categoryIDs);
}

bool ScanRun::hasCompletedAny() const
{
    return std::ranges::any_of(
        categoryIDs, [this](const std::string &categoryID) { return hasCompleted(categoryID); });
}

void to_json(nlohmann::json &json, const ScanRun &run)
{
    json = nlohmann::json{{"id", run.id},
                          {"startedAt", run.startedAt},
                          {"status", run.status},
                          {"categoryIDs", run.categoryIDs},
                          {"items", run.items}};
    putOptional(json, "finishedAt", run.finishedAt);
    putOptional(json, "completedCategoryIDs", run.completedCategoryIDs);
}

void from_json(const nlohmann::json &json, ScanRun &run)
{
    run.id = json.at("id").get<Uuid>();
    run.startedAt = json.at("startedAt").get<Timestamp>();
    run.finishedAt = getOptional<Timestamp>(json, "finishedAt");
    run.status = json.at("status").get<ScanRunStatus>();
    run.categoryIDs = json.at("categoryIDs").get<std::vector<std::string>>();
    run.items = json.at("items").get<std::vector<ScanItem>>();
    run.completedCategoryIDs = getOptional<std::vector<std::string>>(json, "completedCategoryIDs");
}

} // namespace SorrelCore
