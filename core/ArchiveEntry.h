#pragma once

#include "core/Timestamp.h"
#include "core/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace SorrelCore {

// An item that sits in the archive. Identity is `id`; equal when all fields are.
struct ArchiveEntry
{
    Uuid id;
    std::filesystem::path originalPath; // where the item was, and where a restore puts it back
    std::filesystem::path archivePath;  // the archive file that holds it
    std::int64_t sizeBytes = 0;         // size of the archived item, not of the archive file
    Timestamp archivedAt;

    friend bool operator==(const ArchiveEntry &, const ArchiveEntry &) = default;
};

} // namespace SorrelCore

template <>
struct std::hash<SorrelCore::ArchiveEntry>
{
    // Covers every field.
    std::size_t operator()(const SorrelCore::ArchiveEntry &entry) const noexcept;
};
