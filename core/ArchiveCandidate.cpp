#include "core/ArchiveCandidate.h"

#include "core/Hashing.h"

std::size_t std::hash<SorrelCore::ArchiveCandidate>::operator()(
    const SorrelCore::ArchiveCandidate &candidate) const noexcept
{
    using SorrelCore::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, candidate.id);
    hashCombine(seed, std::filesystem::hash_value(candidate.path));
    hashCombine(seed, candidate.displayName);
    hashCombine(seed, candidate.sizeBytes);
    hashCombine(seed, candidate.lastModifiedAt.time_since_epoch().count());
    return seed;
}
