#include "SorrelApp/state/VolumeMountNotifier.h"

#include <QFile>
#include <QSocketNotifier>

namespace SorrelApp {

VolumeMountNotifier::VolumeMountNotifier(std::vector<std::filesystem::path> roots, QObject *parent)
    : QObject(parent), m_watcher(std::move(roots))
{
    if (!m_watcher.valid())
        return;
    // The kernel marks the mount table with an urgent condition, not with readable data.
    m_notifier = new QSocketNotifier(m_watcher.fd(), QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        for (const auto &mountPoint : m_watcher.takeAddedVolumes())
            emit volumeMounted(QFile::decodeName(mountPoint.c_str()));
    });
}

VolumeMountNotifier::~VolumeMountNotifier() = default;

} // namespace SorrelApp
