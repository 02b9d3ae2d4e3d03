/*
 * Holds one row of texts for each sidebar destination: its id, its title and its symbol name.
 * toText, title and systemImage each fetch the row through facts and return one column of it, so a
 * destination's texts are edited in one place. fromText goes the other way and searches
 * allSidebarItems for the matching id.
 */
#include "SorrelApp/screens/kit/SidebarItem.h"

namespace SorrelApp {

namespace {

// The views point at string literals, which live for the whole program, so callers may keep what
// the lookups return.
struct ItemFacts
{
    std::string_view text;
    std::string_view title;
    std::string_view systemImage;
};

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// new item without a row here. Each id text has to stay unique, because fromText finds items by
// it.
ItemFacts facts(SidebarItem item)
{
    switch (item) {
    case SidebarItem::dashboard:
        return {"dashboard", "Dashboard", "square.grid.2x2"};
    case SidebarItem::smartScan:
        return {"smartScan", "Smart Scan", "sparkle.magnifyingglass"};
    case SidebarItem::systemJunk:
        return {"systemJunk", "System Junk", "trash.circle"};
    case SidebarItem::duplicateFiles:
        return {"duplicateFiles", "Duplicate Files", "doc.on.doc"};
    case SidebarItem::duplicatePhotos:
        return {"duplicatePhotos", "Duplicate Photos", "photo.on.rectangle.angled"};
    case SidebarItem::appLeftovers:
        return {"appLeftovers", "App Leftovers", "app.badge.checkmark"};
    case SidebarItem::trashBin:
        return {"trashBin", "Trash / Bin", "trash"};
    case SidebarItem::largeOldFiles:
        return {"largeOldFiles", "Large & Old Files", "doc.badge.clock"};
    case SidebarItem::downloads:
        return {"downloads", "Downloads", "arrow.down.circle"};
    case SidebarItem::developerJunk:
        return {"developerJunk", "Developer Junk", "hammer"};
    case SidebarItem::malwareScan:
        return {"malwareScan", "Malware Scan", "ladybug"};
    case SidebarItem::vulnerabilityCheck:
        return {"vulnerabilityCheck", "Vulnerability Check", "shield.lefthalf.filled"};
    case SidebarItem::privacyAudit:
        // The title may differ from the id: this item is looked up as "privacyAudit" but reads
        // "Privacy Traces" on screen.
        return {"privacyAudit", "Privacy Traces", "hand.raised"};
    case SidebarItem::permissions:
        return {"permissions", "Permissions", "checkmark.shield"};
    case SidebarItem::startupItems:
        return {"startupItems", "Startup Items", "power"};
    case SidebarItem::fileOrganiser:
        return {"fileOrganiser", "File Organiser", "folder.badge.gearshape"};
    case SidebarItem::smartArchive:
        return {"smartArchive", "Smart Archive", "archivebox"};
    case SidebarItem::storageMap:
        return {"storageMap", "Storage Map", "chart.pie"};
    case SidebarItem::uninstaller:
        return {"uninstaller", "Uninstaller", "trash.slash"};
    case SidebarItem::appUpdater:
        return {"appUpdater", "App Updater", "arrow.triangle.2.circlepath"};
    case SidebarItem::scheduler:
        return {"scheduler", "Scheduler", "calendar.badge.clock"};
    case SidebarItem::reports:
        return {"reports", "Reports", "doc.text.magnifyingglass"};
    case SidebarItem::quarantine:
        return {"quarantine", "Quarantine", "lock.shield"};
    case SidebarItem::settings:
        return {"settings", "Settings", "gearshape"};
    }
    // Reached only when no case matches, such as for an integer cast to SidebarItem; all three
    // texts are then empty.
    return {};
}

} // namespace

std::string_view toText(SidebarItem item)
{
    return facts(item).text;
}

std::string_view title(SidebarItem item)
{
    return facts(item).title;
}

std::string_view systemImage(SidebarItem item)
{
    return facts(item).systemImage;
}

} // namespace SorrelApp

namespace SorrelCore {

template <>
std::optional<SorrelApp::SidebarItem> fromText<SorrelApp::SidebarItem>(std::string_view text)
{
    // Only items in allSidebarItems can be found, so a new enumerator needs an entry there as well
    // as in facts. "downloads" gives an item, while the title "Downloads" gives none.
    return caseWithText(SorrelApp::allSidebarItems, text);
}

} // namespace SorrelCore
