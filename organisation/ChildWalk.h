#pragma once

#include "core/Progress.h"
#include "platform/DirectoryWalker.h"

#include <functional>
#include <stop_token>
#include <vector>

namespace SorrelOrganisation {

// The examination loop that the archive candidates, the organiser's plan and the storage map
// share: for each child in order, throws ScanCancelledError when `stop` has been triggered,
// calls `examine`, then reports progress (i of all children, labelled with the child's name),
// whatever `examine` made of it.
void examineChildren(const std::vector<SorrelPlatform::DirectoryEntry> &children,
                     const SorrelCore::OperationProgressCallback &progress, std::stop_token stop,
                     const std::function<void(const SorrelPlatform::DirectoryEntry &)> &examine);

} // namespace SorrelOrganisation
