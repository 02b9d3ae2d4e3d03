#include "core/ArchiveEntry.h"

#include "core/Hashing.h"

std::size_t std::hash<SorrelCore::ArchiveEntry>::operator()(
    const SorrelCore::ArchiveEntry &entry) const noexcept
{
    using SorrelCore::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, entry.id);
    hashCombine(seed, std::filesystem::hash_value(entry.originalPath));
    hashCombine(seed, std::filesystem::hash_value(entry.archivePath));
    hashCombine(seed, entry.sizeBytes);
    hashCombine(seed, entry.archivedAt.time_since_epoch().count());
    return seed;
}
