#pragma once

#include "platform/ProcessRunner.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace SorrelPlatform {

// Opens one file whose content goes into an archive: a descriptor open for reading, or -1 with
// errno set. The default opens with O_NOFOLLOW and O_NONBLOCK, so a link swapped in meanwhile
// is refused and a FIFO cannot hang the archiver.
using ZipContentOpener = std::function<int(const std::filesystem::path &)>;

int openZipContent(const std::filesystem::path &path);

// The bytes free for an ordinary user on the file system of an open folder; nullopt when
// unknown.
using FreeSpaceQuery = std::function<std::optional<std::uint64_t>(int folder)>;

std::optional<std::uint64_t> freeSpaceOf(int folder);

struct ZipOptions
{
    ZipContentOpener openContent = openZipContent;
    FreeSpaceQuery freeSpace = freeSpaceOf;
};

// Writes a new zip file at `zipPath` (which must not exist yet) holding `source` under its own
// name at the top level: a file as "name", a folder as "name/" followed by every entry below it,
// hidden ones included. Symbolic links are stored as links and never followed; permissions, the
// modification time (to 100 nanoseconds) and "user." extended attributes are kept. The archive is
// opened again and every entry read back before success is reported. On any failure (a file or
// folder that cannot be read, a special file, a full disk, a failed check) no file is left at
// `zipPath` and the result has a non-zero status and a message naming the cause. Never throws.
ProcessResult createZipArchive(const std::filesystem::path &source,
                               const std::filesystem::path &zipPath,
                               const ZipOptions &options = {});

// Unpacks every entry of the zip file into `folder`, creating folders as needed. Never
// overwrites anything and never writes outside `folder`: the whole archive is refused, before
// anything is written, when an entry's name is absolute, has "." or ".." components, or lies
// below an entry that is a symbolic link; an existing symbolic link on the way is never
// followed. Symbolic links are created last, permissions (without set-id bits), modification
// times and extended attributes restored. An archive whose entries declare more bytes in all
// than the target's file system has free is refused before anything is written, and an entry
// that yields more bytes than it declares is stopped. Entry names are checked in time linear in
// their length. On failure whatever this call created is removed and the status is non-zero.
// Never throws.
ProcessResult extractZipArchive(const std::filesystem::path &zipPath,
                                const std::filesystem::path &folder,
                                const ZipOptions &options = {});

// The archive tool as Sorrel runs it, taking the tool's argument list (without the program
// name). Two command lines are understood:
//   -c -k --sequesterRsrc --keepParent <source> <zip file>   (createZipArchive)
//   -x -k <zip file> <folder>                                 (extractZipArchive)
// Anything else gives status 2 and a usage text. The result always counts as started.
ProcessResult runZipTool(const std::vector<std::string> &arguments, const ZipOptions &options = {});

} // namespace SorrelPlatform
