#include "core/StorageBreakdownEntry.h"

#include "core/Hashing.h"

std::size_t std::hash<SorrelCore::StorageBreakdownEntry>::operator()(
    const SorrelCore::StorageBreakdownEntry &entry) const noexcept
{
    using SorrelCore::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, entry.id);
    hashCombine(seed, entry.name);
    hashCombine(seed, std::filesystem::hash_value(entry.path));
    hashCombine(seed, entry.sizeBytes);
    hashCombine(seed, entry.isDirectory);
    return seed;
}
