#include "scanning/DefaultCategories.h"

#include "scanning/DeveloperJunkCategory.h"
#include "scanning/LargeOldFilesCategory.h"
#include "scanning/PrivacyTracesCategory.h"
#include "scanning/TopLevelCategory.h"

namespace SorrelScanning {

std::vector<std::shared_ptr<const SorrelCore::ScanCategory>>
makeDefaultCategories(const FileManager &fileManager, const SorrelCore::DateFormatter &dateText)
{
    return {std::make_shared<SystemJunkCategory>(fileManager),
            std::make_shared<TrashBinCategory>(fileManager),
            std::make_shared<DownloadsCategory>(fileManager),
            std::make_shared<LargeOldFilesCategory>(fileManager, 100'000'000, 180, 500, dateText),
            std::make_shared<DeveloperJunkCategory>(fileManager),
            std::make_shared<PrivacyTracesCategory>(fileManager)};
}

} // namespace SorrelScanning
