#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace SorrelApp {

// A program that opens the desktop's settings, and what it is started with.
struct SettingsCommand
{
    QString program; // a program name looked up on the search path, or an absolute path
    QStringList arguments;
    // The desktops (as XDG_CURRENT_DESKTOP names them) whose own settings program this is.
    QStringList desktops;

    friend bool operator==(const SettingsCommand &, const SettingsCommand &) = default;
};

// What screens ask of the desktop. Screens never open a file or URL themselves. GUI thread.
class PlatformServices
{
public:
    // Told once whether the desktop showed or opened what it was asked to.
    using Outcome = std::function<void(bool opened)>;

    virtual ~PlatformServices() = default;

    // Shows `path` selected in the desktop's file manager, or else opens the folder that holds
    // it. Never opens or runs the file. `outcome` (when set) runs once on the GUI thread, at
    // once or when the file manager has answered, with false when nothing could be shown.
    virtual void revealInFileManager(const std::filesystem::path &path, Outcome outcome) = 0;
    // Opens `text` in the web browser when it is an http or https URL with a host; any other
    // text does nothing. False when nothing took it (not a web URL, or no browser).
    virtual bool openUrl(const QString &text) = 0;
    // The settings program this system has for its privacy and security settings, its program
    // an absolute path; none when the system has no settings program at all.
    virtual std::optional<SettingsCommand> securitySettingsCommand() const = 0;
    // Starts securitySettingsCommand() without waiting for it; false when there is none or it
    // could not be started.
    virtual bool openSecuritySettings() = 0;
};

// Whether `text` is a valid http or https URL (either case) with a host. Pure.
bool isOpenableWebUrl(const QString &text);

// What counts as a settings program here: the settings centre of each desktop Debian offers
// (GNOME's opened on its privacy panel, KDE Plasma's, Xfce's, Cinnamon's, MATE's, LXQt's), in
// this order. A program of another desktop often refuses to run outside its own.
const std::vector<SettingsCommand> &securitySettingsCommands();

// The command to start, from `commands` as `findProgram` finds them (an absolute path, or empty
// when missing): the first found whose desktop is one of `currentDesktops`, else the first
// found; its program the absolute path. None when no program is found. Pure.
std::optional<SettingsCommand>
chooseSettingsCommand(const std::vector<SettingsCommand> &commands,
                      const QStringList &currentDesktops,
                      const std::function<QString(const QString &name)> &findProgram);

// PlatformServices on a freedesktop desktop: reveal through the file manager's D-Bus interface
// (org.freedesktop.FileManager1.ShowItems), falling back to opening the parent folder when no
// file manager answers; URLs and the settings program through the stored steps below, which
// tests replace.
class DesktopPlatformServices final : public QObject, public PlatformServices
{
    Q_OBJECT

public:
    // Hands a URL to the desktop (a folder or a web page); false when nothing took it. Default:
    // QDesktopServices::openUrl.
    using OpenExternal = std::function<bool(const QUrl &url)>;
    // The absolute path of a program on the search path, or empty. Default:
    // QStandardPaths::findExecutable.
    using FindProgram = std::function<QString(const QString &name)>;
    // Starts a program by absolute path with an argument list, no shell, without waiting; false
    // when it could not be started. Default: QProcess::startDetached.
    using StartProgram = std::function<bool(const QString &program, const QStringList &arguments)>;
    // The names of the desktop the user is in. Default: XDG_CURRENT_DESKTOP split at ":".
    using CurrentDesktops = std::function<QStringList()>;

    explicit DesktopPlatformServices(QDBusConnection bus = QDBusConnection::sessionBus(),
                                     QObject *parent = nullptr);

    void setOpenExternal(OpenExternal step) { m_openExternal = std::move(step); }
    void setFindProgram(FindProgram step) { m_findProgram = std::move(step); }
    void setStartProgram(StartProgram step) { m_startProgram = std::move(step); }
    void setCurrentDesktops(CurrentDesktops step) { m_currentDesktops = std::move(step); }

    // Asks the file manager over D-Bus without waiting; when it does not answer (no bus, no
    // file manager, an error), opens the folder that holds `path` instead, provided it is a
    // folder. revealFinished and `outcome` follow either way: shown when the file manager
    // answered or the folder was taken by the desktop.
    void revealInFileManager(const std::filesystem::path &path, Outcome outcome) override;
    bool openUrl(const QString &text) override;
    std::optional<SettingsCommand> securitySettingsCommand() const override;
    bool openSecuritySettings() override;

signals:
    // A reveal has ended: shown by the file manager, or not (the fallback ran).
    void revealFinished(const QString &path, bool shownByFileManager);

private:
    bool openParentFolder(const std::filesystem::path &path);

    QDBusConnection m_bus;
    OpenExternal m_openExternal;
    FindProgram m_findProgram;
    StartProgram m_startProgram;
    CurrentDesktops m_currentDesktops;
};

// A PlatformServices for tests that records what it was asked and answers as told.
class FakePlatformServices final : public PlatformServices
{
public:
    void revealInFileManager(const std::filesystem::path &path, Outcome outcome) override
    {
        revealed.push_back(path);
        if (outcome)
            outcome(revealSucceeds);
    }
    bool openUrl(const QString &text) override
    {
        openedUrls.push_back(text);
        return urlOpenSucceeds;
    }
    std::optional<SettingsCommand> securitySettingsCommand() const override
    {
        return settingsCommand;
    }
    bool openSecuritySettings() override
    {
        ++settingsOpened;
        return settingsCommand && settingsStartSucceeds;
    }

    std::vector<std::filesystem::path> revealed;
    std::vector<QString> openedUrls;
    int settingsOpened = 0;
    bool revealSucceeds = true;
    bool urlOpenSucceeds = true;
    std::optional<SettingsCommand> settingsCommand =
        SettingsCommand{QStringLiteral("/usr/bin/settings"), {}, {}};
    bool settingsStartSucceeds = true;
};

} // namespace SorrelApp
