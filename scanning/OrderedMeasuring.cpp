#include "scanning/OrderedMeasuring.h"

#include "core/Errors.h"
#include "core/OrderedParallel.h"
#include "scanning/ItemSizing.h"

#include <vector>

namespace SorrelScanning {

namespace {

struct Measurement
{
    std::int64_t size = 0;
    bool cutShort = false;
};

} // namespace

std::function<bool()> stopQuery(std::stop_token stop, std::function<bool()> isCancelled)
{
    return [stop = std::move(stop), isCancelled = std::move(isCancelled)] {
        return stop.stop_requested() || (isCancelled && isCancelled());
    };
}

void measureInOrder(
    std::size_t count,
    const std::function<std::optional<std::filesystem::path>(std::size_t)> &pathToMeasure,
    const std::function<void(std::size_t, std::optional<std::int64_t>)> &consume,
    const std::function<bool()> &isCancelled, const FileManager &fileManager)
{
    const unsigned threads =
        count > 1 ? SorrelCore::workerThreads(fileManager.measuringThreads) : 1;
    SorrelCore::OrderedParallel<Measurement> queue(threads);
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
                queue.push([&fileManager, isCancelled,
                            path = std::move(*path)](std::stop_token stop) {
                    Measurement result;
                    try {
                        result.size =
                            itemSize(path, fileManager, stopQuery(std::move(stop), isCancelled));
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
