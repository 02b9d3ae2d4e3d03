#pragma once

#include "core/Uuid.h"

#include <filesystem>
#include <functional>
#include <string>

namespace SorrelCore {

// One planned or performed move of the file organiser. Identity is `id`; two moves are equal
// only when all four fields are.
struct OrganisationMove
{
    Uuid id;
    std::filesystem::path sourcePath;      // the file before the move
    std::filesystem::path destinationPath; // where it goes
    std::string reason;                    // why, shown to the user

    friend bool operator==(const OrganisationMove &, const OrganisationMove &) = default;
};

} // namespace SorrelCore

template <>
struct std::hash<SorrelCore::OrganisationMove>
{
    // Covers every field.
    std::size_t operator()(const SorrelCore::OrganisationMove &move) const noexcept;
};
