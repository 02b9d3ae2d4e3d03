#pragma once

#include "scanning/FileManager.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>

namespace SorrelScanning {

// Measures a list of entries with itemSize, in order, as the top-level listing and the target
// scans need it: for each index, ask `isCancelled` (true throws ScanCancelledError), ask
// `pathToMeasure` which path to measure (nullopt: none), measure it (a measurement cut short
// by cancellation counts as 0), then hand the size to `consume`. When a measurement was cut
// short and more entries follow, the call throws ScanCancelledError after consuming that
// entry, as the next entry's check would.
//
// Measurements run on up to fileManager.measuringThreads worker threads a few entries ahead of
// `consume`, which is always called on the calling thread, in index order, each index right
// after its cancellation check. `pathToMeasure` is called on the calling thread too, in index
// order, up to a few indexes ahead. Other exceptions of a measurement are thrown on the
// calling thread when its entry is consumed.
// The stop query of a job run ahead: true once the job's `stop` is triggered (the work it
// belongs to is being dropped) or `isCancelled` answers true.
std::function<bool()> stopQuery(std::stop_token stop, std::function<bool()> isCancelled);

void measureInOrder(
    std::size_t count,
    const std::function<std::optional<std::filesystem::path>(std::size_t)> &pathToMeasure,
    const std::function<void(std::size_t, std::optional<std::int64_t>)> &consume,
    const std::function<bool()> &isCancelled, const FileManager &fileManager);

} // namespace SorrelScanning
