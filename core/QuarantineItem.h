#pragma once

#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace SorrelCore {

// One item that sits in the quarantine. Identity is `id`; nothing changes after creation.
struct QuarantineItem
{
    Uuid id{};
    std::filesystem::path originalPath{};    // where the item was before
    std::filesystem::path quarantinedPath{}; // where it lies inside the quarantine folder
    std::string categoryID{};                // of the ScanItem that was quarantined
    std::int64_t sizeBytes = 0;
    std::string checksum{}; // of the quarantined content
    Timestamp quarantinedAt{};
    Timestamp retentionExpiresAt{};

    friend bool operator==(const QuarantineItem &, const QuarantineItem &) = default;
};

// JSON with keys equal to the field names.
void to_json(nlohmann::json &json, const QuarantineItem &item);
void from_json(const nlohmann::json &json, QuarantineItem &item);

} // namespace SorrelCore
