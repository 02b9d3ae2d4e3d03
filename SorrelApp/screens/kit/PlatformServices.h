#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace SorrelApp {

// What screens ask of the desktop. Screens never open a file or URL themselves. GUI thread.
class PlatformServices
{
public:
    virtual ~PlatformServices() = default;

    // Shows `path` selected in the desktop's file manager. Never opens or runs the file.
    virtual void revealInFileManager(const std::filesystem::path &path) = 0;
    // Opens `text` in the web browser when it is an http or https URL with a host; any other
    // text does nothing.
    virtual void openUrl(const QString &text) = 0;
    // Opens the desktop's privacy and security settings where the desktop has them; else
    // nothing.
    virtual void openSecuritySettings() = 0;
};

// Whether `text` is a valid http or https URL (either case) with a host. Pure.
bool isOpenableWebUrl(const QString &text);

// The program and arguments that open the desktop's privacy settings, tried in order.
struct SettingsCommand
{
    QString program; // a program name looked up on the search path
    QStringList arguments;
};
const std::vector<SettingsCommand> &securitySettingsCommands();

// PlatformServices on a freedesktop desktop: reveal through the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems), falling back to opening the parent folder when no
// file manager answers; URLs and the settings command through the stored steps below, which
// tests replace.
class DesktopPlatformServices final : public QObject, public PlatformServices
{
    Q_OBJECT

public:
    // Opens a URL with the desktop (a folder or a web page). Default: QDesktopServices::openUrl.
    using OpenExternal = std::function<void(const QUrl &url)>;
    // The absolute path of a program on the search path, or empty. Default:
    // QStandardPaths::findExecutable.
    using FindProgram = std::function<QString(const QString &name)>;
    // Starts a program by absolute path with an argument list, no shell, without waiting.
    // Default: QProcess::startDetached.
    using StartProgram = std::function<void(const QString &program, const QStringList &arguments)>;

    explicit DesktopPlatformServices(QDBusConnection bus = QDBusConnection::sessionBus(),
                                     QObject *parent = nullptr);

    void setOpenExternal(OpenExternal step) { m_openExternal = std::move(step); }
    void setFindProgram(FindProgram step) { m_findProgram = std::move(step); }
    void setStartProgram(StartProgram step) { m_startProgram = std::move(step); }

    // Asks the file manager over D-Bus without waiting; when it does not answer (no bus, no
    // file manager, an error), opens the folder that holds `path` instead, provided it is a
    // folder. revealFinished follows either way.
    void revealInFileManager(const std::filesystem::path &path) override;
    void openUrl(const QString &text) override;
    void openSecuritySettings() override;

signals:
    // A reveal has ended: shown by the file manager, or not (the fallback ran).
    void revealFinished(const QString &path, bool shownByFileManager);

private:
    void openParentFolder(const std::filesystem::path &path);

    QDBusConnection m_bus;
    OpenExternal m_openExternal;
    FindProgram m_findProgram;
    StartProgram m_startProgram;
};

// A PlatformServices for tests that only records what it was asked.
class FakePlatformServices final : public PlatformServices
{
public:
    void revealInFileManager(const std::filesystem::path &path) override
    {
        revealed.push_back(path);
    }
    void openUrl(const QString &text) override { openedUrls.push_back(text); }
    void openSecuritySettings() override { ++settingsOpened; }

    std::vector<std::filesystem::path> revealed;
    std::vector<QString> openedUrls;
    int settingsOpened = 0;
};

} // namespace SorrelApp
