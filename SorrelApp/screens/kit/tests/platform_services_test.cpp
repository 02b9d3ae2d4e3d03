/*
 * Exercises the desktop hand-offs behind DesktopPlatformServices: opening web addresses, starting
 * a settings program and showing a file in the file manager. Lambdas replace the browser, the
 * program lookup and the program start; they record what they receive and return a result the test
 * chooses, so no browser or settings program runs. Tests that need no bus pass a QDBusConnection
 * made from a name nobody registered, which is not connected. The file manager test instead starts
 * a private dbus-daemon with two connections on it, one acting as the file manager and one given
 * to the service.
 */
#include "SorrelApp/screens/kit/PlatformServices.h"
#include "testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace SorrelApp;

TEST(PlatformServicesGate, OpensOnlyWebUrlsWithAHost)
{
    const struct
    {
        const char *text;
        // The verdict on the text alone, before it is known whether a browser accepts the address.
        bool opens;
    } cases[] = {
        {"https://example.com/app", true},
        {"http://example.com", true},
        {"HTTPS://Example.com/a?b=c#d", true},
        {"https://", false},
        {"https:///path-only", false},
        {"http:example.com", false},
        {"file:///etc/passwd", false},
        {"/home/user/run.sh", false},
        {"javascript:alert(1)", false},
        {"x-apple.systempreferences:com.apple.preference.security", false},
        {"ftp://example.com/file", false},
        {"smb://server/share", false},
        {"", false},
        {"not a url at all", false},
        {"https://exa mple.com", false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isOpenableWebUrl(QString::fromUtf8(c.text)), c.opens) << c.text;

        for (const bool browserTakesIt : {true, false}) {
            // A new service and list for each round keep the size check below from counting an
            // earlier round's call.
            DesktopPlatformServices services(QDBusConnection(QStringLiteral("none")));
            std::vector<QUrl> opened;
            services.setOpenExternal([&](const QUrl &url) {
                opened.push_back(url);
                return browserTakesIt;
            });
            EXPECT_EQ(services.openUrl(QString::fromUtf8(c.text)), c.opens && browserTakesIt)
                << c.text << (browserTakesIt ? "" : ", no browser");
            // An accepted address reaches the callback once even if the browser then refuses it; a
            // rejected one must not reach it at all. The assertion also guards the access to
            // opened[0].
            ASSERT_EQ(opened.size(), c.opens ? 1u : 0u) << c.text;
            if (c.opens) {
                EXPECT_EQ(opened[0], QUrl(QString::fromUtf8(c.text))) << c.text;
            }
        }
    }
}

TEST(PlatformServicesSettings, ChoosesTheSettingsProgramOfTheDesktopInUse)
{
    // Each entry holds a program, its arguments and the desktops it belongs to. The order matters:
    // with no matching desktop, the first installed entry wins.
    const std::vector<SettingsCommand> commands{
        {QStringLiteral("gnome-control-center"),
         {QStringLiteral("privacy")},
         {QStringLiteral("GNOME"), QStringLiteral("Unity")}},
        {QStringLiteral("systemsettings"), {}, {QStringLiteral("KDE")}},
        {QStringLiteral("xfce4-settings-manager"), {}, {QStringLiteral("XFCE")}},
    };
    const struct
    {
        const char *name;
        QStringList installed;
        // Matched against the desktops of a command without regard to letter case, so "gnome" here
        // selects the entry that lists "GNOME".
        QStringList desktops;
        std::optional<QString> chosen; // the program's name; none when nothing is chosen
    } cases[] = {
        {"no settings program at all", {}, {QStringLiteral("GNOME")}, std::nullopt},
        {"only another desktop's",
         {QStringLiteral("systemsettings")},
         {QStringLiteral("GNOME")},
         QStringLiteral("systemsettings")},
        {"the desktop's own before the first in order",
         {QStringLiteral("gnome-control-center"), QStringLiteral("xfce4-settings-manager")},
         {QStringLiteral("XFCE")},
         QStringLiteral("xfce4-settings-manager")},
        {"a desktop named among others, in any letter case",
         {QStringLiteral("gnome-control-center"), QStringLiteral("systemsettings")},
         {QStringLiteral("ubuntu"), QStringLiteral("gnome")},
         QStringLiteral("gnome-control-center")},
        {"no desktop named: the first in order",
         {QStringLiteral("systemsettings"), QStringLiteral("xfce4-settings-manager")},
         {},
         QStringLiteral("systemsettings")},
    };
    for (const auto &c : cases) {
        // Acts as the search for an executable: a full path when the case lists the program as
        // installed, an empty string when it does not.
        const auto find = [&](const QString &name) {
            return c.installed.contains(name) ? QStringLiteral("/usr/bin/") + name : QString();
        };
        const std::optional<SettingsCommand> chosen =
            chooseSettingsCommand(commands, c.desktops, find);
        // Stops the test on a mismatch, because the code below dereferences both optionals after
        // testing just one of them.
        ASSERT_EQ(chosen.has_value(), c.chosen.has_value()) << c.name;
        if (!chosen)
            continue;
        EXPECT_EQ(chosen->program, QStringLiteral("/usr/bin/") + *c.chosen) << c.name;
        // The result carries the full path, so the original entry is looked up by its bare name.
        // The search cannot miss: the names expected in the cases all appear in commands.
        const auto listed =
            std::find_if(commands.begin(), commands.end(),
                         [&](const auto &command) { return command.program == *c.chosen; });
        EXPECT_EQ(chosen->arguments, listed->arguments) << c.name;
    }
}

TEST(PlatformServicesSettings, StartsTheChosenProgramAndSaysWhetherItStarted)
{
    DesktopPlatformServices services(QDBusConnection(QStringLiteral("none")));
    std::vector<std::pair<QString, QStringList>> started;
    // Captured by reference, so changing it later decides the outcome of the next start without
    // installing a new callback.
    bool starts = true;
    services.setStartProgram([&](const QString &program, const QStringList &arguments) {
        started.emplace_back(program, arguments);
        return starts;
    });
    services.setCurrentDesktops([] { return QStringList{QStringLiteral("GNOME")}; });

    // With nothing installed there is no command, and openSecuritySettings must fail before it
    // reaches the start callback.
    services.setFindProgram([](const QString &) { return QString(); });
    EXPECT_EQ(services.securitySettingsCommand(), std::nullopt);
    EXPECT_FALSE(services.openSecuritySettings());
    EXPECT_TRUE(started.empty());

    // Replacing the lookup on the same object has to take effect at the next call, so the earlier
    // empty result must not be remembered.
    services.setFindProgram([](const QString &name) {
        return name == QLatin1String("gnome-control-center") ? QStringLiteral("/usr/bin/") + name
                                                             : QString();
    });
    ASSERT_TRUE(services.securitySettingsCommand());
    EXPECT_TRUE(services.openSecuritySettings());
    starts = false;
    EXPECT_FALSE(services.openSecuritySettings());
    // The failed start counts too: the callback records its arguments before it returns false.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].first, QStringLiteral("/usr/bin/gnome-control-center"));
    EXPECT_EQ(started[0].second, QStringList{QStringLiteral("privacy")});
}

namespace {

// Stands in for the desktop's file manager on a test bus.
class FakeFileManager final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    // Called over D-Bus under the interface name given in the class info. The parameter types form
    // the D-Bus signature, a string list and a string, so changing them would make the call miss
    // this slot.
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
    }
};

// A private session bus for one test, ended with it.
class TestBus
{
public:
    // Each early return leaves address empty, which the test takes as the sign to skip.
    TestBus()
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        // Without forking, the daemon stays the direct child of QProcess, so the destructor can
        // end it. It prints its address to descriptor 1, the standard output that QProcess
        // captures.
        m_daemon.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return;
        // Output may arrive in pieces, so this waits for a complete line. It gives up when 10
        // seconds pass without new output or the daemon ends.
        while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {
        }
        // Trimming removes the line break, which is not part of the address.
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~TestBus()
    {
        // These names must match the ones the test passes to connectToBus. The connections are
        // dropped before the daemon goes away.
        QDBusConnection::disconnectFromBus(QStringLiteral("sorrel-test-service"));
        QDBusConnection::disconnectFromBus(QStringLiteral("sorrel-test-client"));
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            m_daemon.waitForFinished(10000);
        }
    }

    QString address;

private:
    QProcess m_daemon;
};

} // namespace

TEST(PlatformServicesReveal, AsksTheFileManagerAndElseOpensOnlyTheParentFolder)
{
    // Declared first and therefore destroyed last: Qt closes a named connection once no
    // QDBusConnection object refers to it, and the objects below are gone by then.
    TestBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/install-deps.sh installs it); "
                        "the file manager path is not tested";
    QDBusConnection service =
        QDBusConnection::connectToBus(bus.address, QStringLiteral("sorrel-test-service"));
    QDBusConnection client =
        QDBusConnection::connectToBus(bus.address, QStringLiteral("sorrel-test-client"));
    ASSERT_TRUE(service.isConnected() && client.isConnected());

    SorrelTesting::TempFolder home;
    // The umlaut, spaces and ampersand make the test sensitive to mistakes in turning the path
    // into a URI and back.
    const std::filesystem::path script = home / "Räume & more" / "run me.sh";
    std::filesystem::create_directories(script.parent_path());
    std::ofstream(script) << "#!/bin/sh\n";

    DesktopPlatformServices services(client);
    std::vector<QUrl> opened;
    bool desktopOpens = true;
    services.setOpenExternal([&](const QUrl &url) {
        opened.push_back(url);
        return desktopOpens;
    });
    // The signal's second argument says whether the file manager showed the file, while the
    // callback's value says whether anything was shown. They differ when the folder is opened
    // instead: the signal carries false and the callback gets true.
    QSignalSpy finished(&services, &DesktopPlatformServices::revealFinished);
    std::vector<bool> outcomes;
    const auto record = [&](bool shown) { outcomes.push_back(shown); };

    // With a file manager on the bus: it is asked to show the file; nothing is opened.
    FakeFileManager fileManager;
    // The object is exported before the name is claimed, so whoever finds the name also finds the
    // object.
    ASSERT_TRUE(service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"),
                                       &fileManager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    services.revealInFileManager(script, record);
    // The spy waits for a signal emitted from now on and runs the event loop meanwhile, which also
    // lets the fake file manager in this thread answer.
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_TRUE(finished.at(0).at(1).toBool());
    ASSERT_EQ(fileManager.shown.size(), 1);
    EXPECT_EQ(QUrl(fileManager.shown[0]).toLocalFile(), QString::fromStdString(script.string()));
    EXPECT_TRUE(opened.empty());

    // Without one: the folder holding the file is opened, never the file.
    ASSERT_TRUE(service.unregisterService(QStringLiteral("org.freedesktop.FileManager1")));
    services.revealInFileManager(script, record);
    ASSERT_TRUE(finished.wait(10000));
    // The spy keeps earlier signals, so index 1 is the second reveal.
    EXPECT_FALSE(finished.at(1).at(1).toBool());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0],
              QUrl::fromLocalFile(QString::fromStdString(script.parent_path().string())));

    // A path whose folder does not exist opens nothing, and neither does a desktop that
    // cannot open the folder: both say so.
    services.revealInFileManager(home / "gone" / "file.txt", record);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(opened.size(), 1u);
    desktopOpens = false;
    services.revealInFileManager(script, record);
    ASSERT_TRUE(finished.wait(10000));
    // The refused attempt still adds an entry: the folder was offered to the desktop, which said
    // no.
    EXPECT_EQ(opened.size(), 2u);
    // In order: shown by the file manager, folder opened, folder missing, folder refused.
    EXPECT_EQ(outcomes, (std::vector<bool>{true, true, false, false}));
}

TEST(PlatformServicesReveal, WithoutABusOpensTheParentFolderAtOnce)
{
    SorrelTesting::TempFolder home;
    const std::filesystem::path file = home / "notes.txt";
    std::ofstream(file) << "x";
    DesktopPlatformServices services(QDBusConnection(QStringLiteral("none")));
    std::vector<QUrl> opened;
    bool desktopOpens = true;
    services.setOpenExternal([&](const QUrl &url) {
        opened.push_back(url);
        return desktopOpens;
    });
    QSignalSpy finished(&services, &DesktopPlatformServices::revealFinished);
    std::vector<bool> outcomes;
    services.revealInFileManager(file, [&](bool shown) { outcomes.push_back(shown); });
    // No waiting here: without a connected bus the signal has to be emitted before
    // revealInFileManager returns.
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.at(0).at(1).toBool());
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(home.path().string())));

    // No program on this system opens folders (no xdg-open): the reveal says it showed nothing.
    desktopOpens = false;
    services.revealInFileManager(file, [&](bool shown) { outcomes.push_back(shown); });
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false}));
}

#include "platform_services_test.moc"
