/*
 * Carries out requests to the desktop: showing a file in its file manager, opening a web page and
 * starting the settings program. A reveal asks the file manager over D-Bus and falls back to
 * opening the parent folder when there is no bus or the call fails. Web addresses are checked
 * before they are handed on, and the settings program is picked from a table by current desktop
 * and by what is installed. The methods reach the desktop and the environment through function
 * members set in the constructor.
 */
#include "SorrelApp/screens/kit/PlatformServices.h"

#include <algorithm>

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

// The order counts: when no entry of the current desktop is installed, the first installed one is
// chosen.
const std::vector<SettingsCommand> &securitySettingsCommands()
{
    static const std::vector<SettingsCommand> commands{
        {QStringLiteral("gnome-control-center"),
         {QStringLiteral("privacy")},
         {QStringLiteral("GNOME"), QStringLiteral("Unity")}},
        {QStringLiteral("systemsettings"), {}, {QStringLiteral("KDE")}},
        {QStringLiteral("xfce4-settings-manager"), {}, {QStringLiteral("XFCE")}},
        {QStringLiteral("cinnamon-settings"), {}, {QStringLiteral("X-Cinnamon")}},
        {QStringLiteral("mate-control-center"), {}, {QStringLiteral("MATE")}},
        {QStringLiteral("lxqt-config"), {}, {QStringLiteral("LXQt")}},
    };
    return commands;
}

std::optional<SettingsCommand>
chooseSettingsCommand(const std::vector<SettingsCommand> &commands,
                      const QStringList &currentDesktops,
                      const std::function<QString(const QString &name)> &findProgram)
{
    // On KDE with both gnome-control-center and systemsettings installed, the first is remembered
    // here and the second returned from the loop. Without systemsettings, the remembered one is
    // returned at the end.
    std::optional<SettingsCommand> firstFound;
    for (const SettingsCommand &command : commands) {
        const QString program = findProgram(command.program);
        if (program.isEmpty())
            continue;
        SettingsCommand found = command;
        found.program = program;
        const bool ownDesktop = std::any_of(
            command.desktops.begin(), command.desktops.end(), [&](const QString &desktop) {
                return currentDesktops.contains(desktop, Qt::CaseInsensitive);
            });
        if (ownDesktop)
            return found;
        if (!firstFound)
            firstFound = std::move(found);
    }
    return firstFound;
}

DesktopPlatformServices::DesktopPlatformServices(QDBusConnection bus, QObject *parent)
    : QObject(parent), m_bus(std::move(bus)),
      m_openExternal([](const QUrl &url) { return QDesktopServices::openUrl(url); }),
      m_findProgram([](const QString &name) { return QStandardPaths::findExecutable(name); }),
      m_startProgram([](const QString &program, const QStringList &arguments) {
          return QProcess::startDetached(program, arguments);
      }),
      m_currentDesktops([] {
          // The variable may name several desktops: "ubuntu:GNOME" gives two names, and a match on
          // either is enough.
          return qEnvironmentVariable("XDG_CURRENT_DESKTOP")
              .split(QLatin1Char(':'), Qt::SkipEmptyParts);
      })
{}

void DesktopPlatformServices::revealInFileManager(const std::filesystem::path &path,
                                                  Outcome outcome)
{
    const QString text = pathText(path);
    // Without a bus the outcome is called before this method returns, otherwise later from the
    // event loop, so callers must be ready for both.
    if (!m_bus.isConnected()) {
        const bool opened = openParentFolder(path);
        // The signal tells whether the file manager showed the item itself, while the outcome is
        // also true when just its folder was opened.
        emit revealFinished(text, false);
        if (outcome)
            outcome(opened);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes URIs, not paths, so the text is percent-encoded: a space in a file name goes
    // out as %20.
    call << QStringList{QUrl::fromLocalFile(text).toString(QUrl::FullyEncoded)} << QString();
    // The call does not block. With no reply in 5000 ms it finishes as an error, which leads to
    // the folder fallback.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, fileManagerTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, path, text, outcome = std::move(outcome)] {
                // Deletion is deferred because the watcher is still emitting its signal and is
                // read just below.
                watcher->deleteLater();
                const bool shown = !watcher->isError();
                const bool opened = shown || openParentFolder(path);
                emit revealFinished(text, shown);
                if (outcome)
                    outcome(opened);
            });
}

bool DesktopPlatformServices::openParentFolder(const std::filesystem::path &path)
{
    // Only ever a folder: handing the file itself to the desktop could run it.
    const QString parent = pathText(path.parent_path());
    // A bare file name such as "a.txt" has an empty parent path and ends here.
    if (parent.isEmpty() || !QFileInfo(parent).isDir())
        return false;
    return m_openExternal(QUrl::fromLocalFile(parent));
}

bool DesktopPlatformServices::openUrl(const QString &text)
{
    // Parsed in the same strict mode as the check, so that what is opened is what was checked.
    return isOpenableWebUrl(text) && m_openExternal(QUrl(text, QUrl::StrictMode));
}

std::optional<SettingsCommand> DesktopPlatformServices::securitySettingsCommand() const
{
    return chooseSettingsCommand(securitySettingsCommands(), m_currentDesktops(), m_findProgram);
}

bool DesktopPlatformServices::openSecuritySettings()
{
    const std::optional<SettingsCommand> command = securitySettingsCommand();
    // True means the program was started, not that it went on to show its window.
    return command && m_startProgram(command->program, command->arguments);
}

} // namespace SorrelApp
