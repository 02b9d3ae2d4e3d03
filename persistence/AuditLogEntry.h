#pragma once

#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <optional>
#include <string>

namespace SorrelPersistence {

// One recorded action on the user's files. Identity is `id`.
struct AuditLogEntry
{
    SorrelCore::Uuid id;
    SorrelCore::Timestamp occurredAt;
    // The kind of event: "quarantine", "restore" or "permanentDelete" from the quarantine.
    std::string eventType;
    // What was acted on; the quarantine puts the item's UUID text here.
    std::optional<std::string> subjectID;
    // Free text; the quarantine stores a JSON object here.
    std::string detail;
};

} // namespace SorrelPersistence
