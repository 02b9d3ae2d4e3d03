#include "platform/HardLinkTally.h"

#include <algorithm>

namespace SorrelPlatform {

void HardLinkTally::add(const FileFacts &facts)
{
    File &file = m_files[Key{facts.device, facts.inode}];
    file.size = facts.allocatedSize;
    // The names are examined one after another: a link made or removed meanwhile changes the
    // count, and the highest one seen is the safe one to compare with.
    file.linkCount = std::max(file.linkCount, facts.linkCount);
    ++file.namesMet;
}

void HardLinkTally::merge(const HardLinkTally &other)
{
    for (const auto &[key, met] : other.m_files) {
        File &file = m_files[key];
        file.size = met.size;
        file.linkCount = std::max(file.linkCount, met.linkCount);
        file.namesMet += met.namesMet;
    }
}

std::int64_t HardLinkTally::spaceTaken() const
{
    std::int64_t total = 0;
    for (const auto &entry : m_files)
        total += entry.second.size;
    return total;
}

std::int64_t HardLinkTally::spaceFreed() const
{
    std::int64_t total = 0;
    for (const auto &entry : m_files) {
        if (entry.second.namesMet >= entry.second.linkCount)
            total += entry.second.size;
    }
    return total;
}

} // namespace SorrelPlatform
