#pragma once

#include "SorrelApp/cleanup/FileSystemQuarantineEngine.h"
#include "platform/FileMove.h"

#include <system_error>

namespace SorrelBench {

// The quarantine's move with the copy forced, as between two file systems, where a benchmark
// has only one.
inline SorrelApp::FileSystemQuarantineEngine::MoveStep forcedCopyMove()
{
    return [](const SorrelPlatform::EntryAt &from, const SorrelPlatform::EntryAt &to,
              const SorrelPlatform::MoveSteps &steps) {
        SorrelPlatform::MoveSteps forced = steps;
        forced.rename = [](const SorrelPlatform::EntryAt &, const SorrelPlatform::EntryAt &) {
            return std::make_error_code(std::errc::cross_device_link);
        };
        return SorrelPlatform::moveEntry(from, to, forced);
    };
}

} // namespace SorrelBench
