#include "core/ScanRun.h"

#include "core/Json.h"

#include <limits>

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
    std::int64_t total = 0;
    for (const auto &item : items) {
        if (__builtin_add_overflow(total, item.sizeBytes, &total)) {
            total = item.sizeBytes > 0 ? std::numeric_limits<std::int64_t>::max()
                                       : std::numeric_limits<std::int64_t>::min();
        }
    }
    return total;
}

void to_json(nlohmann::json &json, const ScanRun &run)
{
    json = nlohmann::json{{"id", run.id},
                          {"startedAt", run.startedAt},
                          {"status", run.status},
                          {"categoryIDs", run.categoryIDs},
                          {"items", run.items}};
    putOptional(json, "finishedAt", run.finishedAt);
}

void from_json(const nlohmann::json &json, ScanRun &run)
{
    run.id = json.at("id").get<Uuid>();
    run.startedAt = json.at("startedAt").get<Timestamp>();
    run.finishedAt = getOptional<Timestamp>(json, "finishedAt");
    run.status = json.at("status").get<ScanRunStatus>();
    run.categoryIDs = json.at("categoryIDs").get<std::vector<std::string>>();
    run.items = json.at("items").get<std::vector<ScanItem>>();
}

} // namespace SorrelCore
