#include "organisation/DefaultArchiveEngine.h"

#include "core/Errors.h"
#include "core/Json.h"
#include "organisation/ArchiveEngineError.h"
#include "organisation/ChildWalk.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/FileMove.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"
#include "platform/UniqueFd.h"
#include "platform/Zip.h"

#include <nlohmann/json.hpp>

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

// A fresh, empty, hidden folder inside `parent`, removed with its contents when the object
// ends.
class StagingFolder final
{
public:
    explicit StagingFolder(const fs::path &parent)
    {
        std::string pattern = (parent / ".sorrel-restore-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw lastSystemError("cannot create a staging folder in " + parent.string());
        m_path = pattern;
    }
    ~StagingFolder() { SorrelPlatform::removeTree(m_path); }
    StagingFolder(const StagingFolder &) = delete;
    StagingFolder &operator=(const StagingFolder &) = delete;

    const fs::path &path() const { return m_path; }

private:
    fs::path m_path;
};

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
                                           double folderTimeLimitSeconds)
    : m_archiveDirectory(archiveDirectory ? *archiveDirectory : defaultArchiveDirectory()),
      m_runTool(std::move(runTool)), m_measureFolder(std::move(measureFolder)),
      m_folderTimeLimitSeconds(folderTimeLimitSeconds)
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

    // Unpacking into a fresh folder first means a failure never leaves a half-restored item
    // at the original path, and nothing else in the archive can land beside it.
    const StagingFolder staging(parent);
    const auto result =
        m_runTool(toolPath, {"-x", "-k", entry.archivePath.string(), staging.path().string()});
    if (!result.started)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory),
                                std::string("cannot start ") + toolPath);
    const fs::path unpacked = staging.path() / name;
    if (result.status != 0 || !SorrelPlatform::fileFacts(unpacked))
        throw ArchiveEngineError::unzipFailed(toolOutput(result));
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
    for (const auto &child : listed) {
        if (!child.facts.isRegular())
            continue;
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
