#pragma once

#include "SorrelApp/screens/kit/SidebarItem.h"

#include <array>
#include <optional>
#include <span>
#include <string_view>

namespace SorrelApp {

// The sections of the sidebar, in display order. The text value of each case is its own name,
// which is also its id. Which section an item belongs to is known only from items(section).
enum class SidebarSection { top, cleanUp, security, organise, applications, bottom };

inline constexpr std::array<SidebarSection, 6> allSidebarSections{
    SidebarSection::top,      SidebarSection::cleanUp,      SidebarSection::security,
    SidebarSection::organise, SidebarSection::applications, SidebarSection::bottom};

// The case name ("cleanUp"); also the section's id. Pure, any thread.
std::string_view toText(SidebarSection section);

// The section header ("Clean Up"); nullopt for top and bottom, whose items stand without one.
std::optional<std::string_view> title(SidebarSection section);

// The section's items in display order. Taken in section order, the sections' items are
// exactly allSidebarItems.
std::span<const SidebarItem> items(SidebarSection section);

} // namespace SorrelApp

namespace SorrelCore {

// The section whose case name equals `text` exactly (case-sensitive, whole text).
template <>
std::optional<SorrelApp::SidebarSection> fromText<SorrelApp::SidebarSection>(std::string_view text);

} // namespace SorrelCore
