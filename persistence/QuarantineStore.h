#pragma once

#include "core/QuarantineItem.h"
#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <optional>
#include <vector>

namespace SorrelPersistence {

// One record per item moved into the quarantine, marked when the item is restored or erased.
// Records are never deleted. Every operation may throw DatabaseError.
class QuarantineStore
{
public:
    virtual ~QuarantineStore() = default;

    // Stores the item as active, replacing a record with the same id (and clearing its marks).
    virtual void save(const SorrelCore::QuarantineItem &item) = 0;
    // Stores every item as save does, all of them or none (one commit where the store has
    // them); by default one save each, which may stop part-way.
    virtual void saveAll(const std::vector<SorrelCore::QuarantineItem> &items)
    {
        for (const SorrelCore::QuarantineItem &item : items)
            save(item);
    }
    // Marks the item restored at `at` and records the restore. An unknown id fails.
    virtual void markRestored(const SorrelCore::Uuid &id, SorrelCore::Timestamp at) = 0;
    // Marks the item erased at `at`. An unknown id changes nothing and succeeds.
    virtual void markPermanentlyDeleted(const SorrelCore::Uuid &id, SorrelCore::Timestamp at) = 0;
    // The items neither restored nor erased, quarantined last first.
    virtual std::vector<SorrelCore::QuarantineItem> activeItems() const = 0;
    // The item with that id whatever its marks, or nothing.
    virtual std::optional<SorrelCore::QuarantineItem> item(const SorrelCore::Uuid &id) const = 0;
    // Stores the item as a new active record; when a record with its id exists, whatever its
    // marks, fails and changes nothing.
    virtual void saveNew(const SorrelCore::QuarantineItem &item) = 0;
};

} // namespace SorrelPersistence
