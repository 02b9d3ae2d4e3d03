#pragma once

#include "core/Timestamp.h"

#include <filesystem>
#include <optional>
#include <string_view>

namespace SorrelPhotos {

// Parses an EXIF or TIFF date text, "yyyy:MM:dd HH:mm:ss" exactly, as a UTC time (these texts
// carry no zone). nullopt for any other text, an impossible date or time, or a year beyond what
// the clock holds. Never throws.
std::optional<SorrelCore::Timestamp> parseExifDate(std::string_view text);

// When a photo was taken: the first date text present among EXIF DateTimeOriginal, EXIF
// DateTimeDigitized and TIFF DateTime, parsed with parseExifDate; when none is present or the
// first one present does not parse (the later ones are then not tried), or the file is not a
// readable image, the file's content modification time; nullopt when that cannot be read
// either. Reads JPEG, TIFF, PNG (eXIf chunk) and HEIC/HEIF metadata. Never throws.
std::optional<SorrelCore::Timestamp> captureDate(const std::filesystem::path &file);

} // namespace SorrelPhotos
