#include "scanning/OrderedMeasuring.h"

#include "core/Errors.h"
#include "scanning/ItemSizing.h"
#include "scanning/OrderedWorkQueue.h"

#include <algorithm>
#include <vector>

namespace SorrelScanning {

namespace {

struct Measurement
{
    std::int64_t size = 0;
    bool cutShort = false;
};

} // namespace

unsigned workerThreads(unsigned requested)
{
    if (requested > 0)
        return requested;
    return std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
}

void measureInOrder(
    std::size_t count,
    const std::function<std::optional<std::filesystem::path>(std::size_t)> &pathToMeasure,
    const std::function<void(std::size_t, std::optional<std::int64_t>)> &consume,
    const std::function<bool()> &isCancelled, const FileManager &fileManager)
{
    const unsigned threads = count > 1 ? workerThreads(fileManager.measuringThreads) : 1;
    OrderedWorkQueue<Measurement> queue(isCancelled, threads);
    // Workers measure a few entries ahead of the one being consumed, so that they always have
    // the next folders at hand; each entry's cancellation check is made when it is consumed,
    // as if the entries were measured one after another.
    const std::size_t window = queue.runsInline() ? 1 : 2 * static_cast<std::size_t>(threads);
    std::vector<bool> measured(count, false);
    std::size_t queued = 0;
    for (std::size_t index = 0; index < count; ++index) {
        if (isCancelled && isCancelled())
            throw SorrelCore::ScanCancelledError();
        while (queued < count && queued < index + window) {
            if (auto path = pathToMeasure(queued)) {
                queue.push([&fileManager, path = std::move(*path)](const auto &stopped) {
                    Measurement result;
                    try {
                        result.size = itemSize(path, fileManager, stopped);
                    } catch (const SorrelCore::ScanCancelledError &) {
                        result.cutShort = true;
                    }
                    return result;
                });
                measured[queued] = true;
            }
            ++queued;
        }
        std::optional<std::int64_t> size;
        bool cutShort = false;
        if (measured[index]) {
            const auto result = queue.take();
            size = result.size;
            cutShort = result.cutShort;
        }
        consume(index, size);
        if (cutShort && index + 1 < count)
            throw SorrelCore::ScanCancelledError();
    }
}

} // namespace SorrelScanning
