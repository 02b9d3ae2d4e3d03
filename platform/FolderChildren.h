#pragma once

#include "platform/FileFacts.h"
#include "platform/FolderNames.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace SorrelPlatform {

// What a listing keeps of one child: whether its facts could be read, its kind and the space it
// takes on disk.
struct ChildFacts
{
    std::int64_t allocatedSize = 0;
    FileKind kind = FileKind::other;
    bool examined = false;
};

// The direct children of one folder with a few facts of each, read in one go and kept small
// (the names side by side, a few bytes of facts each), so that a folder of hundreds of thousands
// of children costs little memory per child. A folder of many children is examined on several
// threads at once.
class FolderChildren final
{
public:
    // Reads `folder`, through a symbolic link when it is one: the names of its entries (hidden
    // ones left out when asked) in byte order, and for each the facts of one statx call, links
    // not followed. A child whose facts cannot be read is kept, unexamined. Empty when the folder
    // cannot be read. `threads`: 0 for one per processor (at most 8). Never throws but
    // std::bad_alloc.
    static FolderChildren read(const std::filesystem::path &folder, bool skipHidden,
                               unsigned threads = 0);

    std::size_t size() const { return m_names.size(); }
    std::string_view name(std::size_t index) const { return m_names.name(index); }
    const ChildFacts &facts(std::size_t index) const { return m_facts[index]; }

private:
    FolderNames m_names;
    std::vector<ChildFacts> m_facts;
};

} // namespace SorrelPlatform
