#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

namespace SorrelOrganisation {

// Measures one folder. Runs on a background thread; once its time limit has passed its result
// is dropped and `stop` is triggered, so that it may end early.
using FolderMeasure =
    std::function<std::int64_t(const std::filesystem::path &folder, std::stop_token stop)>;

// Runs `measure` on `folder` on a background thread and waits at most `limitSeconds` for it:
// its answer, or 0 when the limit passed first. Never throws.
std::int64_t measureFolderWithin(const FolderMeasure &measure, const std::filesystem::path &folder,
                                 double limitSeconds);

} // namespace SorrelOrganisation
