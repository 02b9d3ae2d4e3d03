#include "core/StorageBreakdownEntry.h"

#include "core/Hashing.h"

#include <limits>
#include <stdexcept>
#include <utility>

namespace SorrelCore {

StorageBreakdownEntry::StorageBreakdownEntry(Uuid identity, const std::filesystem::path &childPath,
                                             std::int64_t size, bool directory)
    : id(identity), sizeBytes(size), isDirectory(directory)
{
    // The block holds the path exactly as given: the name is the last component, which ends
    // the path's text; what comes before is the folder.
    const std::string &text = childPath.native();
    const std::string last = childPath.filename().native();
    const std::size_t folderLength =
        std::string_view(text).ends_with(last) ? text.size() - last.size() : text.size();
    auto block = std::make_shared<Block>(
        Block{.folder = text.substr(0, folderLength), .names = text.substr(folderLength)});
    m_nameLength = static_cast<std::uint32_t>(block->names.size());
    m_block = std::move(block);
}

StorageBreakdownEntry::StorageBreakdownEntry(Uuid identity, std::shared_ptr<const Block> block,
                                             std::uint32_t nameOffset, std::uint32_t nameLength,
                                             std::int64_t size, bool directory)
    : id(identity), sizeBytes(size), isDirectory(directory), m_block(std::move(block)),
      m_nameOffset(nameOffset), m_nameLength(nameLength)
{}

std::string_view StorageBreakdownEntry::name() const
{
    if (!m_block)
        return {};
    return std::string_view(m_block->names).substr(m_nameOffset, m_nameLength);
}

std::filesystem::path StorageBreakdownEntry::path() const
{
    if (!m_block)
        return {};
    std::string text;
    text.reserve(m_block->folder.size() + m_nameLength);
    text.append(m_block->folder).append(name());
    return std::filesystem::path(std::move(text));
}

bool operator==(const StorageBreakdownEntry &a, const StorageBreakdownEntry &b)
{
    if (a.id != b.id || a.sizeBytes != b.sizeBytes || a.isDirectory != b.isDirectory ||
        a.name() != b.name())
        return false;
    // One name of one block is one path; otherwise the paths compare as paths do.
    return (a.m_block == b.m_block && a.m_nameOffset == b.m_nameOffset) || a.path() == b.path();
}

StorageBreakdownEntry::Batch::Batch(const std::filesystem::path &folder, std::size_t nameBytes)
    : m_block(std::make_shared<Block>())
{
    m_block->folder = folder.native();
    if (m_block->folder.empty() || m_block->folder.back() != '/')
        m_block->folder.push_back('/');
    m_block->names.reserve(nameBytes);
}

StorageBreakdownEntry StorageBreakdownEntry::Batch::make(Uuid id, std::string_view name,
                                                         std::int64_t sizeBytes, bool isDirectory)
{
    const std::size_t offset = m_block->names.size();
    if (name.size() > std::numeric_limits<std::uint32_t>::max() - offset)
        throw std::length_error("storage map names");
    m_block->names.append(name);
    return StorageBreakdownEntry(id, m_block, static_cast<std::uint32_t>(offset),
                                 static_cast<std::uint32_t>(name.size()), sizeBytes, isDirectory);
}

} // namespace SorrelCore

std::size_t std::hash<SorrelCore::StorageBreakdownEntry>::operator()(
    const SorrelCore::StorageBreakdownEntry &entry) const noexcept
{
    using SorrelCore::hashCombine;
    std::size_t seed = 0;
    hashCombine(seed, entry.id);
    hashCombine(seed, entry.name());
    hashCombine(seed, std::filesystem::hash_value(entry.path()));
    hashCombine(seed, entry.sizeBytes);
    hashCombine(seed, entry.isDirectory);
    return seed;
}
