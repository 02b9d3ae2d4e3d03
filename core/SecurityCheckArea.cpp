#include "core/SecurityCheckArea.h"

#include <nlohmann/json.hpp>

namespace SorrelCore {

std::string_view toText(SecurityCheckArea area)
{
    switch (area) {
    case SecurityCheckArea::macOSUpdate:
        return "macOSUpdate";
    case SecurityCheckArea::appUpdate:
        return "appUpdate";
    case SecurityCheckArea::gatekeeper:
        return "gatekeeper";
    case SecurityCheckArea::fileVault:
        return "fileVault";
    case SecurityCheckArea::firewall:
        return "firewall";
    case SecurityCheckArea::xprotect:
        return "xprotect";
    case SecurityCheckArea::unnotarizedApp:
        return "unnotarizedApp";
    case SecurityCheckArea::unsignedApp:
        return "unsignedApp";
    case SecurityCheckArea::oldApp:
        return "oldApp";
    case SecurityCheckArea::permissionHeavyApp:
        return "permissionHeavyApp";
    case SecurityCheckArea::loginItem:
        return "loginItem";
    case SecurityCheckArea::browserExtension:
        return "browserExtension";
    case SecurityCheckArea::sshKeyPermissions:
        return "sshKeyPermissions";
    case SecurityCheckArea::hostsFile:
        return "hostsFile";
    case SecurityCheckArea::shellStartupFile:
        return "shellStartupFile";
    case SecurityCheckArea::homebrewPackage:
        return "homebrewPackage";
    case SecurityCheckArea::developerTool:
        return "developerTool";
    }
    return {};
}

template <>
std::optional<SecurityCheckArea> fromText<SecurityCheckArea>(std::string_view text)
{
    return caseWithText(allSecurityCheckAreas, text);
}

void to_json(nlohmann::json &json, SecurityCheckArea area)
{
    json = toText(area);
}

void from_json(const nlohmann::json &json, SecurityCheckArea &area)
{
    area = enumFromJson<SecurityCheckArea>(json);
}

} // namespace SorrelCore
