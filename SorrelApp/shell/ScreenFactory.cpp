#include "SorrelApp/shell/ScreenFactory.h"

#include "SorrelApp/shell/PlaceholderScreen.h"
#include "SorrelApp/shell/SettingsView.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "core/ReportFormat.h"
#include "core/ReportKind.h"
#include "platform/Paths.h"

#include <QStringList>

namespace SorrelApp {

namespace {

QString qText(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Screens that are not built yet stand as placeholders that record what they will be given.
QWidget *placeholder(SidebarItem item, const char *screen, QVariantMap arguments = {})
{
    return new PlaceholderScreen(item, QString::fromLatin1(screen), std::move(arguments));
}

QWidget *categoryResults(SidebarItem item, const char *categoryID)
{
    return placeholder(
        item, "CategoryResultView",
        {{"sidebarItem", qText(toText(item))}, {"categoryID", QString::fromLatin1(categoryID)}});
}

} // namespace

QWidget *makeScreen(SidebarItem item, AppEnvironment &environment)
{
    switch (item) {
    case SidebarItem::dashboard:
        return placeholder(item, "DashboardView");
    case SidebarItem::smartScan:
        return placeholder(item, "SmartScanView");
    case SidebarItem::systemJunk:
        return categoryResults(item, "system-junk");
    case SidebarItem::duplicateFiles:
        return placeholder(item, "DuplicateFilesView");
    case SidebarItem::duplicatePhotos:
        return placeholder(item, "DuplicatePhotosView");
    case SidebarItem::appLeftovers:
        return placeholder(item, "AppLeftoversView");
    case SidebarItem::trashBin:
        return categoryResults(item, "trash-bin");
    case SidebarItem::largeOldFiles:
        return categoryResults(item, "large-old-files");
    case SidebarItem::downloads:
        return categoryResults(item, "downloads");
    case SidebarItem::developerJunk:
        return categoryResults(item, "developer-junk");
    case SidebarItem::malwareScan:
        return placeholder(item, "MalwareScanView");
    case SidebarItem::vulnerabilityCheck:
        return placeholder(item, "SecurityDashboardView");
    case SidebarItem::privacyAudit:
        return categoryResults(item, "privacy-traces");
    case SidebarItem::permissions:
        return placeholder(item, "PermissionAuditorView");
    case SidebarItem::startupItems:
        return placeholder(item, "StartupItemsView");
    case SidebarItem::fileOrganiser:
        return placeholder(item, "FileOrganiserView");
    case SidebarItem::smartArchive:
        return placeholder(item, "SmartArchiveView");
    case SidebarItem::storageMap:
        return placeholder(
            item, "StorageMapView",
            {{"location", QString::fromStdString(SorrelPlatform::homeDirectory().string())},
             {"history", QStringList{}},
             {"viewMode", QStringLiteral("treemap")}});
    case SidebarItem::uninstaller:
        return placeholder(item, "AppUninstallerView");
    case SidebarItem::appUpdater:
        return placeholder(item, "AppUpdaterView");
    case SidebarItem::scheduler:
        return placeholder(item, "SchedulerView");
    case SidebarItem::reports:
        return placeholder(item, "ReportsView",
                           {{"selectedKind", qText(toText(SorrelCore::ReportKind::storage))},
                            {"selectedFormat", qText(toText(SorrelCore::ReportFormat::markdown))}});
    case SidebarItem::quarantine:
        return placeholder(item, "QuarantineView");
    case SidebarItem::settings:
        return new SettingsView(environment.exclusionsStore());
    }
    // Every case returns above; the compiler names a missing one (-Wswitch).
    return placeholder(SidebarItem::dashboard, "DashboardView");
}

} // namespace SorrelApp
