#pragma once

#include "core/SecurityCheckArea.h"
#include "core/SecuritySeverity.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace SorrelCore {

// One result of the security audit. Identity is `id`.
struct SecurityFinding
{
    Uuid id;
    SecurityCheckArea area = SecurityCheckArea::macOSUpdate;
    std::string title;
    SecuritySeverity severity = SecuritySeverity::info;
    std::string explanation;    // what the finding means
    std::string evidence;       // what was observed
    std::string recommendedFix; // what the user should do
    bool canAutoFix = false;
    Timestamp discoveredAt;

    friend bool operator==(const SecurityFinding &, const SecurityFinding &) = default;
};

// JSON with keys equal to the field names. Decoding throws when a key is missing or a value has
// the wrong form.
void to_json(nlohmann::json &json, const SecurityFinding &finding);
void from_json(const nlohmann::json &json, SecurityFinding &finding);

} // namespace SorrelCore
