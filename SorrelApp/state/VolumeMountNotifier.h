#pragma once

#include "platform/VolumeMountWatcher.h"

#include <filesystem>
#include <vector>

#include <QObject>
#include <QString>

class QSocketNotifier;

namespace SorrelApp {

// Tells when a volume is mounted under the desktop's volume folders ("/media", "/run/media",
// "/mnt"): the Qt side of SorrelPlatform::VolumeMountWatcher. Mounts elsewhere, and unmounts,
// are not told. Where the mount table cannot be watched it never signals. Lives on the GUI
// thread.
class VolumeMountNotifier final : public QObject
{
    Q_OBJECT

public:
    explicit VolumeMountNotifier(
        std::vector<std::filesystem::path> roots = SorrelPlatform::defaultVolumeRoots(),
        QObject *parent = nullptr);
    ~VolumeMountNotifier() override;

    bool isWatching() const { return m_watcher.valid(); }

signals:
    // Once for each volume mounted, with its mount point.
    void volumeMounted(const QString &mountPoint);

private:
    SorrelPlatform::VolumeMountWatcher m_watcher;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace SorrelApp
