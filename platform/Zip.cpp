#include "platform/Zip.h"

#include "platform/FileMove.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <zip.h>

namespace SorrelPlatform {

namespace {

namespace fs = std::filesystem;

// Extra fields written with every entry. The NTFS field keeps modification times to 100 ns
// (widely read by other tools), the extended-timestamp field is the Unix tools' one-second
// time, and our own field carries one extended attribute each ("name" NUL "value").
constexpr zip_uint16_t ntfsTimeField = 0x000a;
constexpr zip_uint16_t unixTimeField = 0x5455;
constexpr zip_uint16_t attributeField = 0x6c78;
constexpr std::string_view userAttributePrefix = "user.";

// 100 ns intervals between 1601-01-01 (the NTFS epoch) and 1970-01-01.
constexpr std::int64_t ntfsEpochOffset = 116444736000000000;

struct Failure
{
    std::string message;
};

std::string errnoText(int error)
{
    return std::strerror(error);
}

Failure failure(const fs::path &path, const std::string &what)
{
    return {path.string() + ": " + what};
}

ProcessResult finished(std::optional<Failure> failed)
{
    ProcessResult result;
    result.started = true;
    result.status = failed ? 1 : 0;
    if (failed)
        result.output = failed->message + "\n";
    return result;
}

void putLittleEndian(std::string &out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

std::uint64_t readLittleEndian(const zip_uint8_t *data, int bytes)
{
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | data[i];
    return value;
}

// ---------------------------------------------------------------------------------------------
// Writing

// What one archived entry needs, gathered before anything is written.
struct SourceEntry
{
    fs::path path;    // on disk
    std::string name; // in the archive
    struct stat status
    {};
    std::vector<std::pair<std::string, std::string>> attributes;
};

// A zip source that reads one file lazily, when the archive is written, so that a folder of
// thousands of files never holds more than one descriptor.
struct ContentSource
{
    fs::path path;
    std::int64_t size = 0;
    ZipContentOpener open;
    std::string *firstFailure = nullptr;
    int fd = -1;
    zip_error_t error{};

    void noteFailure(const std::string &what)
    {
        if (firstFailure->empty())
            *firstFailure = path.string() + ": " + what;
    }
};

zip_int64_t contentCallback(void *userdata, void *data, zip_uint64_t length, zip_source_cmd_t cmd)
{
    auto *source = static_cast<ContentSource *>(userdata);
    switch (cmd) {
    case ZIP_SOURCE_OPEN: {
        source->fd = source->open(source->path);
        if (source->fd < 0) {
            const int error = errno;
            source->noteFailure("cannot be read: " + errnoText(error));
            zip_error_set(&source->error, ZIP_ER_OPEN, error);
            return -1;
        }
        struct stat status;
        if (fstat(source->fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            source->noteFailure("is no longer a regular file");
            zip_error_set(&source->error, ZIP_ER_OPEN, 0);
            close(source->fd);
            source->fd = -1;
            return -1;
        }
        return 0;
    }
    case ZIP_SOURCE_READ: {
        for (;;) {
            const ssize_t count = read(source->fd, data, length);
            if (count >= 0)
                return count;
            if (errno == EINTR)
                continue;
            const int error = errno;
            source->noteFailure("read failed: " + errnoText(error));
            zip_error_set(&source->error, ZIP_ER_READ, error);
            return -1;
        }
    }
    case ZIP_SOURCE_CLOSE:
        if (source->fd >= 0)
            close(source->fd);
        source->fd = -1;
        return 0;
    case ZIP_SOURCE_STAT: {
        auto *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &source->error);
        if (stat == nullptr)
            return -1;
        zip_stat_init(stat);
        stat->size = static_cast<zip_uint64_t>(source->size);
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        if (source->fd >= 0)
            close(source->fd);
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return ZIP_SOURCE_SUPPORTS_READABLE;
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

std::optional<Failure> readAttributes(SourceEntry &entry)
{
    // Linux allows no user attributes on symbolic links.
    if (S_ISLNK(entry.status.st_mode))
        return std::nullopt;
    const char *path = entry.path.c_str();
    ssize_t size = llistxattr(path, nullptr, 0);
    if (size < 0) {
        if (errno == ENOTSUP)
            return std::nullopt;
        return failure(entry.path, "attributes cannot be read: " + errnoText(errno));
    }
    std::string names(static_cast<std::size_t>(size), '\0');
    size = llistxattr(path, names.data(), names.size());
    if (size < 0)
        return failure(entry.path, "attributes cannot be read: " + errnoText(errno));
    names.resize(static_cast<std::size_t>(size));
    for (std::size_t start = 0; start < names.size();) {
        const std::size_t end = names.find('\0', start);
        const std::string name = names.substr(start, end - start);
        start = end == std::string::npos ? names.size() : end + 1;
        if (!name.starts_with(userAttributePrefix))
            continue;
        ssize_t length = lgetxattr(path, name.c_str(), nullptr, 0);
        std::string value(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
        if (length > 0)
            length = lgetxattr(path, name.c_str(), value.data(), value.size());
        if (length < 0)
            return failure(entry.path,
                           "attribute " + name + " cannot be read: " + errnoText(errno));
        value.resize(static_cast<std::size_t>(length));
        entry.attributes.emplace_back(name.substr(userAttributePrefix.size()), std::move(value));
    }
    return std::nullopt;
}

// Gathers `path` and, for a folder, everything below it, in name order. Any entry that cannot
// be examined, and any folder that cannot be listed, fails the whole archive.
std::optional<Failure> gather(const fs::path &path, const std::string &name,
                              std::vector<SourceEntry> &entries)
{
    SourceEntry entry{.path = path, .name = name, .status = {}, .attributes = {}};
    if (lstat(path.c_str(), &entry.status) != 0)
        return failure(path, "cannot be examined: " + errnoText(errno));
    const mode_t type = entry.status.st_mode & S_IFMT;
    if (type != S_IFREG && type != S_IFDIR && type != S_IFLNK)
        return failure(path, "is a special file and cannot be archived");
    if (auto failed = readAttributes(entry))
        return failed;
    const bool isFolder = type == S_IFDIR;
    entries.push_back(std::move(entry));
    if (!isFolder)
        return std::nullopt;

    DIR *folder = opendir(path.c_str());
    if (folder == nullptr)
        return failure(path, "cannot be listed: " + errnoText(errno));
    std::vector<std::string> children;
    errno = 0;
    while (const dirent *child = readdir(folder)) {
        const std::string_view childName = child->d_name;
        if (childName != "." && childName != "..")
            children.emplace_back(childName);
        errno = 0;
    }
    const int listError = errno;
    closedir(folder);
    if (listError != 0)
        return failure(path, "cannot be listed: " + errnoText(listError));
    std::sort(children.begin(), children.end());
    for (const auto &child : children) {
        if (auto failed = gather(path / child, name + "/" + child, entries))
            return failed;
    }
    return std::nullopt;
}

std::string ntfsTimes(const struct stat &status)
{
    const auto toNtfs = [](const timespec &time) {
        return static_cast<std::uint64_t>(ntfsEpochOffset +
                                          static_cast<std::int64_t>(time.tv_sec) * 10'000'000 +
                                          time.tv_nsec / 100);
    };
    std::string field;
    putLittleEndian(field, 0, 4);  // reserved
    putLittleEndian(field, 1, 2);  // attribute tag 1: the three times
    putLittleEndian(field, 24, 2); // its size
    putLittleEndian(field, toNtfs(status.st_mtim), 8);
    putLittleEndian(field, toNtfs(status.st_atim), 8);
    putLittleEndian(field, toNtfs(status.st_ctim), 8);
    return field;
}

bool setField(zip_t *archive, zip_uint64_t index, zip_uint16_t id, const std::string &data)
{
    if (data.size() > 0xffff)
        return false;
    return zip_file_extra_field_set(archive, index, id, ZIP_EXTRA_FIELD_NEW,
                                    reinterpret_cast<const zip_uint8_t *>(data.data()),
                                    static_cast<zip_uint16_t>(data.size()),
                                    ZIP_FL_LOCAL | ZIP_FL_CENTRAL) == 0;
}

std::optional<Failure> addEntry(zip_t *archive, const SourceEntry &entry, const ZipOptions &options,
                                std::string &firstFailure)
{
    const auto libzipFailure = [&](const char *what) {
        return failure(entry.path, std::string(what) + ": " + zip_strerror(archive));
    };
    zip_int64_t index = -1;
    const mode_t type = entry.status.st_mode & S_IFMT;
    if (type == S_IFDIR) {
        index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_GUESS);
    } else if (type == S_IFLNK) {
        std::string target(static_cast<std::size_t>(entry.status.st_size) + 1, '\0');
        const ssize_t length = readlink(entry.path.c_str(), target.data(), target.size());
        if (length < 0)
            return failure(entry.path, "link cannot be read: " + errnoText(errno));
        if (static_cast<std::size_t>(length) >= target.size())
            return failure(entry.path, "link changed while being archived");
        void *copy = std::malloc(static_cast<std::size_t>(length) + 1);
        if (copy == nullptr)
            return failure(entry.path, "out of memory");
        std::memcpy(copy, target.data(), static_cast<std::size_t>(length));
        zip_source_t *source =
            zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(length), 1);
        if (source == nullptr) {
            std::free(copy);
            return libzipFailure("cannot be added");
        }
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0)
            zip_source_free(source);
        else
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    } else {
        auto *state = new ContentSource{.path = entry.path,
                                        .size = entry.status.st_size,
                                        .open = options.openContent,
                                        .firstFailure = &firstFailure};
        zip_error_init(&state->error);
        zip_source_t *source = zip_source_function(archive, contentCallback, state);
        if (source == nullptr) {
            zip_error_fini(&state->error);
            delete state;
            return libzipFailure("cannot be added");
        }
        index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
        if (index < 0)
            zip_source_free(source);
    }
    if (index < 0)
        return libzipFailure("cannot be added");

    const auto at = static_cast<zip_uint64_t>(index);
    const std::uint32_t mode = entry.status.st_mode & (S_IFMT | 07777);
    std::string unixTime;
    unixTime.push_back(1); // modification time present
    putLittleEndian(unixTime, static_cast<std::uint32_t>(entry.status.st_mtim.tv_sec), 4);
    if (zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, mode << 16) != 0 ||
        zip_file_set_mtime(archive, at, std::max<time_t>(entry.status.st_mtim.tv_sec, 315532800),
                           0) != 0 ||
        !setField(archive, at, ntfsTimeField, ntfsTimes(entry.status)))
        return libzipFailure("cannot be described");
    // The one-second Unix time only fits the years 1970 to 2106.
    if (entry.status.st_mtim.tv_sec >= 0 && entry.status.st_mtim.tv_sec <= 0xffffffffLL &&
        !setField(archive, at, unixTimeField, unixTime))
        return libzipFailure("cannot be described");
    for (const auto &[name, value] : entry.attributes) {
        if (!setField(archive, at, attributeField, name + '\0' + value))
            return failure(entry.path, "attribute " + name + " is too large to be archived");
    }
    return std::nullopt;
}

// Reads the finished archive back: every entry must be present under its name and its whole
// content must decompress with a matching checksum.
std::optional<Failure> verifyArchive(const fs::path &zipPath,
                                     const std::vector<SourceEntry> &entries)
{
    int error = 0;
    zip_t *archive = zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, error);
        Failure failed =
            failure(zipPath, std::string("check failed: ") + zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return failed;
    }
    std::unique_ptr<zip_t, void (*)(zip_t *)> guard(archive, zip_discard);
    if (zip_get_num_entries(archive, 0) != static_cast<zip_int64_t>(entries.size()))
        return failure(zipPath, "check failed: entries are missing");
    std::vector<char> buffer(1 << 16);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const char *name = zip_get_name(archive, i, ZIP_FL_ENC_RAW);
        std::string expected = entries[i].name;
        if (S_ISDIR(entries[i].status.st_mode))
            expected += '/';
        if (name == nullptr || expected != name)
            return failure(zipPath, "check failed: entry " + expected + " is missing");
        zip_file_t *file = zip_fopen_index(archive, i, 0);
        if (file == nullptr)
            return failure(zipPath, "check failed: " + expected + ": " + zip_strerror(archive));
        zip_int64_t count = 0;
        while ((count = zip_fread(file, buffer.data(), buffer.size())) > 0) {
        }
        const std::string readError = count < 0 ? zip_file_strerror(file) : "";
        zip_fclose(file);
        if (count < 0)
            return failure(zipPath, "check failed: " + expected + ": " + readError);
    }
    return std::nullopt;
}

std::optional<Failure> writeArchive(const fs::path &source, const fs::path &zipPath,
                                    const ZipOptions &options)
{
    fs::path item = source;
    if (!item.has_filename())
        item = item.parent_path();
    const std::string name = item.filename().string();
    if (name.empty() || name == "." || name == "..")
        return failure(source, "has no name to archive under");

    std::vector<SourceEntry> entries;
    if (auto failed = gather(item, name, entries))
        return failed;

    int error = 0;
    zip_t *archive = zip_open(zipPath.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (archive == nullptr) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, error);
        Failure failed = failure(zipPath, zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return failed;
    }
    std::string firstFailure;
    for (const auto &entry : entries) {
        if (auto failed = addEntry(archive, entry, options, firstFailure)) {
            zip_discard(archive);
            return failed;
        }
    }
    // libzip writes to a temporary file beside zipPath and renames it into place only when
    // every entry was written; on failure it leaves nothing behind.
    if (zip_close(archive) != 0) {
        Failure failed{firstFailure.empty() ? failure(zipPath, zip_strerror(archive)).message
                                            : firstFailure};
        zip_discard(archive);
        unlink(zipPath.c_str());
        return failed;
    }
    if (auto failed = verifyArchive(zipPath, entries)) {
        unlink(zipPath.c_str());
        return failed;
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Reading

enum class EntryKind { file, folder, link };

struct ArchivedEntry
{
    zip_uint64_t index = 0;
    std::vector<std::string> components;
    EntryKind kind = EntryKind::file;
    mode_t permissions = 0;
    std::optional<timespec> modifiedAt;
    zip_uint64_t size = 0; // as declared
};

// Splits an entry name into its components, refusing anything that could leave the target.
std::optional<std::vector<std::string>> safeComponents(std::string_view name)
{
    if (name.empty() || name.front() == '/')
        return std::nullopt;
    if (name.back() == '/')
        name.remove_suffix(1);
    std::vector<std::string> components;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        const std::string_view component = name.substr(start, end - start);
        if (component.empty() || component == "." || component == "..")
            return std::nullopt;
        components.emplace_back(component);
        start = end + 1;
    }
    return components;
}

std::optional<timespec> archivedTime(zip_t *archive, zip_uint64_t index)
{
    zip_uint16_t length = 0;
    const zip_uint8_t *ntfs =
        zip_file_extra_field_get_by_id(archive, index, ntfsTimeField, 0, &length, ZIP_FL_CENTRAL);
    if (ntfs != nullptr && length >= 32 && readLittleEndian(ntfs + 4, 2) == 1 &&
        readLittleEndian(ntfs + 6, 2) >= 24) {
        const auto intervals =
            static_cast<std::int64_t>(readLittleEndian(ntfs + 8, 8)) - ntfsEpochOffset;
        timespec time{};
        time.tv_sec = static_cast<time_t>(intervals / 10'000'000);
        time.tv_nsec = static_cast<long>((intervals % 10'000'000) * 100);
        if (time.tv_nsec < 0) {
            time.tv_nsec += 1'000'000'000;
            time.tv_sec -= 1;
        }
        return time;
    }
    const zip_uint8_t *unix =
        zip_file_extra_field_get_by_id(archive, index, unixTimeField, 0, &length, ZIP_FL_CENTRAL);
    if (unix != nullptr && length >= 5 && (unix[0] & 1) != 0)
        return timespec{static_cast<time_t>(readLittleEndian(unix + 1, 4)), 0};
    zip_stat_t stat;
    if (zip_stat_index(archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_MTIME) != 0)
        return timespec{stat.mtime, 0};
    return std::nullopt;
}

std::optional<Failure> describeEntries(zip_t *archive, const fs::path &zipPath,
                                       std::vector<ArchivedEntry> &entries)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        zip_stat_t stat;
        const char *rawName = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
        if (rawName == nullptr || zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &stat) != 0)
            return failure(zipPath, zip_strerror(archive));
        const std::string_view name = rawName;
        // Metadata folders other archivers add beside the item.
        if (name.starts_with("__MACOSX/"))
            continue;
        auto components = safeComponents(name);
        if (!components)
            return failure(zipPath, "refused: entry \"" + std::string(name) +
                                        "\" would be written outside the target folder");
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
        const mode_t mode = system == ZIP_OPSYS_UNIX ? static_cast<mode_t>(attributes >> 16) : 0;
        ArchivedEntry entry{.index = index,
                            .components = std::move(*components),
                            .kind = EntryKind::file,
                            .permissions = 0,
                            .modifiedAt = std::nullopt,
                            .size = 0};
        if (S_ISLNK(mode))
            entry.kind = EntryKind::link;
        else if (S_ISDIR(mode) || name.back() == '/')
            entry.kind = EntryKind::folder;
        const mode_t fallback = entry.kind == EntryKind::folder ? 0755 : 0644;
        entry.permissions = (mode & 07777) != 0 ? (mode & 0777) : fallback;
        entry.modifiedAt = archivedTime(archive, index);
        entry.size = (stat.valid & ZIP_STAT_SIZE) != 0 ? stat.size : 0;
        entries.push_back(std::move(entry));
    }
    // The archived links' paths as a tree of names, so that each entry's name is looked up one
    // component at a time, however deep: an entry below an archived link is refused.
    struct NameNode
    {
        std::map<std::string_view, std::size_t, std::less<>> children;
        bool link = false;
    };
    std::vector<NameNode> nodes(1);
    const auto nodeOf = [&](const ArchivedEntry &entry, std::size_t depth) {
        std::size_t node = 0;
        for (std::size_t i = 0; i < depth; ++i) {
            const auto [it, added] =
                nodes[node].children.try_emplace(entry.components[i], nodes.size());
            if (added)
                nodes.emplace_back();
            node = it->second;
        }
        return node;
    };
    for (const auto &entry : entries) {
        if (entry.kind == EntryKind::link)
            nodes[nodeOf(entry, entry.components.size())].link = true;
    }
    for (const auto &entry : entries) {
        std::size_t node = 0;
        for (std::size_t i = 0; i + 1 < entry.components.size(); ++i) {
            const auto child = nodes[node].children.find(entry.components[i]);
            // No link lies on this path: only links' paths are in the tree.
            if (child == nodes[node].children.end())
                break;
            node = child->second;
            if (nodes[node].link)
                return failure(zipPath, "refused: an entry lies below the symbolic link " +
                                            entry.components[i]);
        }
    }
    return std::nullopt;
}

// Extracts into one target folder, remembering the top-level names it created so that a failure
// can take them away again.
class Extractor final
{
public:
    Extractor(zip_t *archive, const fs::path &zipPath, const fs::path &folder,
              const ZipOptions &options)
        : m_archive(archive), m_zipPath(zipPath), m_folder(folder), m_options(options)
    {}

    std::optional<Failure> run(const std::vector<ArchivedEntry> &entries)
    {
        m_base = UniqueFd(open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (m_base.get() < 0)
            return failure(m_folder, "cannot be opened: " + errnoText(errno));
        // A bomb is refused before it can fill the disk.
        std::uint64_t declared = 0;
        for (const auto &entry : entries)
            declared += std::min<std::uint64_t>(entry.size, UINT64_MAX - declared);
        const std::optional<std::uint64_t> free = m_options.freeSpace(m_base.get());
        if (free && declared > *free)
            return failure(m_zipPath, "refused: its entries need " + std::to_string(declared) +
                                          " bytes but only " + std::to_string(*free) + " are free");
        for (const auto &entry : entries) {
            if (entry.kind == EntryKind::link)
                continue;
            if (auto failed =
                    entry.kind == EntryKind::folder ? makeFolder(entry) : writeFile(entry))
                return failed;
        }
        // Links last, so that no later entry can be written through one.
        for (const auto &entry : entries) {
            if (entry.kind != EntryKind::link)
                continue;
            if (auto failed = makeLink(entry))
                return failed;
        }
        // Folder permissions and times last: writing into a folder changes its time, and a
        // read-only folder would refuse its own contents.
        for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
            if (it->kind != EntryKind::folder)
                continue;
            auto folder = openFolder(it->components, it->components.size(), false);
            if (!folder)
                return folder.error;
            fchmod(folder->get(), it->permissions);
            if (it->modifiedAt) {
                const timespec times[2] = {{0, UTIME_OMIT}, *it->modifiedAt};
                futimens(folder->get(), times);
            }
        }
        return std::nullopt;
    }

    // Removes every top-level entry this extraction created.
    void undo()
    {
        for (const auto &name : m_created)
            removeTree(EntryAt{.folder = m_base.get(), .name = name, .path = m_folder / name});
    }

private:
    struct OpenedFolder
    {
        std::optional<UniqueFd> descriptor;
        std::optional<Failure> error;
        explicit operator bool() const { return descriptor.has_value(); }
        const UniqueFd *operator->() const { return &*descriptor; }
    };

    // Opens (and with `create`, makes) the first `depth` components below the target, refusing
    // to pass through anything that is not a real folder, symbolic links included.
    OpenedFolder openFolder(const std::vector<std::string> &components, std::size_t depth,
                            bool create)
    {
        std::size_t shared = 0;
        while (shared < depth && shared < m_lastPath.size() &&
               m_lastPath[shared] == components[shared])
            ++shared;
        int from = m_base.get();
        std::size_t start = 0;
        if (shared == m_lastPath.size() && m_lastEnd.valid()) {
            from = m_lastEnd.get();
            start = shared;
        } else {
            while (!m_kept.empty() && m_kept.back().first > shared)
                m_kept.pop_back();
            if (!m_kept.empty()) {
                from = m_kept.back().second.get();
                start = m_kept.back().first;
            }
        }
        m_lastPath.resize(start);
        UniqueFd current(dup(from));
        for (std::size_t i = start; i < depth; ++i) {
            const std::string &name = components[i];
            // A folder made on the way gets the usual permissions (less the umask); a folder
            // the archive describes gets its own at the end.
            if (create && mkdirat(current.get(), name.c_str(), 0777) == 0 && i == 0)
                m_created.insert(name);
            UniqueFd next(openat(current.get(), name.c_str(),
                                 O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next) {
                const int error = errno;
                m_lastPath.clear();
                m_kept.clear();
                m_lastEnd.reset();
                return {std::nullopt,
                        failure(joined(components, i + 1),
                                error == ELOOP || error == ENOTDIR
                                    ? "refused: not a real folder (a symbolic link or a file)"
                                    : "cannot be created: " + errnoText(error))};
            }
            current = std::move(next);
            m_lastPath.push_back(name);
            if ((i + 1) % keptSpacing == 0 && m_kept.size() < maximumKept)
                m_kept.emplace_back(i + 1, UniqueFd(dup(current.get())));
        }
        m_lastEnd.reset(dup(current.get()));
        return {std::move(current), std::nullopt};
    }

    std::optional<Failure> makeFolder(const ArchivedEntry &entry)
    {
        auto folder = openFolder(entry.components, entry.components.size(), true);
        if (!folder)
            return folder.error;
        applyAttributes(folder->get(), entry);
        return std::nullopt;
    }

    std::optional<Failure> writeFile(const ArchivedEntry &entry)
    {
        auto parent = openFolder(entry.components, entry.components.size() - 1, true);
        if (!parent)
            return parent.error;
        const std::string &name = entry.components.back();
        const fs::path shown = joined(entry.components, entry.components.size());
        UniqueFd file(openat(parent->get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.get() < 0)
            return failure(shown, "cannot be created: " + errnoText(errno));
        noteCreated(entry);
        zip_file_t *content = zip_fopen_index(m_archive, entry.index, 0);
        if (content == nullptr)
            return failure(shown, zip_strerror(m_archive));
        std::vector<char> &buffer = m_buffer;
        zip_int64_t count = 0;
        zip_uint64_t total = 0;
        std::optional<Failure> failed;
        while (!failed && (count = zip_fread(content, buffer.data(), buffer.size())) > 0) {
            total += static_cast<zip_uint64_t>(count);
            if (total > entry.size) {
                failed = failure(shown, "refused: yields more bytes than the archive declares");
                break;
            }
            for (zip_int64_t written = 0; written < count;) {
                const ssize_t step = write(file.get(), buffer.data() + written,
                                           static_cast<std::size_t>(count - written));
                if (step < 0 && errno == EINTR)
                    continue;
                if (step < 0) {
                    failed = failure(shown, "cannot be written: " + errnoText(errno));
                    break;
                }
                written += step;
            }
        }
        if (!failed && count < 0)
            failed = failure(shown,
                             std::string("damaged in the archive: ") + zip_file_strerror(content));
        zip_fclose(content);
        if (failed)
            return failed;
        fchmod(file.get(), entry.permissions);
        applyAttributes(file.get(), entry);
        if (entry.modifiedAt) {
            const timespec times[2] = {{0, UTIME_OMIT}, *entry.modifiedAt};
            futimens(file.get(), times);
        }
        return std::nullopt;
    }

    std::optional<Failure> makeLink(const ArchivedEntry &entry)
    {
        auto parent = openFolder(entry.components, entry.components.size() - 1, true);
        if (!parent)
            return parent.error;
        const fs::path shown = joined(entry.components, entry.components.size());
        zip_file_t *content = zip_fopen_index(m_archive, entry.index, 0);
        if (content == nullptr)
            return failure(shown, zip_strerror(m_archive));
        std::string target;
        std::vector<char> buffer(4096);
        zip_int64_t count = 0;
        while ((count = zip_fread(content, buffer.data(), buffer.size())) > 0 &&
               target.size() < PATH_MAX)
            target.append(buffer.data(), static_cast<std::size_t>(count));
        const std::string readError = count < 0 ? zip_file_strerror(content) : "";
        zip_fclose(content);
        if (count < 0)
            return failure(shown, "damaged in the archive: " + readError);
        if (target.empty() || target.size() >= PATH_MAX || target.find('\0') != std::string::npos)
            return failure(shown, "refused: not a valid link target");
        const std::string &name = entry.components.back();
        if (symlinkat(target.c_str(), parent->get(), name.c_str()) != 0)
            return failure(shown, "cannot be created: " + errnoText(errno));
        noteCreated(entry);
        if (entry.modifiedAt) {
            const timespec times[2] = {{0, UTIME_OMIT}, *entry.modifiedAt};
            utimensat(parent->get(), name.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        return std::nullopt;
    }

    // Extended attributes are restored where the file system takes them; a file system
    // without user attributes loses them rather than failing the restore.
    void applyAttributes(int fd, const ArchivedEntry &entry)
    {
        for (zip_uint16_t i = 0;; ++i) {
            zip_uint16_t length = 0;
            const zip_uint8_t *data = zip_file_extra_field_get_by_id(
                m_archive, entry.index, attributeField, i, &length, ZIP_FL_CENTRAL);
            if (data == nullptr)
                break;
            const std::string field(reinterpret_cast<const char *>(data), length);
            const std::size_t separator = field.find('\0');
            if (separator == std::string::npos || separator == 0)
                continue;
            const std::string name = std::string(userAttributePrefix) + field.substr(0, separator);
            const std::string value = field.substr(separator + 1);
            fsetxattr(fd, name.c_str(), value.data(), value.size(), 0);
        }
    }

    void noteCreated(const ArchivedEntry &entry)
    {
        if (entry.components.size() == 1)
            m_created.insert(entry.components.front());
    }

    // The target path of the first `depth` components, built as text once: appending to a
    // path one component at a time costs the square of the depth.
    fs::path joined(const std::vector<std::string> &components, std::size_t depth) const
    {
        std::string path = m_folder.native();
        for (std::size_t i = 0; i < depth; ++i) {
            if (path.empty() || path.back() != '/')
                path += '/';
            path += components[i];
        }
        return path;
    }

    zip_t *m_archive;
    fs::path m_zipPath;
    fs::path m_folder;
    const ZipOptions &m_options;
    UniqueFd m_base;
    std::set<std::string> m_created;
    // The folder opened last, and descriptors kept along its path every keptSpacing levels:
    // an archive listed folder by folder then opens each folder once, rather than walking down
    // from the target for every entry, and a folder above the last is reached from the nearest
    // kept one. Descriptors held stay far below the process's limit.
    static constexpr std::size_t keptSpacing = 32;
    static constexpr std::size_t maximumKept = 128;
    std::vector<std::string> m_lastPath;
    std::vector<std::pair<std::size_t, UniqueFd>> m_kept;
    UniqueFd m_lastEnd;
    // One buffer for every file: allocating it per file made the heap grow and shrink each time.
    std::vector<char> m_buffer = std::vector<char>(1 << 16);
};

} // namespace

int openZipContent(const std::filesystem::path &path)
{
    return open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

ProcessResult createZipArchive(const std::filesystem::path &source,
                               const std::filesystem::path &zipPath, const ZipOptions &options)
{
    return finished(writeArchive(source, zipPath, options));
}

std::optional<std::uint64_t> freeSpaceOf(int folder)
{
    struct statvfs status;
    if (fstatvfs(folder, &status) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
}

ProcessResult extractZipArchive(const std::filesystem::path &zipPath,
                                const std::filesystem::path &folder, const ZipOptions &options)
{
    int error = 0;
    zip_t *archive = zip_open(zipPath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (archive == nullptr) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, error);
        Failure failed = failure(zipPath, zip_error_strerror(&zipError));
        zip_error_fini(&zipError);
        return finished(failed);
    }
    std::unique_ptr<zip_t, void (*)(zip_t *)> guard(archive, zip_discard);
    std::vector<ArchivedEntry> entries;
    if (auto failed = describeEntries(archive, zipPath, entries))
        return finished(failed);
    Extractor extractor(archive, zipPath, folder, options);
    auto failed = extractor.run(entries);
    if (failed)
        extractor.undo();
    return finished(failed);
}

ProcessResult runZipTool(const std::vector<std::string> &arguments, const ZipOptions &options)
{
    const auto is = [&](std::initializer_list<std::string_view> prefix) {
        return arguments.size() == prefix.size() + 2 &&
               std::equal(prefix.begin(), prefix.end(), arguments.begin());
    };
    if (is({"-c", "-k", "--sequesterRsrc", "--keepParent"}))
        return createZipArchive(arguments[4], arguments[5], options);
    if (is({"-x", "-k"}))
        return extractZipArchive(arguments[2], arguments[3], options);
    ProcessResult usage;
    usage.started = true;
    usage.status = 2;
    usage.output = "usage: -c -k --sequesterRsrc --keepParent <source> <zip file>\n"
                   "       -x -k <zip file> <folder>\n";
    return usage;
}

} // namespace SorrelPlatform
