#pragma once

#include "core/QuarantineEngine.h"

namespace SorrelApp {

// The quarantine engine installed when there is no database to record quarantined items in:
// it refuses every item and every restore or erase, touching nothing on disk. Stateless; any
// thread.
class UnavailableQuarantineEngine final : public SorrelCore::QuarantineEngine
{
public:
    // The reason given for every refused item.
    static constexpr const char *unavailableReason =
        "Quarantine storage is unavailable (could not open the local database).";

    // Every item fails with unavailableReason, in order.
    SorrelCore::QuarantineResult
    quarantine(const std::vector<SorrelCore::ScanItem> &items) const override;
    // Throws QuarantineEngineError quarantinedFileMissing.
    void restore(const SorrelCore::QuarantineItem &item) const override;
    // Throws QuarantineEngineError quarantinedFileMissing.
    void permanentlyDelete(const SorrelCore::QuarantineItem &item) const override;
};

} // namespace SorrelApp
