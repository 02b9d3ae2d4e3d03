#include "platform/AllocatorTuning.h"

#include <algorithm>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace SorrelPlatform {

void growHeapsInLargeSteps()
{
#ifdef __GLIBC__
    // 16 MiB a step: past that the scans gain nothing measurable, while memory freed at the top
    // of a heap is kept up to this much.
    mallopt(M_TOP_PAD, 16 * 1024 * 1024);
#endif
}

void touchPagesInParallel(void *memory, std::size_t bytes, unsigned threads)
{
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::size_t page = pageSize > 0 ? static_cast<std::size_t>(pageSize) : 4096;
    auto *const start = static_cast<volatile char *>(memory);
    const auto touch = [start, bytes, page](std::size_t first, std::size_t stride) {
        for (std::size_t offset = first * page; offset < bytes; offset += stride * page)
            start[offset] = 0;
    };
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(bytes / page / 64)));
    std::vector<std::jthread> helpers;
    for (unsigned index = 1; index < threads; ++index) {
        try {
            helpers.emplace_back(touch, index, threads);
        } catch (const std::system_error &) {
            // No thread to spare: the pages it would have touched are filled as they are used.
            break;
        }
    }
    touch(0, threads);
}

} // namespace SorrelPlatform
