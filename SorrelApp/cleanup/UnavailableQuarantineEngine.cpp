/*
 * Refuses all work without touching any file: quarantining reports each item as failed in the
 * returned result, while restoring and deleting throw.
 */
#include "SorrelApp/cleanup/UnavailableQuarantineEngine.h"

#include "SorrelApp/cleanup/QuarantineEngineError.h"

namespace SorrelApp {

SorrelCore::QuarantineResult
UnavailableQuarantineEngine::quarantine(const std::vector<SorrelCore::ScanItem> &items) const
{
    SorrelCore::QuarantineResult result;
    result.failed.reserve(items.size());
    // Refusals are returned, not thrown, so one result accounts for each item; an empty list gives
    // an empty result.
    for (const SorrelCore::ScanItem &item : items)
        result.failed.push_back({.item = item, .reason = unavailableReason});
    return result;
}

void UnavailableQuarantineEngine::restore(const SorrelCore::QuarantineItem &) const
{
    throw QuarantineEngineError(QuarantineEngineError::Case::quarantinedFileMissing);
}

void UnavailableQuarantineEngine::permanentlyDelete(const SorrelCore::QuarantineItem &) const
{
    throw QuarantineEngineError(QuarantineEngineError::Case::quarantinedFileMissing);
}

} // namespace SorrelApp
