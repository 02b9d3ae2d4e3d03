/*
 * Searches the user's folders for duplicate files and similar photos, and decodes thumbnails for
 * showing photos. The two searches go through runLongOperation and leave their groups in their own
 * operation member. Thumbnails take another path: a small thread pool decodes them, then the image
 * is posted to the GUI thread and handed to the caller's callback, without being stored here.
 */
#include "SorrelApp/state/AppEnvironment.h"

#include "photos/ImageDecoding.h"
#include "platform/Paths.h"

namespace SorrelApp {

std::vector<std::filesystem::path> AppEnvironment::defaultUserFolders()
{
    const std::filesystem::path home = SorrelPlatform::homeDirectory();
    return {home / "Downloads", home / "Documents", home / "Desktop"};
}

void AppEnvironment::findDuplicateFiles(std::function<void()> done, std::stop_token caller)
{
    runLongOperation<DuplicateGroups>(
        m_duplicateFileSearch,
        [engine = duplicateEngine(), roots = defaultUserFolders()](
            const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) {
            return engine->findDuplicates(roots, progress, stop);
        },
        OnFailure::clear, std::move(done), std::move(caller));
}

void AppEnvironment::findDuplicatePhotos(std::function<void()> done, std::stop_token caller)
{
    runLongOperation<PhotoGroups>(
        m_duplicatePhotoSearch,
        [engine = photoSimilarityEngine(),
         roots = std::vector{SorrelPlatform::homeDirectory() / "Pictures"}](
            const SorrelCore::OperationProgressCallback &progress, std::stop_token stop) {
            return engine->findSimilarPhotos(roots, progress, stop);
        },
        OnFailure::clear, std::move(done), std::move(caller));
}

void AppEnvironment::loadPhotoThumbnail(std::filesystem::path file, int side, std::stop_token stop,
                                        std::function<void(QImage)> done)
{
    // The pool is made on the first request and without a lock, so calls must come from one
    // thread.
    if (!m_thumbnailPool) {
        m_thumbnailPool = std::make_unique<QThreadPool>();
        // Two at a time: enough to fill a screen of tiles quickly, while a search or a scan
        // keeps the other cores.
        m_thumbnailPool->setMaxThreadCount(2);
    }
    m_thumbnailPool->start([this, file = std::move(file), side, stop, done = std::move(done)] {
        // With two threads, a third request waits in the queue; if it is stopped meanwhile, it
        // ends here without reading the photo.
        if (stop.stop_requested())
            return;
        QImage image;
        try {
            image = SorrelPhotos::decodeThumbnail(file, side);
        } catch (const SorrelPhotos::ImageDecodeError &) {
            // A photo that cannot be decoded keeps its placeholder.
        }
        // The token is tested again because a stop can arrive between decoding and delivery. After
        // a stop, done is not called at all; after a failed decode it is called with a null image,
        // which the receiver must expect.
        postToGui([stop, done, image = std::move(image)] {
            if (!stop.stop_requested())
                done(image);
        });
    });
}

} // namespace SorrelApp
