#pragma once

#include "persistence/AuditLogEntry.h"

#include <cstdint>
#include <vector>

namespace SorrelPersistence {

// The append-only record of actions on the user's files. Every operation may throw
// DatabaseError.
class AuditLogStore
{
public:
    virtual ~AuditLogStore() = default;

    // Stores the entry; an id already stored fails.
    virtual void append(const AuditLogEntry &entry) = 0;
    // Stores every entry as append does, all of them or none (one commit where the store has
    // them); by default one append each, which may stop part-way.
    virtual void appendAll(const std::vector<AuditLogEntry> &entries)
    {
        for (const AuditLogEntry &entry : entries)
            append(entry);
    }
    // At most `limit` entries, newest first; 0 gives none, a negative limit gives all.
    virtual std::vector<AuditLogEntry> recent(std::int64_t limit) const = 0;
};

} // namespace SorrelPersistence
