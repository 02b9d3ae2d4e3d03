#pragma once

#include "core/Progress.h"
#include "platform/DirectoryWalker.h"

#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

namespace SorrelOrganisation {

// The visible direct children of `folder` in name order, as the platform listing gives them,
// together with any visible child that the listing left out because it could not be examined:
// such a child has empty facts (no folder, no size, no modification time), so that it is still
// counted and judged like an unreadable file. Empty when the folder cannot be read.
std::vector<SorrelPlatform::DirectoryEntry>
listVisibleChildren(const std::filesystem::path &folder);

// The examination loop that the archive candidates, the organiser's plan and the storage map
// share: for each child in order, throws ScanCancelledError when `stop` has been triggered,
// calls `examine`, then reports progress (i of all children, labelled with the child's name),
// whatever `examine` made of it.
void examineChildren(const std::vector<SorrelPlatform::DirectoryEntry> &children,
                     const SorrelCore::OperationProgressCallback &progress, std::stop_token stop,
                     const std::function<void(const SorrelPlatform::DirectoryEntry &)> &examine);

} // namespace SorrelOrganisation
