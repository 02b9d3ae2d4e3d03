#include "SorrelApp/shell/SidebarSection.h"

namespace SorrelApp {

namespace {

using Item = SidebarItem;

constexpr std::array topItems{Item::dashboard, Item::smartScan};
constexpr std::array cleanUpItems{Item::systemJunk,   Item::duplicateFiles, Item::duplicatePhotos,
                                  Item::appLeftovers, Item::trashBin,       Item::largeOldFiles,
                                  Item::downloads,    Item::developerJunk};
constexpr std::array securityItems{Item::malwareScan, Item::vulnerabilityCheck, Item::privacyAudit,
                                   Item::permissions, Item::startupItems};
constexpr std::array organiseItems{Item::fileOrganiser, Item::smartArchive, Item::storageMap};
constexpr std::array applicationsItems{Item::uninstaller, Item::appUpdater};
constexpr std::array bottomItems{Item::scheduler, Item::reports, Item::quarantine, Item::settings};

} // namespace

std::string_view toText(SidebarSection section)
{
    switch (section) {
    case SidebarSection::top:
        return "top";
    case SidebarSection::cleanUp:
        return "cleanUp";
    case SidebarSection::security:
        return "security";
    case SidebarSection::organise:
        return "organise";
    case SidebarSection::applications:
        return "applications";
    case SidebarSection::bottom:
        return "bottom";
    }
    return {};
}

std::optional<std::string_view> title(SidebarSection section)
{
    switch (section) {
    case SidebarSection::cleanUp:
        return "Clean Up";
    case SidebarSection::security:
        return "Security";
    case SidebarSection::organise:
        return "Organise";
    case SidebarSection::applications:
        return "Applications";
    case SidebarSection::top:
    case SidebarSection::bottom:
        break;
    }
    return std::nullopt;
}

std::span<const SidebarItem> items(SidebarSection section)
{
    switch (section) {
    case SidebarSection::top:
        return topItems;
    case SidebarSection::cleanUp:
        return cleanUpItems;
    case SidebarSection::security:
        return securityItems;
    case SidebarSection::organise:
        return organiseItems;
    case SidebarSection::applications:
        return applicationsItems;
    case SidebarSection::bottom:
        return bottomItems;
    }
    return {};
}

} // namespace SorrelApp

namespace SorrelCore {

template <>
std::optional<SorrelApp::SidebarSection> fromText<SorrelApp::SidebarSection>(std::string_view text)
{
    return caseWithText(SorrelApp::allSidebarSections, text);
}

} // namespace SorrelCore
