#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stop_token>

namespace SorrelOrganisation {

// The space a folder's visible contents take on disk: the allocated size of every entry below
// it that is not a folder (a symbolic link counts with its own size and is never followed),
// hidden entries and everything below hidden folders left out. Entries that cannot be examined
// add nothing; an unreadable folder is skipped and the walk goes on. 0 when `folder` cannot be
// opened as a folder. Never throws; a triggered `stop` ends the walk early with a partial sum.
std::int64_t visibleFolderSize(const std::filesystem::path &folder, std::stop_token stop = {});

// Measures one folder. Runs on a background thread; once its time limit has passed its result
// is dropped and `stop` is triggered, so that it may end early.
using FolderMeasure =
    std::function<std::int64_t(const std::filesystem::path &folder, std::stop_token stop)>;

// Runs `measure` on `folder` on a background thread and waits at most `limitSeconds` for it:
// its answer, or 0 when the limit passed first. Never throws.
std::int64_t measureFolderWithin(const FolderMeasure &measure, const std::filesystem::path &folder,
                                 double limitSeconds);

} // namespace SorrelOrganisation
