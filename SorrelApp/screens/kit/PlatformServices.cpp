#include "SorrelApp/screens/kit/PlatformServices.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace SorrelApp {

namespace {

constexpr int fileManagerTimeoutMs = 5000;

QString pathText(const std::filesystem::path &path)
{
    return QFile::decodeName(path.c_str());
}

} // namespace

bool isOpenableWebUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

const std::vector<SettingsCommand> &securitySettingsCommands()
{
    static const std::vector<SettingsCommand> commands{
        {QStringLiteral("gnome-control-center"), {QStringLiteral("privacy")}},
    };
    return commands;
}

DesktopPlatformServices::DesktopPlatformServices(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_openExternal([](const QUrl &url) { QDesktopServices::openUrl(url); }),
      m_findProgram([](const QString &name) { return QStandardPaths::findExecutable(name); }),
      m_startProgram([](const QString &program, const QStringList &arguments) {
          QProcess::startDetached(program, arguments);
      })
{}

void DesktopPlatformServices::revealInFileManager(const std::filesystem::path &path)
{
    const QString text = pathText(path);
    if (!m_bus.isConnected()) {
        openParentFolder(path);
        emit revealFinished(text, false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(text).toString(QUrl::FullyEncoded)} << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, fileManagerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, path, text] {
        watcher->deleteLater();
        const bool shown = !watcher->isError();
        if (!shown)
            openParentFolder(path);
        emit revealFinished(text, shown);
    });
}

void DesktopPlatformServices::openParentFolder(const std::filesystem::path &path)
{
    // Only ever a folder: handing the file itself to the desktop could run it.
    const QString parent = pathText(path.parent_path());
    if (parent.isEmpty() || !QFileInfo(parent).isDir())
        return;
    m_openExternal(QUrl::fromLocalFile(parent));
}

void DesktopPlatformServices::openUrl(const QString &text)
{
    if (isOpenableWebUrl(text))
        m_openExternal(QUrl(text, QUrl::StrictMode));
}

void DesktopPlatformServices::openSecuritySettings()
{
    for (const SettingsCommand &command : securitySettingsCommands()) {
        const QString program = m_findProgram(command.program);
        if (!program.isEmpty()) {
            m_startProgram(program, command.arguments);
            return;
        }
    }
}

} // namespace SorrelApp
