#pragma once

#include "core/ScanItem.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelCore {

// The state of a scan run.
enum class ScanRunStatus { running, completed, cancelled, failed };

inline constexpr std::array<ScanRunStatus, 4> allScanRunStatuses{
    ScanRunStatus::running, ScanRunStatus::completed, ScanRunStatus::cancelled,
    ScanRunStatus::failed};

std::string_view toText(ScanRunStatus status);

template <>
std::optional<ScanRunStatus> fromText<ScanRunStatus>(std::string_view text);

void to_json(nlohmann::json &json, ScanRunStatus status);
void from_json(const nlohmann::json &json, ScanRunStatus &status);

// One scan over one or more categories. Identity is `id`; `id` and `startedAt` are fixed at
// creation, the other fields are filled in while the run is assembled.
struct ScanRun
{
    Uuid id{};
    Timestamp startedAt{};
    std::optional<Timestamp> finishedAt{}; // absent while running
    ScanRunStatus status = ScanRunStatus::running;
    std::vector<std::string> categoryIDs{}; // in run order
    std::vector<ScanItem> items{};          // in the order found
    // The categories of `categoryIDs` that the run went through to their end, in run order: a
    // cancelled run lists those before the cancellation. Absent when the run did not record
    // them (runs kept from before it was recorded); see hasCompleted.
    std::optional<std::vector<std::string>> completedCategoryIDs{};

    // The sum of the items' sizes; 0 without items. A sum beyond the 64-bit range stays at
    // the largest (or smallest) representable value instead of wrapping.
    std::int64_t totalBytes() const;

    // Whether the run scanned `categoryID` to its end, so that its items (or their absence)
    // say what the category holds. Without a record, a completed run counts as having finished
    // every category it lists and any other run none.
    bool hasCompleted(std::string_view categoryID) const;
    // Whether it finished at least one category.
    bool hasCompletedAny() const;

    friend bool operator==(const ScanRun &, const ScanRun &) = default;
};

// JSON with keys equal to the field names; an absent `finishedAt` or `completedCategoryIDs` is
// left out.
void to_json(nlohmann::json &json, const ScanRun &run);
void from_json(const nlohmann::json &json, ScanRun &run);

} // namespace SorrelCore
