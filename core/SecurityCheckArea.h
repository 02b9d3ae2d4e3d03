#pragma once

#include "core/EnumText.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace SorrelCore {

// What a security finding is about. The security auditor reports only some of these areas;
// the others belong to the vocabulary.
enum class SecurityCheckArea {
    macOSUpdate,
    appUpdate,
    gatekeeper,
    fileVault,
    firewall,
    xprotect,
    unnotarizedApp,
    unsignedApp,
    oldApp,
    permissionHeavyApp,
    loginItem,
    browserExtension,
    sshKeyPermissions,
    hostsFile,
    shellStartupFile,
    homebrewPackage,
    developerTool
};

// Every case, in declaration order.
inline constexpr std::array<SecurityCheckArea, 17> allSecurityCheckAreas{
    SecurityCheckArea::macOSUpdate,
    SecurityCheckArea::appUpdate,
    SecurityCheckArea::gatekeeper,
    SecurityCheckArea::fileVault,
    SecurityCheckArea::firewall,
    SecurityCheckArea::xprotect,
    SecurityCheckArea::unnotarizedApp,
    SecurityCheckArea::unsignedApp,
    SecurityCheckArea::oldApp,
    SecurityCheckArea::permissionHeavyApp,
    SecurityCheckArea::loginItem,
    SecurityCheckArea::browserExtension,
    SecurityCheckArea::sshKeyPermissions,
    SecurityCheckArea::hostsFile,
    SecurityCheckArea::shellStartupFile,
    SecurityCheckArea::homebrewPackage,
    SecurityCheckArea::developerTool};

// The case name: "macOSUpdate", "appUpdate", "gatekeeper", "fileVault", "firewall", "xprotect",
// "unnotarizedApp", "unsignedApp", "oldApp", "permissionHeavyApp", "loginItem", "browserExtension",
// "sshKeyPermissions", "hostsFile", "shellStartupFile", "homebrewPackage", "developerTool".
std::string_view toText(SecurityCheckArea area);

template <>
std::optional<SecurityCheckArea> fromText<SecurityCheckArea>(std::string_view text);

void to_json(nlohmann::json &json, SecurityCheckArea area);
void from_json(const nlohmann::json &json, SecurityCheckArea &area);

} // namespace SorrelCore
