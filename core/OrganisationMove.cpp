#include "core/OrganisationMove.h"

#include "core/Hashing.h"

std::size_t std::hash<SorrelCore::OrganisationMove>::operator()(
    const SorrelCore::OrganisationMove &move) const noexcept
{
    using SorrelCore::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, move.id);
    hashCombine(seed, std::filesystem::hash_value(move.sourcePath));
    hashCombine(seed, std::filesystem::hash_value(move.destinationPath));
    hashCombine(seed, move.reason);
    return seed;
}
