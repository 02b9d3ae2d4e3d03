#pragma once

#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace SorrelCore {

// An old file or folder that may be archived. Identity is `id`; equal when all fields are.
struct ArchiveCandidate
{
    Uuid id;
    std::filesystem::path path;
    std::string displayName;
    std::int64_t sizeBytes = 0;
    Timestamp lastModifiedAt;

    friend bool operator==(const ArchiveCandidate &, const ArchiveCandidate &) = default;
};

} // namespace SorrelCore

template <>
struct std::hash<SorrelCore::ArchiveCandidate>
{
    // Covers every field.
    std::size_t operator()(const SorrelCore::ArchiveCandidate &candidate) const noexcept;
};
