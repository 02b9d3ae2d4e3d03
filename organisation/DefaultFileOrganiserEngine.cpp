/*
 * Sorts loose files into sub-folders in two stages, first proposing moves and then making them.
 * `plan` puts each visible child that is not a folder through `organiserDestination`, which picks
 * a sub-folder by extension, modification year or screen-capture marker. `apply` and `undo` both
 * hand their moves to `performOrganisationMoves`, which opens the folders, checks the target name
 * and calls the move step given at construction. Only moves that succeeded reach the `moved` list,
 * and that list is what `undo` turns round, so the result of `apply` has to be kept for a later
 * `undo`.
 */
#include "organisation/DefaultFileOrganiserEngine.h"

#include "core/Errors.h"
#include "organisation/ChildWalk.h"
#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/FileMove.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>

namespace SorrelOrganisation {

namespace {

namespace fs = std::filesystem;
using SorrelCore::OrganisationMove;
using SorrelCore::OrganisationRuleKind;

const std::string occupiedReason = "Something already exists at the destination.";
// Only the presence of this attribute counts; its value is not looked at.
const std::string screenCaptureAttribute = "com.apple.metadata:kMDItemIsScreenCapture";
const std::string arrow = " \u2192 ";

// Entries in these five sets must be lower case and without the dot, because lookups use
// lower-cased text. No extension stands in two sets, so the order of the tests in `fileKind` does
// not affect the outcome.
const std::set<std::string, std::less<>> imageExtensions{
    "jpg", "jpeg", "png", "gif", "heic", "heif", "tiff", "tif", "bmp", "svg", "webp"};
const std::set<std::string, std::less<>> documentExtensions{
    "pdf",     "doc", "docx", "txt", "rtf",  "pages", "key",
    "numbers", "xls", "xlsx", "ppt", "pptx", "csv",   "md"};
const std::set<std::string, std::less<>> videoExtensions{"mp4", "mov", "avi", "mkv", "m4v", "wmv"};
const std::set<std::string, std::less<>> audioExtensions{"mp3", "wav",  "aac",
                                                         "m4a", "flac", "aiff"};
// Only the last extension is compared, so "backup.tar.gz" is matched by "gz".
const std::set<std::string, std::less<>> archiveExtensions{"zip", "tar", "gz", "dmg",
                                                           "pkg", "rar", "7z"};

// The text after the last dot of the file name, without the dot; empty when there is none.
std::string pathExtension(const fs::path &file)
{
    // The library treats a name such as ".profile" as having no extension, and "report." yields
    // just ".", so both end up empty here. The test for empty is needed because `substr(1)` throws
    // on an empty string.
    const std::string extension = file.extension().string();
    return extension.empty() ? extension : extension.substr(1);
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unaltered.
std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return text;
}

// The screenshot rule spells "Documents" and "Archives" itself, so renaming either here alone
// would split files between two folders depending on the rule.
std::string folderName(SorrelOrganisation::OrganiserFileKind kind)
{
    switch (kind) {
    case OrganiserFileKind::image:
        return "Images";
    case OrganiserFileKind::document:
        return "Documents";
    case OrganiserFileKind::video:
        return "Videos";
    case OrganiserFileKind::audio:
        return "Audio";
    case OrganiserFileKind::archive:
        return "Archives";
    case OrganiserFileKind::other:
        return "Other";
    }
    return "Other";
}

// The calendar year of a time in the system's current time zone.
int localYear(std::time_t time)
{
    // POSIX does not require `localtime_r` to read the time zone setting, so it is loaded first.
    tzset();
    std::tm parts{};
    if (localtime_r(&time, &parts) == nullptr)
        return 1970;
    // `tm_year` counts from 1900: 124 becomes 2024.
    return parts.tm_year + 1900;
}

// The deepest folder that holds both paths, as written.
fs::path sharedFolder(const fs::path &first, const fs::path &second)
{
    // Compares whole path components, so "/a/bc/x" and "/a/b/y" share "/a". For
    // "/home/u/Inbox/a.pdf" and "/home/u/Inbox/Documents/a.pdf" the result is "/home/u/Inbox",
    // whichever comes first. Relative paths with nothing in common give an empty path, which
    // `open` refuses, so that move is listed as failed.
    fs::path shared;
    const fs::path a = first.parent_path();
    const fs::path b = second.parent_path();
    for (auto i = a.begin(), j = b.begin(); i != a.end() && j != b.end() && *i == *j; ++i, ++j)
        shared /= *i;
    return shared;
}

} // namespace

// Neither function may be empty: calling an empty `std::function` throws.
DefaultFileOrganiserEngine::DefaultFileOrganiserEngine(MoveStep move, ScreenshotTest isScreenshot)
    : m_move(std::move(move)), m_isScreenshot(std::move(isScreenshot))
{}

SorrelCore::OrganisationPlan
DefaultFileOrganiserEngine::plan(const fs::path &folder, OrganisationRuleKind rule,
                                 const SorrelCore::OperationProgressCallback &progress,
                                 std::stop_token stop) const
{
    SorrelCore::OrganisationPlan result{.location = folder, .ruleKind = rule, .moves = {}};
    const auto children = listVisibleChildren(folder);
    examineChildren(children, progress, stop, [&](const SorrelPlatform::DirectoryEntry &child) {
        // Folders (packages included) stay; a link to a folder is a file here.
        if (child.facts.isDirectory())
            return;
        const auto destination = organiserDestination(child.path, rule);
        if (!destination)
            return;
        // With the file-type rule, "Trip.JPG" in "/home/u/Inbox" gets the target
        // "/home/u/Inbox/Images/Trip.JPG". The file name is kept, and since files land inside
        // folders, which are skipped above, planning again after `apply` does not propose them a
        // second time.
        const fs::path target = folder / destination->folderName / child.name;
        if (target != child.path) {
            result.moves.push_back({.id = SorrelCore::Uuid::generate(),
                                    .sourcePath = child.path,
                                    .destinationPath = target,
                                    .reason = destination->reason});
        }
    });
    return result;
}

SorrelCore::OrganisationResult
DefaultFileOrganiserEngine::apply(const SorrelCore::OrganisationPlan &plan,
                                  std::stop_token stop) const
{
    return performOrganisationMoves(plan.moves, std::move(stop));
}

SorrelCore::OrganisationResult
DefaultFileOrganiserEngine::undo(const SorrelCore::OrganisationResult &result,
                                 std::stop_token stop) const
{
    // Swapping the two paths is all it takes, as the move loop treats both directions alike. If
    // something new now has the original name, that item is reported as failed and stays in its
    // sub-folder.
    std::vector<OrganisationMove> moves;
    moves.reserve(result.moved.size());
    for (const auto &move : result.moved) {
        moves.push_back({.id = SorrelCore::Uuid::generate(),
                         .sourcePath = move.destinationPath,
                         .destinationPath = move.sourcePath,
                         .reason = "Undo: " + move.reason});
    }
    return performOrganisationMoves(moves, std::move(stop));
}

SorrelCore::OrganisationResult
DefaultFileOrganiserEngine::performOrganisationMoves(const std::vector<OrganisationMove> &moves,
                                                     std::stop_token stop) const
{
    SorrelCore::OrganisationResult result;
    for (const auto &move : moves) {
        // Tested between moves only, so a stop request does not interrupt a move under way. The
        // throw leaves without returning `result`.
        if (stop.stop_requested())
            throw SorrelCore::ScanCancelledError();
        std::error_code error;
        SorrelPlatform::UniqueFd sourceFolder;
        SorrelPlatform::UniqueFd destinationFolder;
        // The organised folder is the one both paths share.
        const fs::path base = sharedFolder(move.sourcePath, move.destinationPath);
        // `O_PATH` gives a handle that serves only to locate entries below it, and `O_DIRECTORY`
        // makes the open fail on anything but a folder.
        const SorrelPlatform::UniqueFd baseFolder(
            open(base.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        // `errno` is taken at once, before another call can overwrite it. From here the first
        // error is kept and the remaining opening steps are skipped.
        if (!baseFolder)
            error = std::error_code(errno, std::generic_category());
        // When "Inbox/a.pdf" goes to "Inbox/Documents/a.pdf", the relative path is "Documents"
        // here and "." for the source; `undo` has them the other way round. Only the destination
        // side may create folders, since a missing source folder means there is nothing to move.
        if (!error)
            error = SorrelPlatform::openFolderBelow(
                baseFolder.get(), move.destinationPath.parent_path().lexically_relative(base), true,
                destinationFolder);
        if (!error)
            error = SorrelPlatform::openFolderBelow(
                baseFolder.get(), move.sourcePath.parent_path().lexically_relative(base), false,
                sourceFolder);
        if (error) {
            result.failed.push_back({.move = move, .reason = SorrelPlatform::describeError(error)});
            continue;
        }
        // The descriptors are only lent to these two records; `sourceFolder` and
        // `destinationFolder` own them and must outlive the move step.
        const SorrelPlatform::EntryAt source{.folder = sourceFolder.get(),
                                             .name = move.sourcePath.filename().native(),
                                             .path = move.sourcePath};
        const SorrelPlatform::EntryAt destination{.folder = destinationFolder.get(),
                                                  .name = move.destinationPath.filename().native(),
                                                  .path = move.destinationPath};
        // A dangling link is something too.
        struct stat status;
        // Any failure of this call, not just a missing entry, lets the move go ahead, and the move
        // step then reports the real error.
        if (fstatat(destination.folder, destination.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) ==
            0) {
            result.failed.push_back({.move = move, .reason = occupiedReason});
            continue;
        }
        error = m_move(source, destination);
        if (error == std::errc::file_exists) {
            // Taken between the check and the move: the exclusive rename kept it.
            result.failed.push_back({.move = move, .reason = occupiedReason});
        } else if (error) {
            result.failed.push_back({.move = move, .reason = SorrelPlatform::describeError(error)});
        } else {
            result.moved.push_back(move);
        }
    }
    return result;
}

std::optional<OrganiserDestination>
DefaultFileOrganiserEngine::organiserDestination(const fs::path &file,
                                                 OrganisationRuleKind rule) const
{
    switch (rule) {
    case OrganisationRuleKind::byFileType: {
        const std::string extension = pathExtension(file);
        const std::string folder = folderName(fileKind(extension));
        // Shows the extension as the user wrote it: "Trip.JPG" gives ".JPG → Images", as
        // lower-casing happens only inside `fileKind`.
        const std::string shown = extension.empty() ? "No extension" : "." + extension;
        return OrganiserDestination{folder, shown + arrow + folder};
    }
    case OrganisationRuleKind::byDate: {
        const auto facts = SorrelPlatform::fileFacts(file);
        const auto modified =
            facts && facts->modifiedAt ? *facts->modifiedAt : std::chrono::system_clock::now();
        // The local zone decides near New Year: a file modified at 23:30 UTC on 31 December 2023
        // goes to "2024" where clocks are an hour ahead.
        const std::string year =
            std::to_string(localYear(std::chrono::system_clock::to_time_t(modified)));
        return OrganiserDestination{year, "Modified in " + year};
    }
    case OrganisationRuleKind::byScreenshotDocumentArchive:
        switch (screenshotDocumentArchiveKind(file)) {
        case ScreenshotDocumentArchiveKind::screenshot:
            return OrganiserDestination{"Screenshots", "Screenshot" + arrow + "Screenshots"};
        case ScreenshotDocumentArchiveKind::document:
            return OrganiserDestination{"Documents", "Document" + arrow + "Documents"};
        case ScreenshotDocumentArchiveKind::archive:
            return OrganiserDestination{"Archives", "Archive" + arrow + "Archives"};
        case ScreenshotDocumentArchiveKind::none:
            // The only rule that can leave a file in place; the other two find a folder for every
            // file.
            return std::nullopt;
        }
    }
    return std::nullopt;
}

OrganiserFileKind DefaultFileOrganiserEngine::fileKind(std::string_view extension)
{
    const std::string lower = lowerCased(std::string(extension));
    if (imageExtensions.contains(lower))
        return OrganiserFileKind::image;
    if (documentExtensions.contains(lower))
        return OrganiserFileKind::document;
    if (videoExtensions.contains(lower))
        return OrganiserFileKind::video;
    if (audioExtensions.contains(lower))
        return OrganiserFileKind::audio;
    if (archiveExtensions.contains(lower))
        return OrganiserFileKind::archive;
    return OrganiserFileKind::other;
}

ScreenshotDocumentArchiveKind
DefaultFileOrganiserEngine::screenshotDocumentArchiveKind(const fs::path &file) const
{
    // The marker is tested before the extension, so a marked PDF counts as a screenshot. An
    // ordinary picture without the marker matches nothing below and gives `none`.
    if (m_isScreenshot(file))
        return ScreenshotDocumentArchiveKind::screenshot;
    const std::string extension = lowerCased(pathExtension(file));
    if (documentExtensions.contains(extension))
        return ScreenshotDocumentArchiveKind::document;
    if (archiveExtensions.contains(extension))
        return ScreenshotDocumentArchiveKind::archive;
    return ScreenshotDocumentArchiveKind::none;
}

std::error_code DefaultFileOrganiserEngine::defaultMove(const SorrelPlatform::EntryAt &source,
                                                        const SorrelPlatform::EntryAt &destination)
{
    return SorrelPlatform::renameWithoutReplacing(source, destination);
}

bool DefaultFileOrganiserEngine::hasScreenCaptureMarker(const fs::path &file)
{
    // The marker is looked up on what a link points to.
    std::error_code error;
    // A dangling or looping link makes `canonical` fail and counts as unmarked, so the file is
    // then judged by its extension.
    const fs::path target = fs::canonical(file, error);
    return !error && SorrelPlatform::extendedAttribute(target, screenCaptureAttribute).has_value();
}

} // namespace SorrelOrganisation
