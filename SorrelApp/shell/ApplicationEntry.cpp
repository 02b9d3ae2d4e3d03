#include "SorrelApp/shell/ApplicationEntry.h"

#include "SorrelApp/screens/kit/QuarantineDialogs.h"
#include "SorrelApp/shell/AppIconArtwork.h"
#include "SorrelApp/shell/ControlStyle.h"
#include "SorrelApp/shell/IconExport.h"
#include "SorrelApp/shell/RaiseRequests.h"
#include "design-system/Appearance.h"
#include "design-system/SymbolIcon.h"
#include "platform/DisplayProbe.h"

#include <vector>

#include <QApplication>
#include <QIcon>
#include <QPixmap>

namespace SorrelApp {

namespace {

// Shows why this start goes no further in a box of the width every message box has, in the
// appearance and with the icon of a normal start, and runs the application loop until the box
// is closed.
void showRefusal(const QString &title, const QString &message)
{
    applyStartupAppearance();
    applyApplicationIcon();
    openFailureAlert(nullptr, title, message, [] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                  Qt::QueuedConnection);
    });
    QApplication::exec();
}

} // namespace

QStringList commandLineArguments(int argc, char **argv)
{
    QStringList arguments;
    for (int index = 0; index < argc; ++index)
        arguments << QString::fromLocal8Bit(argv[index]);
    return arguments;
}

void choosePlatformForIconExport(const QStringList &arguments)
{
    if (requestedIconExportPath(arguments) && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

std::optional<std::string> unopenableDisplay(const QStringList &arguments,
                                             SorrelPlatform::X11Connection *opened)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return std::nullopt;
    // The application object reads "-platform NAME", or "--platform NAME", after the program.
    for (qsizetype index = 1; index + 1 < arguments.size(); ++index)
        if (arguments[index] == QLatin1String("-platform") ||
            arguments[index] == QLatin1String("--platform"))
            return std::nullopt;

    const std::string x11Display = qEnvironmentVariable("DISPLAY").toStdString();
    const std::string waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY").toStdString();
    if (x11Display.empty() && waylandDisplay.empty())
        return noDisplayMessage;
    // The window can be opened when either answers; the toolkit takes the one it prefers.
    std::vector<std::string> failures;
    if (!x11Display.empty()) {
        SorrelPlatform::X11Connection connection(x11Display);
        if (connection.open()) {
            if (opened != nullptr)
                *opened = std::move(connection);
            return std::nullopt;
        }
        failures.push_back('"' + x11Display + "\" (DISPLAY): " + *connection.failure());
    }
    if (!waylandDisplay.empty()) {
        const std::optional<std::string> failure = SorrelPlatform::waylandDisplayFailure(
            waylandDisplay, qEnvironmentVariable("XDG_RUNTIME_DIR").toStdString());
        if (!failure)
            return std::nullopt;
        failures.push_back('"' + waylandDisplay + "\" (WAYLAND_DISPLAY): " + *failure);
    }
    std::string message = "Sorrel cannot open the display " + failures.front();
    if (failures.size() > 1)
        message += "; nor " + failures.back();
    return message + ".";
}

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("com.quillmere.Sorrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorrel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere® Sorrel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillmere.Sorrel"));
}

int refuseSecondStart(const QStringList &arguments, const QString &socketPath,
                      std::chrono::milliseconds wait, std::ostream &out, std::ostream &err)
{
    err << alreadyRunningText << '\n';
    if (exportIconIfRequested(arguments, out, err))
        return 1;
    if (askRunningSorrelToRaise(socketPath, wait))
        return 1;
    showRefusal(QString::fromUtf8(alreadyRunningText),
                QString::fromUtf8(runningOneUnreachableText));
    return 1;
}

int refuseStart(const std::string &reason, const QStringList &arguments, std::ostream &out,
                std::ostream &err)
{
    err << reason << '\n';
    if (exportIconIfRequested(arguments, out, err))
        return 1;
    showRefusal(QString::fromUtf8(cannotStartText), QString::fromStdString(reason));
    return 1;
}

void applyStartupAppearance()
{
    // Decided from the desktop's own palette, before ours replaces it.
    const SorrelDesignSystem::Appearance appearance = SorrelDesignSystem::currentAppearance();
    // One style on every desktop, which draws with the palette it is given.
    QApplication::setStyle(new ControlStyle);
    SorrelDesignSystem::applyAppearance(appearance);
    SorrelDesignSystem::prepareSymbolTheme();
}

void applyApplicationIcon()
{
    const QImage artwork = AppIconArtwork{}.render(2.0);
    if (artwork.isNull())
        return;
    // The sizes a desktop shows; a window system may refuse one icon as large as the artwork.
    QIcon icon;
    for (const int side : windowIconSizes)
        icon.addPixmap(QPixmap::fromImage(
            artwork.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    QApplication::setWindowIcon(icon);
}

} // namespace SorrelApp
