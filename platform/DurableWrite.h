#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace SorrelPlatform {

// Called before each change made on disk (an entry made, renamed or removed), so that a test
// can end the process at any one of them.
using ChangeHook = std::function<void()>;

// What a flush makes survive a power cut: the bytes and facts of one file, the entries of one
// folder, or everything written so far to one file system.
enum class FlushKind { file, folder, fileSystem };

// Flushes what `kind` says through the open descriptor `fd` (a file or folder open for reading
// or writing, never an O_PATH one); an empty error code when it reached the disk. Stored in the
// steps that write, so that a test can see each flush in its order.
using FlushStep = std::function<std::error_code(int fd, FlushKind kind)>;

// The real flush: fsync of the file or folder, syncfs of the file system (on systems without
// syncfs, sync). A file system that cannot flush (EINVAL, ENOTSUP, ENOSYS) has nothing more to do.
std::error_code flushToDisk(int fd, FlushKind kind);

// Flushes through `flush`, or with flushToDisk when it is empty.
std::error_code runFlush(const FlushStep &flush, int fd, FlushKind kind);

// Flushes the entries of the folder open (perhaps as O_PATH) at `folder`, through a descriptor
// opened for it; a folder its owner may not read is flushed with its whole file system. An
// empty `flush` is flushToDisk.
std::error_code flushFolder(int folder, const FlushStep &flush = flushToDisk);

// Flushes the file system that holds the folder open (perhaps as O_PATH) at `folder`, through
// that folder or, when it may not be read, the nearest readable one above it on that file system.
std::error_code flushFileSystemOf(int folder, const FlushStep &flush = flushToDisk);

// The suffix of a file being written by writeFileDurably, beside the file it replaces.
inline constexpr std::string_view durableWriteSuffix = ".next";

// Writes `bytes` as the whole file `name` in the open folder `folder` so that a power cut at any
// moment leaves the old file or the new one whole, never an empty or partial one: written to
// "<name>.next" (0600, a link there refused), that file flushed, renamed over `name`, and the
// folder flushed, in that order, before it returns. Each of the two changes (the file made, the
// rename) is announced to `beforeChange` first. On failure "<name>.next" is removed and the old
// file (if any) stays; a process ended part-way may leave "<name>.next", which its reader's
// recovery removes. An empty `flush` is flushToDisk.
std::error_code writeFileDurably(int folder, const std::string &name, std::string_view bytes,
                                 const FlushStep &flush = flushToDisk,
                                 const ChangeHook &beforeChange = {});

// One file for writeFilesDurably: its name and its whole content.
struct NamedBytes
{
    std::string name;
    std::string bytes;
};

// writeFileDurably for many files of one folder at once, its flushes paid once for them all:
// every "<name>.next" written, one flush of the folder's file system, every one renamed over its
// name, one flush of the file system again, in that order. Returns an error code per file, in
// their order (empty for a file that is in place on the disk); a file that failed leaves no
// "<name>.next" behind and its old file (if any) in place. Each change is announced to
// `beforeChange` first. An empty `flush` is flushToDisk.
std::vector<std::error_code> writeFilesDurably(int folder, const std::vector<NamedBytes> &files,
                                               const FlushStep &flush = flushToDisk,
                                               const ChangeHook &beforeChange = {});

} // namespace SorrelPlatform
