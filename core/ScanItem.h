#pragma once

#include "core/CleanupRiskLevel.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace SorrelCore {

// One file or folder proposed for cleanup. Identity is `id`; two items are equal when every
// field is equal. Only `riskLevel` is meant to change after the item is made.
struct ScanItem
{
    Uuid id{};
    std::filesystem::path path{};
    std::string displayName{};
    std::int64_t sizeBytes = 0; // as the producing engine measured it
    // The category or engine that proposed the item: a scan category id, or
    // "duplicate-files", "duplicate-photos", "app-leftovers", "smart-archive", "uninstaller".
    std::string categoryID{};
    CleanupRiskLevel riskLevel = CleanupRiskLevel::safe;
    std::string reason{}; // why the item is proposed, shown to the user
    Timestamp discoveredAt{};
    std::optional<std::string> relatedBundleID{};
    std::optional<Timestamp> lastModifiedAt{};
    std::optional<Timestamp> lastOpenedAt{};

    friend bool operator==(const ScanItem &, const ScanItem &) = default;
};

// JSON with keys equal to the field names; absent optionals are left out. Decoding throws when
// a non-optional key is missing or a value has the wrong form.
void to_json(nlohmann::json &json, const ScanItem &item);
void from_json(const nlohmann::json &json, ScanItem &item);

} // namespace SorrelCore

template <>
struct std::hash<SorrelCore::ScanItem>
{
    std::size_t operator()(const SorrelCore::ScanItem &item) const noexcept;
};
