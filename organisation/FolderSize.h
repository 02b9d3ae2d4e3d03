#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

namespace SorrelOrganisation {

// Measures one folder. Runs on a background thread; once its time limit has passed `stop` is
// triggered, and the measure should then end at its next entry, answering what it has counted
// so far.
using FolderMeasure =
    std::function<std::int64_t(const std::filesystem::path &folder, std::stop_token stop)>;

// Runs `measure` on `folder` on a background thread for at most `limitSeconds`: its answer,
// which for a measure stopped at the limit is what it counted until then; 0 when it failed or
// no thread could be started. Returns once the measure has returned. Never throws.
std::int64_t measureFolderWithin(const FolderMeasure &measure, const std::filesystem::path &folder,
                                 double limitSeconds);

} // namespace SorrelOrganisation
