#pragma once

#include "core/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace SorrelCore {

// One child of a folder in the storage map. Identity is `id`; equal when all fields are.
struct StorageBreakdownEntry
{
    Uuid id;
    std::string name;
    std::filesystem::path path;
    std::int64_t sizeBytes = 0;
    bool isDirectory = false;

    friend bool operator==(const StorageBreakdownEntry &, const StorageBreakdownEntry &) = default;
};

} // namespace SorrelCore

template <>
struct std::hash<SorrelCore::StorageBreakdownEntry>
{
    // Covers every field.
    std::size_t operator()(const SorrelCore::StorageBreakdownEntry &entry) const noexcept;
};
