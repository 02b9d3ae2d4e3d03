#include "platform/FolderChildren.h"

#include "platform/ParallelWalk.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <system_error>
#include <thread>

namespace SorrelPlatform {

FolderChildren FolderChildren::read(const std::filesystem::path &folder, bool skipHidden,
                                    unsigned threads)
{
    FolderChildren children;
    // Through a final symbolic link, as the user sees the folder.
    const UniqueFd opened(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!opened || !children.m_names.read(opened.get(), skipHidden))
        return children;
    const std::size_t count = children.m_names.size();
    std::vector<ChildFacts> facts(count);

    // Pieces of entriesPerPiece entries, taken one at a time by each thread; while they are
    // examined, the calling thread puts the names in order.
    const std::size_t pieces = (count + entriesPerPiece - 1) / entriesPerPiece;
    std::atomic<std::size_t> nextPiece = 0;
    const auto examine = [&] {
        for (std::size_t piece; (piece = nextPiece++) < pieces;) {
            const std::size_t end = std::min(count, (piece + 1) * entriesPerPiece);
            for (std::size_t index = piece * entriesPerPiece; index < end; ++index) {
                const auto found = fileFactsAt(opened.get(), children.m_names.cName(index));
                if (found) {
                    facts[index] = {.allocatedSize = found->allocatedSize,
                                    .kind = found->kind,
                                    .examined = true};
                }
            }
        }
    };
    const unsigned most =
        threads > 0 ? threads : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    std::vector<std::jthread> helpers;
    for (std::size_t helper = 0; pieces > 1 && helper < std::min<std::size_t>(most, pieces);
         ++helper) {
        try {
            helpers.emplace_back(examine);
        } catch (const std::system_error &) {
            break; // the threads there examine the rest
        }
    }
    const std::vector<std::uint32_t> order = children.m_names.byteOrder();
    examine();
    helpers.clear(); // joins them: every child is examined
    children.m_names.reorder(order);
    children.m_facts.resize(count);
    for (std::size_t index = 0; index < count; ++index)
        children.m_facts[index] = facts[order[index]];
    return children;
}

} // namespace SorrelPlatform
