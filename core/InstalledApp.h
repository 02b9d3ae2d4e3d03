#pragma once

#include "core/Timestamp.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace SorrelCore {

// One application bundle found on the machine. Identity is `bundleID`; two records are equal
// only when all ten fields are equal.
struct InstalledApp
{
    std::string bundleID{};
    std::string displayName{};
    std::optional<std::string> version{};
    std::filesystem::path appPath{};
    std::optional<std::int64_t> sizeBytes{};    // when measured
    std::optional<std::string> developerName{}; // when known
    std::optional<bool> isNotarized{};          // absent when not determined
    std::optional<bool> isSigned{};             // absent when not determined
    std::optional<Timestamp> lastOpenedAt{};
    std::optional<Timestamp> installedAt{};

    friend bool operator==(const InstalledApp &, const InstalledApp &) = default;
};

// JSON with keys equal to the field names; absent optionals are left out. Decoding throws when
// "bundleID", "displayName" or "appPath" is missing or a value has the wrong form.
void to_json(nlohmann::json &json, const InstalledApp &app);
void from_json(const nlohmann::json &json, InstalledApp &app);

} // namespace SorrelCore

template <>
struct std::hash<SorrelCore::InstalledApp>
{
    std::size_t operator()(const SorrelCore::InstalledApp &app) const noexcept;
};
