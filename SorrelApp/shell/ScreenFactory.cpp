/*
 * Chooses, allocates and returns the widget for a sidebar destination. Nothing is cached: two
 * calls with the same item build two separate widgets. Many screens take the environment alone,
 * and some also take the platform services. Six destinations share CategoryResultView and differ
 * only in the item and the category string handed to it.
 */
#include "SorrelApp/shell/ScreenFactory.h"

#include "SorrelApp/screens/AppLeftoversView.h"
#include "SorrelApp/screens/AppUninstallerView.h"
#include "SorrelApp/screens/AppUpdaterView.h"
#include "SorrelApp/screens/CategoryResultView.h"
#include "SorrelApp/screens/DashboardView.h"
#include "SorrelApp/screens/DuplicateFilesView.h"
#include "SorrelApp/screens/DuplicatePhotosView.h"
#include "SorrelApp/screens/FileOrganiserView.h"
#include "SorrelApp/screens/MalwareScanView.h"
#include "SorrelApp/screens/PermissionAuditorView.h"
#include "SorrelApp/screens/QuarantineView.h"
#include "SorrelApp/screens/ReportsView.h"
#include "SorrelApp/screens/SchedulerView.h"
#include "SorrelApp/screens/SecurityDashboardView.h"
#include "SorrelApp/screens/SmartArchiveView.h"
#include "SorrelApp/screens/SmartScanView.h"
#include "SorrelApp/screens/StartupItemsView.h"
#include "SorrelApp/screens/StorageMapView.h"
#include "SorrelApp/shell/SettingsView.h"
#include "SorrelApp/state/AppEnvironment.h"
#include "platform/Paths.h"

namespace SorrelApp {

// No parent is passed to the new widget, so the caller has to give it one or delete it. A
// destination added to the enumeration needs its own case here; without one, control leaves the
// switch and the user gets the dashboard.
QWidget *makeScreen(SidebarItem item, AppEnvironment &environment, PlatformServices &platform)
{
    switch (item) {
    case SidebarItem::dashboard:
        return new DashboardView(environment);
    case SidebarItem::smartScan:
        return new SmartScanView(environment);
    case SidebarItem::systemJunk:
        // The string is written out for each destination and not derived from the enumerator, so
        // the two must be kept paired by hand.
        return new CategoryResultView(item, "system-junk", environment);
    case SidebarItem::duplicateFiles:
        return new DuplicateFilesView(environment);
    case SidebarItem::duplicatePhotos:
        return new DuplicatePhotosView(environment);
    case SidebarItem::appLeftovers:
        return new AppLeftoversView(environment);
    case SidebarItem::trashBin:
        return new CategoryResultView(item, "trash-bin", environment);
    case SidebarItem::largeOldFiles:
        return new CategoryResultView(item, "large-old-files", environment);
    case SidebarItem::downloads:
        return new CategoryResultView(item, "downloads", environment);
    case SidebarItem::developerJunk:
        return new CategoryResultView(item, "developer-junk", environment);
    case SidebarItem::malwareScan:
        return new MalwareScanView(environment);
    case SidebarItem::vulnerabilityCheck:
        // Not to be confused with DashboardView, which serves `dashboard` and takes no platform
        // services.
        return new SecurityDashboardView(environment, platform);
    case SidebarItem::privacyAudit:
        // Shows why the string cannot be worked out from the enumerator: `privacyAudit` goes with
        // "privacy-traces".
        return new CategoryResultView(item, "privacy-traces", environment);
    case SidebarItem::permissions:
        return new PermissionAuditorView(environment, platform);
    case SidebarItem::startupItems:
        return new StartupItemsView(environment);
    case SidebarItem::fileOrganiser:
        return new FileOrganiserView(environment);
    case SidebarItem::smartArchive:
        return new SmartArchiveView(environment, platform);
    case SidebarItem::storageMap:
        return new StorageMapView(environment, platform);
    case SidebarItem::uninstaller:
        return new AppUninstallerView(environment);
    case SidebarItem::appUpdater:
        return new AppUpdaterView(environment, platform);
    case SidebarItem::scheduler:
        return new SchedulerView(environment);
    case SidebarItem::reports:
        return new ReportsView(environment, platform);
    case SidebarItem::quarantine:
        return new QuarantineView(environment);
    case SidebarItem::settings:
        // Hands over just the exclusions store, so this constructor, unlike the others here, does
        // not receive the environment itself.
        return new SettingsView(environment.exclusionsStore());
    }
    // Every case returns above; the compiler names a missing one (-Wswitch).
    return new DashboardView(environment);
}

} // namespace SorrelApp
