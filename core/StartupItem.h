#pragma once

#include "core/StartupItemKind.h"
#include "core/Timestamp.h"

#include <filesystem>
#include <optional>
#include <string>

namespace SorrelCore {

// One launch agent or daemon, read from its property list. Identity is the path of the
// property list: two items with the same file are the same item. Not encodable.
struct StartupItem
{
    StartupItemKind kind = StartupItemKind::launchAgent;
    std::string label;
    std::filesystem::path path;             // its property-list file
    std::optional<std::string> programPath; // the program the job runs, when the file names one
    // Whether launchd has the label loaded; none when the system cannot say (it has no
    // launch-control tool to ask).
    std::optional<bool> isEnabled;
    bool isUserManageable = false; // whether the user may switch it
    // The modification time of the property-list file (the time of listing when that cannot be
    // read).
    Timestamp discoveredAt;

    // The text of the property list's path.
    const std::string &id() const { return path.native(); }

    friend bool operator==(const StartupItem &, const StartupItem &) = default;
};

} // namespace SorrelCore
