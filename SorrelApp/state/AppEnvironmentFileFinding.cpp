#include "SorrelApp/state/AppEnvironment.h"

#include "platform/Paths.h"

namespace SorrelApp {

std::vector<std::filesystem::path> AppEnvironment::defaultUserFolders()
{
    const std::filesystem::path home = SorrelPlatform::homeDirectory();
    return {home / "Downloads", home / "Documents", home / "Desktop"};
}

void AppEnvironment::findDuplicateFiles(std::function<void()> done, std::stop_token caller)
{
    using Groups = std::vector<SorrelCore::DuplicateGroup>;
    runLongOperation<Groups>(
        {.setBusy = &AppEnvironment::setIsFindingDuplicateFiles,
         .setProgress = &AppEnvironment::setDuplicateFilesProgress,
         .setStartedAt = &AppEnvironment::setDuplicateFilesStartedAt},
        [engine = duplicateEngine(), roots = defaultUserFolders()](
            const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) {
            return engine->findDuplicates(roots, progress, stop);
        },
        [this](Groups groups) { setDuplicateGroups(std::move(groups)); },
        [this] { setDuplicateGroups({}); }, std::move(done), std::move(caller));
}

void AppEnvironment::findDuplicatePhotos(std::function<void()> done, std::stop_token caller)
{
    using Groups = std::vector<SorrelCore::PhotoSimilarityGroup>;
    runLongOperation<Groups>(
        {.setBusy = &AppEnvironment::setIsFindingDuplicatePhotos,
         .setProgress = &AppEnvironment::setDuplicatePhotosProgress,
         .setStartedAt = &AppEnvironment::setDuplicatePhotosStartedAt},
        [engine = photoSimilarityEngine(),
         roots = std::vector{SorrelPlatform::homeDirectory() / "Pictures"}](
            const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) {
            return engine->findSimilarPhotos(roots, progress, stop);
        },
        [this](Groups groups) { setPhotoGroups(std::move(groups)); },
        [this] { setPhotoGroups({}); }, std::move(done), std::move(caller));
}

} // namespace SorrelApp
