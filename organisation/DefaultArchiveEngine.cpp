#include "organisation/DefaultArchiveEngine.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "organisation/ArchiveEngineError.h"
#include "organisation/ChildWalk.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/FileMove.h"
#include "platform/KeyedText.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"
#include "platform/UniqueFd.h"
#include "platform/Zip.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace SorrelOrganisation {

namespace {

namespace fs = std::filesystem;
using SorrelCore::ArchiveEntry;

std::system_error lastSystemError(const std::string &what)
{
    return std::system_error(errno, std::generic_category(), what);
}

bool isValidUtf8(const std::string &text)
{
    return SorrelCore::sanitizedUtf8(text) == text;
}

std::string toolOutput(const SorrelPlatform::ProcessResult &result)
{
    return isValidUtf8(result.output) ? result.output : std::string();
}

// The name an item is archived under: its last path component.
std::string itemName(const fs::path &item)
{
    return (item.has_filename() ? item : item.parent_path()).filename().string();
}

// Index times are seconds since 2001-01-01 00:00:00 UTC as a double: exact to well under a
// microsecond for present-day times, so archive times are kept to the microsecond and read back
// rounded to it.
constexpr std::int64_t referenceDateMicroseconds = 978'307'200'000'000;

double indexSeconds(SorrelCore::Timestamp time)
{
    const auto micro = std::chrono::floor<std::chrono::microseconds>(time.time_since_epoch());
    return static_cast<double>(micro.count() - referenceDateMicroseconds) / 1e6;
}

// nullopt for a time too far from the present for the clock to hold.
std::optional<SorrelCore::Timestamp> indexTime(double seconds)
{
    const double micro = std::round(seconds * 1e6) + static_cast<double>(referenceDateMicroseconds);
    if (!std::isfinite(micro) || std::abs(micro) > 9.0e15)
        return std::nullopt;
    return SorrelCore::Timestamp(std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::microseconds(static_cast<std::int64_t>(micro))));
}

// `now` less the day count, which is not bounded: a count beyond what the clock can hold puts
// the cut-off at the clock's earliest time (nothing is older) or its latest (everything is).
SorrelCore::Timestamp cutOffBefore(SorrelCore::Timestamp now, int days)
{
    using std::chrono::seconds;
    const auto whole = std::chrono::floor<seconds>(now);
    const std::int64_t target = whole.time_since_epoch().count() - std::int64_t{days} * 86400;
    const std::int64_t limit =
        std::chrono::duration_cast<seconds>(SorrelCore::Timestamp::duration::max()).count() - 1;
    if (target < -limit)
        return SorrelCore::Timestamp::min();
    if (target > limit)
        return SorrelCore::Timestamp::max();
    return SorrelCore::Timestamp(seconds(target)) + (now - whole);
}

std::string encodeIndex(const ArchiveEntry &entry)
{
    const nlohmann::json index{{"id", entry.id.toText()},
                               {"originalPath", entry.originalPath.string()},
                               {"archivePath", entry.archivePath.string()},
                               {"sizeBytes", entry.sizeBytes},
                               {"archivedAt", indexSeconds(entry.archivedAt)}};
    return index.dump();
}

std::optional<std::int64_t> wholeNumber(const nlohmann::json &value)
{
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() &&
            value.get<std::uint64_t>() >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::trunc(number) == number && std::abs(number) < 9.2e18)
            return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::optional<ArchiveEntry> decodeIndex(const std::string &bytes)
{
    const auto json = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    if (!json.is_object())
        return std::nullopt;
    const auto text = [&](const char *key) -> const std::string * {
        const auto it = json.find(key);
        return it != json.end() && it->is_string() ? it->get_ptr<const std::string *>() : nullptr;
    };
    const std::string *id = text("id");
    const std::string *originalPath = text("originalPath");
    const std::string *archivePath = text("archivePath");
    const auto size = json.find("sizeBytes");
    const auto archivedAt = json.find("archivedAt");
    if (id == nullptr || originalPath == nullptr || archivePath == nullptr || size == json.end() ||
        archivedAt == json.end() || !archivedAt->is_number())
        return std::nullopt;
    // No path holds a NUL: one would be cut short where the system reads it.
    if (originalPath->find('\0') != std::string::npos ||
        archivePath->find('\0') != std::string::npos)
        return std::nullopt;
    const auto uuid = SorrelCore::Uuid::fromText(*id);
    const auto sizeBytes = wholeNumber(*size);
    const auto time = indexTime(archivedAt->get<double>());
    if (!uuid || !sizeBytes || !time)
        return std::nullopt;
    return ArchiveEntry{.id = *uuid,
                        .originalPath = *originalPath,
                        .archivePath = *archivePath,
                        .sizeBytes = *sizeBytes,
                        .archivedAt = *time};
}

// Writes the bytes to `path`, replacing any file of that name: first to a temporary file beside
// it ("<name>.XXXXXX"), flushed to the disk, then renamed into place.
void writeIndexFile(const fs::path &path, const std::string &bytes)
{
    std::string temporary = path.string() + ".XXXXXX";
    SorrelPlatform::UniqueFd file(mkostemp(temporary.data(), O_CLOEXEC));
    if (!file)
        throw lastSystemError("cannot write " + path.string());
    const auto fail = [&] {
        const std::system_error error = lastSystemError("cannot write " + path.string());
        unlink(temporary.c_str());
        return error;
    };
    if (fchmod(file.get(), 0644) != 0)
        throw fail();
    for (std::size_t written = 0; written < bytes.size();) {
        const ssize_t step = write(file.get(), bytes.data() + written, bytes.size() - written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step < 0)
            throw fail();
        written += static_cast<std::size_t>(step);
    }
    // A failing flush or close can mean the bytes never reached the disk.
    if (fsync(file.get()) != 0 || close(file.release()) != 0)
        throw fail();
    if (rename(temporary.c_str(), path.c_str()) != 0)
        throw fail();
}

// Whether `name` ends in `extension` followed by "." and six letters or digits: a temporary
// file of the zip layer (which writes "<zip>.XXXXXX" and renames it into place) or of an index.
bool isTemporaryOf(const std::string &name, const std::string &extension)
{
    constexpr std::size_t suffix = 7; // ".XXXXXX"
    if (name.size() <= extension.size() + suffix)
        return false;
    const std::size_t dot = name.size() - suffix;
    if (name[dot] != '.' || name.compare(dot - extension.size(), extension.size(), extension) != 0)
        return false;
    for (std::size_t i = dot + 1; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (!std::isalnum(c))
            return false;
    }
    return true;
}

constexpr std::string_view stagingPrefix = ".sorrel-restore-";
constexpr std::string_view restoreNotePrefix = "restore-";
constexpr std::string_view restoreNoteSuffix = ".pending";
constexpr std::string_view restoreNoteHeader = "sorrel-archive-restore 1";
constexpr std::string_view stagingKey = "staging";
constexpr std::size_t tagLength = 6;
constexpr std::size_t restoreNoteLimit = 8192;

bool isTag(std::string_view text)
{
    return text.size() == tagLength && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isalnum(static_cast<unsigned char>(c)) != 0;
           });
}

// The tag of a restore note's name ("restore-XXXXXX.pending"), or empty when it is none.
std::string restoreNoteTag(std::string_view name)
{
    if (!name.starts_with(restoreNotePrefix) || !name.ends_with(restoreNoteSuffix))
        return {};
    const std::string_view tag =
        name.substr(restoreNotePrefix.size(),
                    name.size() - restoreNotePrefix.size() - restoreNoteSuffix.size());
    return isTag(tag) ? std::string(tag) : std::string();
}

// The note of a restore under way: where its staging folder is, and, once it is made, the
// folder's identity. Its text: the line "sorrel-archive-restore 1", "identity <device> <inode>"
// once known, and last "staging " followed by the folder's path to the end.
struct RestoreNote
{
    struct Identity
    {
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::optional<Identity> identity;
    fs::path staging;

    std::string text() const
    {
        std::string text = std::string(restoreNoteHeader) + "\n";
        if (identity)
            text += "identity " + std::to_string(identity->device) + " " +
                    std::to_string(identity->inode) + "\n";
        return text + std::string(stagingKey) + " " + staging.native();
    }

    static std::optional<RestoreNote> parse(std::string_view text)
    {
        const auto keyed = SorrelPlatform::readKeyedText(text, restoreNoteHeader, stagingKey);
        if (!keyed || keyed->lines.size() > 1)
            return std::nullopt;
        RestoreNote note;
        if (!keyed->lines.empty()) {
            Identity identity;
            if (keyed->lines[0].key != "identity" ||
                !SorrelPlatform::readNumberPair(keyed->lines[0].value, identity.device,
                                                identity.inode))
                return std::nullopt;
            note.identity = identity;
        }
        note.staging = std::string(keyed->last);
        return note;
    }
};

void announce(const SorrelPlatform::ChangeHook &beforeChange)
{
    if (beforeChange)
        beforeChange();
}

// A fresh, empty, hidden folder inside `parent` (".sorrel-restore-XXXXXX"), removed with its
// contents when the object ends. A note in the archive folder records it before it is made and
// its identity once it is, so that the next start can remove it should the process end first;
// the note goes with the folder.
class StagingFolder final
{
public:
    StagingFolder(const fs::path &parent, const fs::path &archiveDirectory,
                  SorrelPlatform::ChangeHook beforeChange)
        : m_beforeChange(std::move(beforeChange))
    {
        m_archive.reset(open(archiveDirectory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!m_archive)
            throw lastSystemError("cannot open the archive folder " + archiveDirectory.string());
        m_parent.reset(open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!m_parent)
            throw lastSystemError("cannot create a staging folder in " + parent.string());
        // Where the folder really is, so that the note does not depend on links on the way.
        const fs::path real = SorrelPlatform::descriptorPath(m_parent.get());
        const fs::path where = real.empty() ? parent : real;
        for (int attempt = 0; attempt < 100; ++attempt) {
            const std::string tag = SorrelCore::Uuid::generate().toText().substr(0, tagLength);
            m_name = std::string(stagingPrefix) + tag;
            m_note = std::string(restoreNotePrefix) + tag + std::string(restoreNoteSuffix);
            struct stat status;
            if (fstatat(m_parent.get(), m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
                fstatat(m_archive.get(), m_note.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
                continue;
            RestoreNote note{.identity = std::nullopt, .staging = where / m_name};
            if (const std::error_code error =
                    SorrelPlatform::writeFileDurably(m_archive.get(), m_note, note.text(),
                                                     SorrelPlatform::flushToDisk, m_beforeChange))
                throw std::system_error(error, "cannot record the staging folder");
            announce(m_beforeChange);
            if (mkdirat(m_parent.get(), m_name.c_str(), 0700) != 0) {
                const int error = errno;
                unlinkat(m_archive.get(), m_note.c_str(), 0);
                if (error == EEXIST)
                    continue;
                throw std::system_error(error, std::generic_category(),
                                        "cannot create a staging folder in " + parent.string());
            }
            m_path = parent / m_name;
            // Only a folder of this identity may be emptied by the next start.
            std::error_code error;
            if (fstatat(m_parent.get(), m_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
                error = {errno, std::generic_category()};
            } else {
                note.identity = RestoreNote::Identity{status.st_dev, status.st_ino};
                error =
                    SorrelPlatform::writeFileDurably(m_archive.get(), m_note, note.text(),
                                                     SorrelPlatform::flushToDisk, m_beforeChange);
            }
            if (error) {
                remove();
                throw std::system_error(error, "cannot record the staging folder");
            }
            return;
        }
        throw std::system_error(std::make_error_code(std::errc::file_exists),
                                "cannot create a staging folder in " + parent.string());
    }
    ~StagingFolder() { remove(); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    const fs::path &path() const { return m_path; }

private:
    void remove() const
    {
        const SorrelPlatform::EntryAt entry{
            .folder = m_parent.get(), .name = m_name, .path = m_path};
        const std::error_code error = SorrelPlatform::removeTree(entry, m_beforeChange);
        // A folder that could not go keeps its note: the next start tries again.
        if (error && error != std::errc::no_such_file_or_directory)
            return;
        announce(m_beforeChange);
        unlinkat(m_archive.get(), m_note.c_str(), 0);
    }

    SorrelPlatform::ChangeHook m_beforeChange;
    SorrelPlatform::UniqueFd m_archive;
    SorrelPlatform::UniqueFd m_parent;
    std::string m_name;
    std::string m_note;
    fs::path m_path;
};

// Settles the restore note `noteName` (its tag `tag`) of the open archive folder `archive`: the
// staging folder it records is removed when it is that very folder (added to `removed`). True
// when the note may go.
bool settleRestoreNote(int archive, const std::string &noteName, const std::string &tag,
                       const SorrelPlatform::ChangeHook &beforeChange,
                       std::vector<fs::path> &removed)
{
    std::string bytes;
    {
        const SorrelPlatform::UniqueFd file(
            openat(archive, noteName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat status;
        if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size < 0 || static_cast<std::size_t>(status.st_size) > restoreNoteLimit)
            return true;
        bytes.resize(static_cast<std::size_t>(status.st_size));
        if (pread(file.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            return false;
    }
    const std::optional<RestoreNote> note = RestoreNote::parse(bytes);
    // Only a folder named as the note, at a plainly written place, is ever touched.
    if (!note || !note->staging.is_absolute() ||
        note->staging.lexically_normal() != note->staging ||
        note->staging.filename() != std::string(stagingPrefix) + tag)
        return true;
    SorrelPlatform::OpenedEntry opened;
    if (const std::error_code error = SorrelPlatform::openEntry(note->staging, opened))
        return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory;
    struct stat status;
    if (fstatat(opened.entry.folder, opened.entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(status.st_mode))
        return true;
    if (!note->identity) {
        // Ended before the note held the folder's identity: the folder was made empty and only
        // then filled, so only an empty one is known to be the staging folder.
        announce(beforeChange);
        if (unlinkat(opened.entry.folder, opened.entry.name.c_str(), AT_REMOVEDIR) == 0)
            removed.push_back(note->staging);
        return true;
    }
    if (status.st_dev != note->identity->device || status.st_ino != note->identity->inode)
        return true;
    if (SorrelPlatform::removeTree(opened.entry, beforeChange))
        return false;
    removed.push_back(note->staging);
    return true;
}

// Renames the unpacked item into place, never replacing anything. Moving a folder to another
// parent rewrites its "..", which needs write permission on the folder itself: a read-only
// folder is lent its owner's write permission for the move and gets its own mode back after.
std::error_code moveOutOfStaging(const fs::path &unpacked, const fs::path &original)
{
    struct stat status;
    const bool lendWrite = lstat(unpacked.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
                           (status.st_mode & S_IWUSR) == 0;
    const mode_t mode = status.st_mode & 07777;
    if (lendWrite)
        fchmodat(AT_FDCWD, unpacked.c_str(), mode | S_IWUSR, AT_SYMLINK_NOFOLLOW);
    const std::error_code error = SorrelPlatform::renamePathWithoutReplacing(unpacked, original);
    if (lendWrite)
        fchmodat(AT_FDCWD, (error ? unpacked : original).c_str(), mode, AT_SYMLINK_NOFOLLOW);
    return error;
}

} // namespace

fs::path DefaultArchiveEngine::defaultArchiveDirectory()
{
    return SorrelPlatform::sorrelSupportDirectory() / "Archive";
}

DefaultArchiveEngine::DefaultArchiveEngine(std::optional<fs::path> archiveDirectory,
                                           ToolRunner runTool, FolderMeasure measureFolder,
                                           double folderTimeLimitSeconds,
                                           SorrelPlatform::ChangeHook beforeChange)
    : m_archiveDirectory(archiveDirectory ? *archiveDirectory : defaultArchiveDirectory()),
      m_runTool(std::move(runTool)), m_measureFolder(std::move(measureFolder)),
      m_folderTimeLimitSeconds(folderTimeLimitSeconds), m_beforeChange(std::move(beforeChange))
{}

std::vector<SorrelCore::ArchiveCandidate>
DefaultArchiveEngine::candidates(const std::vector<fs::path> &roots, int olderThanDays,
                                 const SorrelCore::OperationProgressCallback &progress,
                                 std::stop_token stop) const
{
    const auto cutOff = cutOffBefore(SorrelCore::now(), olderThanDays);
    std::vector<SorrelPlatform::DirectoryEntry> children;
    for (const auto &root : roots) {
        if (stop.stop_requested())
            throw SorrelCore::ScanCancelledError();
        auto listed = listVisibleChildren(root);
        children.insert(children.end(), std::make_move_iterator(listed.begin()),
                        std::make_move_iterator(listed.end()));
    }

    std::vector<SorrelCore::ArchiveCandidate> found;
    examineChildren(children, progress, stop, [&](const SorrelPlatform::DirectoryEntry &child) {
        const auto &modified = child.facts.modifiedAt;
        if (modified && *modified < cutOff) {
            found.push_back({.id = SorrelCore::Uuid::generate(),
                             .path = child.path,
                             .displayName = child.name,
                             .sizeBytes = archiveItemSize(child.path),
                             .lastModifiedAt = *modified});
        }
    });
    return found;
}

SorrelCore::ArchiveEntry
DefaultArchiveEngine::archive(const SorrelCore::ArchiveCandidate &candidate) const
{
    // The archive holds copies of the user's files: only its owner may enter it.
    if (auto failure = SorrelPlatform::createPrivateFolder(m_archiveDirectory))
        throw std::runtime_error("cannot make the archive folder: " + *failure);

    const std::string name = itemName(candidate.path);
    const std::string tag = SorrelCore::Uuid::generate().toText().substr(0, 8);
    const fs::path zipPath = m_archiveDirectory / (name + "-" + tag + ".zip");
    const fs::path indexPath = m_archiveDirectory / (name + "-" + tag + ".json");
    // The index holds both paths as text; find out before zipping whether it can.
    if (!isValidUtf8(candidate.path.string()) || !isValidUtf8(zipPath.string()))
        throw std::system_error(std::make_error_code(std::errc::illegal_byte_sequence),
                                "the path cannot be written to the archive index");

    const auto result = m_runTool(toolPath, {"-c", "-k", "--sequesterRsrc", "--keepParent",
                                             candidate.path.string(), zipPath.string()});
    if (!result.started)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                std::string("cannot start ") + toolPath);
    if (result.status != 0) {
        // Whatever the tool left is incomplete, and must never pass for the item's archive.
        SorrelPlatform::removeTree(zipPath);
        throw ArchiveEngineError::zipFailed(toolOutput(result));
    }
    if (!SorrelPlatform::fileFacts(zipPath))
        throw ArchiveEngineError::zipFailed(toolOutput(result));

    const ArchiveEntry entry{.id = SorrelCore::Uuid::generate(),
                             .originalPath = candidate.path,
                             .archivePath = zipPath,
                             .sizeBytes = candidate.sizeBytes,
                             .archivedAt =
                                 std::chrono::floor<std::chrono::microseconds>(SorrelCore::now())};
    writeIndexFile(indexPath, encodeIndex(entry));
    return entry;
}

std::vector<SorrelCore::ArchiveEntry> DefaultArchiveEngine::entries() const
{
    std::vector<ArchiveEntry> found;
    for (const auto &child : SorrelPlatform::listDirectory(m_archiveDirectory)) {
        if (child.path.extension() != ".json")
            continue;
        const auto bytes = SorrelPlatform::readSmallFile(child.path);
        if (!bytes)
            continue;
        if (auto entry = decodeIndex(*bytes))
            found.push_back(std::move(*entry));
    }
    return found;
}

void DefaultArchiveEngine::restore(const SorrelCore::ArchiveEntry &entry) const
{
    if (!SorrelPlatform::fileFactsFollowingLinks(entry.archivePath))
        throw ArchiveEngineError::archiveMissing();
    // Anything at all, a dangling link included, occupies the place.
    if (SorrelPlatform::fileFacts(entry.originalPath))
        throw ArchiveEngineError::destinationOccupied();
    const fs::path original =
        entry.originalPath.has_filename() ? entry.originalPath : entry.originalPath.parent_path();
    const std::string name = original.filename().string();
    if (name.empty() || name == "." || name == "..")
        throw ArchiveEngineError::unzipFailed("the original path has no name to restore to");

    const fs::path parent = original.parent_path();
    fs::create_directories(parent);
    // The note of the staging folder lives in the archive folder.
    if (auto failure = SorrelPlatform::createPrivateFolder(m_archiveDirectory))
        throw std::runtime_error("cannot make the archive folder: " + *failure);

    // Unpacking into a fresh folder first means a failure never leaves a half-restored item
    // at the original path, and nothing else in the archive can land beside it.
    const StagingFolder staging(parent, m_archiveDirectory, m_beforeChange);
    const auto result =
        m_runTool(toolPath, {"-x", "-k", entry.archivePath.string(), staging.path().string()});
    if (!result.started)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                std::string("cannot start ") + toolPath);
    const fs::path unpacked = staging.path() / name;
    if (result.status != 0 || !SorrelPlatform::fileFacts(unpacked))
        throw ArchiveEngineError::unzipFailed(toolOutput(result));
    announce(m_beforeChange);
    const std::error_code error = moveOutOfStaging(unpacked, original);
    if (error == std::errc::file_exists)
        throw ArchiveEngineError::destinationOccupied();
    if (error)
        throw std::system_error(error, "cannot move the restored item into place");
}

std::vector<fs::path> DefaultArchiveEngine::removeUnfinishedArchives() const
{
    std::vector<fs::path> removed;
    const auto listed = SorrelPlatform::listDirectory(m_archiveDirectory);
    const SorrelPlatform::UniqueFd archive(
        open(m_archiveDirectory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (const auto &child : listed) {
        if (!child.facts.isRegular())
            continue;
        // A restore's note, and one that was being written.
        const std::string noteName =
            child.name.ends_with(SorrelPlatform::durableWriteSuffix)
                ? child.name.substr(0,
                                    child.name.size() - SorrelPlatform::durableWriteSuffix.size())
                : child.name;
        if (const std::string tag = restoreNoteTag(noteName); !tag.empty() && archive) {
            if (noteName != child.name) {
                // Never renamed into place: the note beside it, if any, is whole.
                if (unlinkat(archive.get(), child.name.c_str(), 0) == 0)
                    removed.push_back(child.path);
            } else if (settleRestoreNote(archive.get(), noteName, tag, m_beforeChange, removed)) {
                unlinkat(archive.get(), child.name.c_str(), 0);
            }
            continue;
        }
        bool unfinished = isTemporaryOf(child.name, ".zip") || isTemporaryOf(child.name, ".json");
        if (!unfinished && child.path.extension() == ".zip") {
            fs::path index = child.path;
            index.replace_extension(".json");
            unfinished = !SorrelPlatform::fileFacts(index);
        }
        if (unfinished && unlink(child.path.c_str()) == 0)
            removed.push_back(child.path);
    }
    return removed;
}

std::int64_t DefaultArchiveEngine::archiveItemSize(const fs::path &item) const
{
    const auto target = SorrelPlatform::fileFactsFollowingLinks(item);
    if (!target)
        return 0;
    if (target->isDirectory())
        return measureFolderWithin(m_measureFolder, item, m_folderTimeLimitSeconds);
    const auto facts = SorrelPlatform::fileFacts(item);
    return facts ? facts->allocatedSize : 0;
}

std::int64_t DefaultArchiveEngine::archiveDirectorySize(const fs::path &folder,
                                                        std::stop_token stop)
{
    return SorrelPlatform::folderSizeOnDisk(folder, std::move(stop));
}

SorrelPlatform::ProcessResult
DefaultArchiveEngine::defaultToolRunner(const fs::path &, const std::vector<std::string> &arguments)
{
    return SorrelPlatform::runZipTool(arguments);
}

} // namespace SorrelOrganisation
