#include "platform/DurableWrite.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SorrelPlatform {

namespace {

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// The folder open at `folder`, opened again so that it can be flushed (an O_PATH descriptor
// cannot be).
UniqueFd readableFolder(int folder)
{
    return UniqueFd(openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// A folder of the same file system as `folder` that can be opened for reading: `folder` itself,
// else the nearest folder above it on that file system (a folder its owner may not read, such as
// one of mode 0300, can still be flushed with its whole file system).
UniqueFd readableFolderOnItsFileSystem(int folder)
{
    UniqueFd readable = readableFolder(folder);
    if (readable || (errno != EACCES && errno != EPERM))
        return readable;
    UniqueFd current(openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat own;
    if (!current || fstat(current.get(), &own) != 0)
        return {};
    while (true) {
        UniqueFd parent(openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat above;
        struct stat here;
        if (!parent || fstat(parent.get(), &above) != 0 || fstat(current.get(), &here) != 0 ||
            above.st_dev != own.st_dev ||
            (above.st_ino == here.st_ino && above.st_dev == here.st_dev))
            return {};
        readable = readableFolder(parent.get());
        if (readable)
            return readable;
        current = std::move(parent);
    }
}

} // namespace

std::error_code runFlush(const FlushStep &flush, int fd, FlushKind kind)
{
    return flush ? flush(fd, kind) : flushToDisk(fd, kind);
}

std::error_code flushToDisk(int fd, FlushKind kind)
{
    if (kind == FlushKind::fileSystem) {
#ifdef __linux__
        if (syncfs(fd) != 0)
            return lastError();
#else
        (void)fd;
        sync();
#endif
        return {};
    }
    while (fsync(fd) != 0) {
        if (errno == EINTR)
            continue;
        // A file system that cannot flush (some keep no folder state, some user-space ones
        // implement no flush at all) has nothing more that Sorrel could do.
        if (errno == EINVAL || errno == ENOTSUP || errno == ENOSYS)
            return {};
        return lastError();
    }
    return {};
}

std::error_code flushFolder(int folder, const FlushStep &flush)
{
    const UniqueFd opened = readableFolder(folder);
    if (!opened)
        return errno == EACCES || errno == EPERM ? flushFileSystemOf(folder, flush) : lastError();
    return runFlush(flush, opened.get(), FlushKind::folder);
}

std::error_code flushFileSystemOf(int folder, const FlushStep &flush)
{
    const UniqueFd opened = readableFolderOnItsFileSystem(folder);
    if (!opened)
        return lastError();
    return runFlush(flush, opened.get(), FlushKind::fileSystem);
}

namespace {

// Writes `bytes` whole to the new file `next` in `folder` (0600, a link there refused), flushed
// through `flushFile` when one is given.
std::error_code writeNextFile(int folder, const std::string &next, std::string_view bytes,
                              const FlushStep *flushFile = nullptr)
{
    UniqueFd file(
        openat(folder, next.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file)
        return lastError();
    // A file left by an earlier write keeps its old bits through O_CREAT.
    if (fchmod(file.get(), 0600) != 0)
        return lastError();
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t step = write(file.get(), bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            return lastError();
        written += static_cast<std::size_t>(step);
    }
    // The bytes reach the disk before the name does: a rename that survives a power cut must
    // never stand for an empty file.
    if (flushFile) {
        if (const std::error_code error = runFlush(*flushFile, file.get(), FlushKind::file))
            return error;
    }
    if (close(file.release()) != 0)
        return lastError();
    return {};
}

} // namespace

std::vector<std::error_code> writeFilesDurably(int folder, const std::vector<NamedBytes> &files,
                                               const FlushStep &flush,
                                               const ChangeHook &beforeChange)
{
    std::vector<std::error_code> errors(files.size());
    const auto nextOf = [](const NamedBytes &file) {
        return file.name + std::string(durableWriteSuffix);
    };
    const auto failAll = [&](std::error_code error) {
        for (std::size_t index = 0; index < files.size(); ++index) {
            if (!errors[index]) {
                errors[index] = error;
                unlinkat(folder, nextOf(files[index]).c_str(), 0);
            }
        }
    };
    bool any = false;
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (beforeChange)
            beforeChange();
        const std::string next = nextOf(files[index]);
        errors[index] = writeNextFile(folder, next, files[index].bytes);
        if (errors[index])
            unlinkat(folder, next.c_str(), 0);
        any = any || !errors[index];
    }
    if (!any)
        return errors;
    // The bytes reach the disk before any name does: a rename that survives a power cut must
    // never stand for an empty file.
    if (const std::error_code error = flushFileSystemOf(folder, flush)) {
        failAll(error);
        return errors;
    }
    for (std::size_t index = 0; index < files.size(); ++index) {
        if (errors[index])
            continue;
        if (beforeChange)
            beforeChange();
        const std::string next = nextOf(files[index]);
        if (renameat(folder, next.c_str(), folder, files[index].name.c_str()) != 0) {
            errors[index] = lastError();
            unlinkat(folder, next.c_str(), 0);
        }
    }
    // The new names survive only once their folder's file system is flushed.
    if (const std::error_code error = flushFileSystemOf(folder, flush))
        failAll(error);
    return errors;
}

std::error_code writeFileDurably(int folder, const std::string &name, std::string_view bytes,
                                 const FlushStep &flush, const ChangeHook &beforeChange)
{
    const std::string next = name + std::string(durableWriteSuffix);
    const auto fail = [&](std::error_code error) {
        unlinkat(folder, next.c_str(), 0);
        return error;
    };
    if (beforeChange)
        beforeChange();
    if (const std::error_code error = writeNextFile(folder, next, bytes, &flush))
        return fail(error);
    if (beforeChange)
        beforeChange();
    if (renameat(folder, next.c_str(), folder, name.c_str()) != 0)
        return fail(lastError());
    // The new name itself survives only once the folder holding it is flushed.
    return flushFolder(folder, flush);
}

} // namespace SorrelPlatform
