#pragma once

#include "core/QuarantineItem.h"
#include "platform/DurableWrite.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace SorrelApp {

// What a quarantined item says of itself beside its item folder ("<item folder>.item"), so that
// it can be found again whatever becomes of the store: its record's fields but the quarantined
// path, which is the item folder joined with the original path's last name.
//
// Its text: the line "sorrel-item 1", then one "key value" line each for "id", "category",
// "size", "checksum", "quarantined" and "retention" (the two times as ISO-8601 with milliseconds
// in UTC), and last "original " followed by the original path's bytes to the end.
namespace QuarantineDescription {

// The suffix of a description beside its item folder.
inline constexpr std::string_view suffix = ".item";

// The longest description read: anything longer is no description.
inline constexpr std::size_t maximumSize = 8192;

std::string text(const SorrelCore::QuarantineItem &item);

// The item a description's text holds, its quarantined path `itemFolder` joined with the
// original path's last name; nullopt when the text is not a description (a key missing, unknown
// or repeated, a value that does not read, a category with a control character, a checksum that
// is not 64 lower-case hexadecimal digits or empty, a negative size, an original path without a
// last name or holding a NUL). The original path is not judged here.
std::optional<SorrelCore::QuarantineItem> parse(std::string_view text,
                                                const std::filesystem::path &itemFolder);

// Writes the description of `item` beside its item folder `folderName` in the open quarantine
// folder `root`, so that it survives a power cut (SorrelPlatform::writeFileDurably).
std::error_code write(int root, const std::string &folderName,
                      const SorrelCore::QuarantineItem &item,
                      const SorrelPlatform::FlushStep &flush = SorrelPlatform::flushToDisk,
                      const SorrelPlatform::ChangeHook &beforeChange = {});

// The text of the description `name` in the open folder `root`, read only when it is a regular
// file (never through a link) of at most maximumSize bytes; nullopt otherwise.
std::optional<std::string> read(int root, const std::string &name);

} // namespace QuarantineDescription

} // namespace SorrelApp
