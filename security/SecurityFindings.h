#pragma once

#include "core/SecurityFinding.h"

#include <string>

namespace SorrelSecurity {

// A finding of the security audit: a new id, never fixable automatically.
inline SorrelCore::SecurityFinding
securityFinding(SorrelCore::SecurityCheckArea area, std::string title,
                SorrelCore::SecuritySeverity severity, std::string explanation,
                std::string evidence, std::string recommendedFix, SorrelCore::Timestamp at)
{
    return SorrelCore::SecurityFinding{.id = SorrelCore::Uuid::generate(),
                                       .area = area,
                                       .title = std::move(title),
                                       .severity = severity,
                                       .explanation = std::move(explanation),
                                       .evidence = std::move(evidence),
                                       .recommendedFix = std::move(recommendedFix),
                                       .canAutoFix = false,
                                       .discoveredAt = at};
}

} // namespace SorrelSecurity
