#pragma once

#include "core/Uuid.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace SorrelCore {

// One child of a folder in the storage map. Identity is `id`; equal when all fields are.
//
// A folder may have hundreds of thousands of children, so an entry is small (56 bytes) and
// holds no string of its own: its name is read from a block that the children of one folder
// share (the folder's path and their names side by side), and its path is made from the two
// when asked for. Copies share the block, which never changes once it is filled.
class StorageBreakdownEntry
{
public:
    class Batch;

    StorageBreakdownEntry() = default;
    // The child at `path`; its name is the path's last component.
    StorageBreakdownEntry(Uuid identity, const std::filesystem::path &childPath, std::int64_t size,
                          bool directory);

    Uuid id;
    // The child's name: the last component of its path (empty for an entry made empty).
    std::string_view name() const;
    // The child: its folder's path and its name.
    std::filesystem::path path() const;
    std::int64_t sizeBytes = 0;
    bool isDirectory = false;

    friend bool operator==(const StorageBreakdownEntry &, const StorageBreakdownEntry &);

private:
    struct Block
    {
        // The folder's path up to and with the separator before a child's name.
        std::string folder;
        // The children's names, side by side.
        std::string names;
    };

    StorageBreakdownEntry(Uuid identity, std::shared_ptr<const Block> block,
                          std::uint32_t nameOffset, std::uint32_t nameLength, std::int64_t size,
                          bool directory);

    std::shared_ptr<const Block> m_block;
    std::uint32_t m_nameOffset = 0;
    std::uint32_t m_nameLength = 0;
};

// Makes entries for children of one folder that share one block. One thread makes the entries
// of a batch; they may be read on any thread once the batch is gone.
class StorageBreakdownEntry::Batch final
{
public:
    // Children of `folder`: a child's path is the folder's, a '/' unless the folder's path ends
    // with one, and the child's name. `nameBytes` is the room kept for the names, the sum of
    // their lengths when known (more is taken when needed).
    explicit Batch(const std::filesystem::path &folder, std::size_t nameBytes = 0);

    // The entry of the child `name`. Throws std::length_error when the names of the batch
    // would pass 4 GiB.
    StorageBreakdownEntry make(Uuid id, std::string_view name, std::int64_t sizeBytes,
                               bool isDirectory);

private:
    std::shared_ptr<Block> m_block;
};

} // namespace SorrelCore

template <>
struct std::hash<SorrelCore::StorageBreakdownEntry>
{
    // Covers every field.
    std::size_t operator()(const SorrelCore::StorageBreakdownEntry &entry) const noexcept;
};
