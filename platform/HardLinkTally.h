#pragma once

#include "platform/FileFacts.h"

#include <cstdint>
#include <unordered_map>

namespace SorrelPlatform {

// True for one of several names of one file: an entry that is not a folder and whose link
// count is above one. Only such entries need a HardLinkTally; every other entry is the one name
// of its file.
inline bool isOneOfSeveralNames(const FileFacts &facts)
{
    return facts.linkCount > 1 && !facts.isDirectory();
}

// What a measure of a tree counts of a file with several names.
enum class HardLinkRule {
    spaceTaken, // once, however many of its names the tree holds (as du counts)
    spaceFreed, // once when the tree holds all its names, else nothing (what removing it frees)
};

// The files of several names that one measure of a tree met, each held once by device and
// inode, with the number of its names met. A walk notes every entry for which
// isOneOfSeveralNames answers true and counts every other entry itself; what the tally gives is
// then added to that sum. Holds nothing for a tree without such names, so a walk pays for it
// only where they are. Not thread-safe: a walk on several threads keeps one per piece of work
// and merges them where its results meet.
class HardLinkTally final
{
public:
    // Notes one name; the file's allocated size is what its names take together.
    void add(const FileFacts &facts);
    void merge(const HardLinkTally &other);
    bool empty() const { return m_files.empty(); }

    // The space the files noted take, each counted once however many of its names were met.
    std::int64_t spaceTaken() const;
    // The space removing the names noted would free: a file counts (once) only when every one of
    // its names was met; a file with a name left elsewhere stays on disk and frees nothing.
    std::int64_t spaceFreed() const;
    std::int64_t space(HardLinkRule rule) const
    {
        return rule == HardLinkRule::spaceTaken ? spaceTaken() : spaceFreed();
    }

private:
    struct Key
    {
        std::uint64_t device;
        std::uint64_t inode;
        friend bool operator==(const Key &, const Key &) = default;
    };
    struct KeyHash
    {
        std::size_t operator()(const Key &key) const noexcept
        {
            return static_cast<std::size_t>(key.inode * 0x9E3779B97F4A7C15ull ^ key.device);
        }
    };
    struct File
    {
        std::int64_t size = 0;
        std::uint64_t linkCount = 0;
        std::uint64_t namesMet = 0;
    };
    std::unordered_map<Key, File, KeyHash> m_files;
};

} // namespace SorrelPlatform
