#pragma once

#include "core/QuarantineItem.h"
#include "core/ScanItem.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <vector>

namespace SorrelCore {

// One offered item that was not quarantined, and why (shown to the user).
struct QuarantineFailure
{
    ScanItem item{};
    std::string reason{};

    friend bool operator==(const QuarantineFailure &, const QuarantineFailure &) = default;
};

// The outcome of one quarantine call: every offered item is in exactly one of the two lists,
// each list in the order the items were offered.
struct QuarantineResult
{
    std::vector<QuarantineItem> quarantined{};
    std::vector<QuarantineFailure> failed{};

    friend bool operator==(const QuarantineResult &, const QuarantineResult &) = default;
};

// JSON with the keys "item" and "reason", and "quarantined" and "failed".
void to_json(nlohmann::json &json, const QuarantineFailure &failure);
void from_json(const nlohmann::json &json, QuarantineFailure &failure);
void to_json(nlohmann::json &json, const QuarantineResult &result);
void from_json(const nlohmann::json &json, QuarantineResult &result);

} // namespace SorrelCore
