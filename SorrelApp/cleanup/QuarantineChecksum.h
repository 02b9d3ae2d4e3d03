#pragma once

#include <filesystem>
#include <string>

namespace SorrelApp {

// The checksum recorded for a quarantined item: SHA-256 as 64 lower-case hexadecimal
// characters. A regular file is digested by its content, read in blocks (never whole); a
// folder by its manifest (checksumManifest); a symbolic link by the text it points to (it is
// never followed); any other kind of entry (a FIFO, a socket) by empty content. Throws
// std::system_error when the file cannot be read or nothing exists at the path.
std::string quarantineChecksum(const std::filesystem::path &path);

// The checksum that quarantineChecksum(listedAs) gives, computed over `copy`, a copy of
// `listedAs` made elsewhere: for a folder the manifest goes through `listedAs` in its order,
// each line with the path as there and the size and time of the same entry below `copy`; empty
// text (which matches no checksum) when an entry is missing below `copy`. For anything else, the
// checksum of `copy` itself. So a copy is compared with the checksum stored for its original
// whatever order its own file system lists it in. Throws as quarantineChecksum.
std::string quarantineChecksumOfCopy(const std::filesystem::path &copy,
                                     const std::filesystem::path &listedAs);

// The manifest of a folder: one line per entry of the folder's tree, each folder before its
// contents, hidden entries and everything inside hidden folders left out, symbolic links not
// followed: the entry's full path, "|", its size in bytes (0 for folders), "|", its
// modification time in seconds since 1970 in the shortest form that reads back as the same
// double with at least one fractional digit ("1700000000.0"; "0.0" when unknown), and a line
// feed. Unreadable parts are passed over; an empty or unreadable folder gives empty text.
std::string checksumManifest(const std::filesystem::path &folder);

// Seconds since 1970 as written in the manifest.
std::string manifestSeconds(double seconds);

} // namespace SorrelApp
