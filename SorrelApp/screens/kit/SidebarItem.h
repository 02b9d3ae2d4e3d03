#pragma once

#include "core/EnumText.h"

#include <array>
#include <optional>
#include <string_view>

namespace SorrelApp {

// Every destination of the main window, in sidebar order. The text value of each case is its
// own name, which is also its id.
enum class SidebarItem {
    dashboard,
    smartScan,
    systemJunk,
    duplicateFiles,
    duplicatePhotos,
    appLeftovers,
    trashBin,
    largeOldFiles,
    downloads,
    developerJunk,
    malwareScan,
    vulnerabilityCheck,
    privacyAudit,
    permissions,
    startupItems,
    fileOrganiser,
    smartArchive,
    storageMap,
    uninstaller,
    appUpdater,
    scheduler,
    reports,
    quarantine,
    settings
};

inline constexpr std::array<SidebarItem, 24> allSidebarItems{
    SidebarItem::dashboard,      SidebarItem::smartScan,       SidebarItem::systemJunk,
    SidebarItem::duplicateFiles, SidebarItem::duplicatePhotos, SidebarItem::appLeftovers,
    SidebarItem::trashBin,       SidebarItem::largeOldFiles,   SidebarItem::downloads,
    SidebarItem::developerJunk,  SidebarItem::malwareScan,     SidebarItem::vulnerabilityCheck,
    SidebarItem::privacyAudit,   SidebarItem::permissions,     SidebarItem::startupItems,
    SidebarItem::fileOrganiser,  SidebarItem::smartArchive,    SidebarItem::storageMap,
    SidebarItem::uninstaller,    SidebarItem::appUpdater,      SidebarItem::scheduler,
    SidebarItem::reports,        SidebarItem::quarantine,      SidebarItem::settings};

// The case name ("largeOldFiles"); also the item's id. Pure, any thread.
std::string_view toText(SidebarItem item);

// The title shown in the sidebar row and as the screen heading ("Large & Old Files").
std::string_view title(SidebarItem item);

// The name of the symbol shown beside the title ("doc.badge.clock"); the design system's
// symbolIcon draws it.
std::string_view systemImage(SidebarItem item);

} // namespace SorrelApp

namespace SorrelCore {

// The item whose case name equals `text` exactly (case-sensitive, whole text).
template <>
std::optional<SorrelApp::SidebarItem> fromText<SorrelApp::SidebarItem>(std::string_view text);

} // namespace SorrelCore
