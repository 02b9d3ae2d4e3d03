/*
 * Digests whatever stands at a path into SHA-256 text, using a line-by-line manifest when it is a
 * folder. The plain checksum is the copy form with one path given twice, so both take the same
 * route through a switch on the kind of entry. A folder's manifest is pushed piece by piece into a
 * sink, which is either the running digest or a string, so the readable manifest and the digested
 * bytes come from the same code. Changing how a line is written therefore changes folder
 * checksums, and ones stored earlier no longer match.
 */
#include "SorrelApp/cleanup/QuarantineChecksum.h"

#include "platform/DirectoryWalker.h"
#include "platform/FileFacts.h"
#include "platform/Sha256.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace SorrelApp {

namespace {

// O_NONBLOCK keeps this second open from waiting should a FIFO stand at the path by now.
std::system_error readError(const std::filesystem::path &path)
{
    // The digest only says that reading failed; opening the file again tells why.
    const SorrelPlatform::UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    // An open that now succeeds gives no reason, so the failure is reported as the general EIO.
    const int why = file ? EIO : errno;
    return std::system_error(why, std::generic_category());
}

double secondsOf(const std::optional<SorrelPlatform::TimePoint> &time)
{
    if (!time)
        return 0.0;
    const auto nanoseconds =
        std::chrono::duration_cast<std::chrono::nanoseconds>(time->time_since_epoch()).count();
    // Nanoseconds since 1970 are near 1.7e18, beyond the 2^53 (about 9e15) up to which a double
    // holds every integer, so seconds and remainder are converted apart: 1700000000500000000
    // splits into 1700000000 and 500000000 and gives 1700000000.5.
    const auto whole = nanoseconds / 1'000'000'000;
    const auto part = nanoseconds % 1'000'000'000;
    return static_cast<double>(whole) + static_cast<double>(part) / 1e9;
}

} // namespace

std::string manifestSeconds(double seconds)
{
    // Fixed notation: the shortest general form would write 1700000000 as "1.7e+09".
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, seconds, std::chars_format::fixed);
    std::string text = error == std::errc{} ? std::string(buffer, end) : std::string("0");
    if (text.find('.') == std::string::npos)
        text += ".0";
    return text;
}

namespace {

// Hands the manifest of a folder to `sink` one line at a time (in pieces), so that a large
// tree is digested without the whole text in memory. With `factsFrom`, each entry's size and time
// are those of the same entry below `factsFrom` (a copy of the folder); false when one is missing
// there.
bool writeManifest(const std::filesystem::path &folder,
                   const std::function<void(std::string_view)> &sink,
                   const std::filesystem::path *factsFrom = nullptr)
{
    std::string line;
    bool whole = true;
    SorrelPlatform::walkDirectory(
        folder, SorrelPlatform::WalkOptions{.skipHidden = true},
        [&](const SorrelPlatform::WalkEntry &entry) {
            std::optional<SorrelPlatform::FileFacts> copied;
            if (factsFrom) {
                // The tail keeps its leading slash: with folder /q/a and copy /t/a, the entry
                // /q/a/b/c is looked up as /t/a/b/c. This needs pathText to begin with the
                // folder's text exactly as passed.
                copied = SorrelPlatform::fileFacts(
                    factsFrom->native() +
                    std::string(entry.pathText.substr(folder.native().size())));
                if (!copied) {
                    // The sink already holds the lines before the missing entry, so a caller that
                    // gets false must drop what was collected.
                    whole = false;
                    return SorrelPlatform::WalkAction::stop;
                }
            }
            const SorrelPlatform::FileFacts &facts = copied ? *copied : entry.facts;
            // A folder's own size varies between file systems and would make equal trees differ.
            const std::int64_t size = facts.isDirectory() ? 0 : facts.logicalSize;
            sink(entry.pathText);
            line = '|';
            line += std::to_string(size);
            line += '|';
            line += manifestSeconds(secondsOf(facts.modifiedAt));
            line += '\n';
            sink(line);
            return SorrelPlatform::WalkAction::proceed;
        });
    return whole;
}

} // namespace

std::string checksumManifest(const std::filesystem::path &folder)
{
    std::string manifest;
    writeManifest(folder, [&manifest](std::string_view piece) { manifest += piece; });
    return manifest;
}

std::string quarantineChecksum(const std::filesystem::path &path)
{
    return quarantineChecksumOfCopy(path, path);
}

std::string quarantineChecksumOfCopy(const std::filesystem::path &copy,
                                     const std::filesystem::path &listedAs)
{
    const auto facts = SorrelPlatform::fileFacts(copy);
    if (!facts)
        throw std::system_error(std::make_error_code(std::errc::no_such_file_or_directory));
    SorrelPlatform::Sha256 digest;
    switch (facts->kind) {
    case SorrelPlatform::FileKind::directory: {
        const auto sink = [&digest](std::string_view piece) { digest.update(piece); };
        const bool whole =
            copy == listedAs ? writeManifest(copy, sink) : writeManifest(listedAs, sink, &copy);
        if (!whole)
            return {};
        break;
    }
    case SorrelPlatform::FileKind::regular:
        if (!SorrelPlatform::addFileToSha256(digest, copy))
            throw readError(copy);
        break;
    case SorrelPlatform::FileKind::symlink: {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(copy, error);
        if (error)
            throw std::system_error(error);
        digest.update(target.native());
        break;
    }
    case SorrelPlatform::FileKind::other:
        break;
    }
    return digest.finishHex();
}

} // namespace SorrelApp
