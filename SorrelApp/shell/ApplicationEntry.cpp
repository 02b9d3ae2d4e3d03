#include "SorrelApp/shell/ApplicationEntry.h"

#include "SorrelApp/shell/AppIconArtwork.h"
#include "SorrelApp/shell/ControlStyle.h"
#include "SorrelApp/shell/IconExport.h"
#include "design-system/Appearance.h"
#include "design-system/SymbolIcon.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QPixmap>

namespace SorrelApp {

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

bool hasDisplay(const QStringList &arguments)
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    // The application object reads "-platform NAME", or "--platform NAME", after the program.
    for (qsizetype index = 1; index + 1 < arguments.size(); ++index)
        if (arguments[index] == QLatin1String("-platform") ||
            arguments[index] == QLatin1String("--platform"))
            return true;
    return false;
}

void nameApplication()
{
    QCoreApplication::setOrganizationName(QStringLiteral("com.quillmere.Sorrel"));
    QCoreApplication::setApplicationName(QStringLiteral("Sorrel"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Quillmere® Sorrel"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.quillmere.Sorrel"));
}

int refuseSecondStart(const QStringList &arguments, std::ostream &out, std::ostream &err)
{
    err << alreadyRunningText << '\n';
    if (exportIconIfRequested(arguments, out, err))
        return 1;
    applyStartupAppearance();
    auto *warning = new QMessageBox(QMessageBox::Warning, QGuiApplication::applicationDisplayName(),
                                    QString::fromUtf8(alreadyRunningText), QMessageBox::Ok);
    warning->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(warning, &QMessageBox::finished, QCoreApplication::instance(),
                     &QCoreApplication::quit, Qt::QueuedConnection);
    warning->open();
    QApplication::exec();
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
