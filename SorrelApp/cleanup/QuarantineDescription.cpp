/*
 * Converts a quarantined item to a keyed text and back, and keeps that text in a file beside the
 * item folder. The writing and parsing halves must change together: parse refuses a key it does
 * not know and demands the six it does, so a field added to one side alone makes new or existing
 * descriptions unreadable. Reading only fetches raw bytes of bounded length; whether they form a
 * description is decided by parse.
 */
#include "SorrelApp/cleanup/QuarantineDescription.h"

#include "platform/KeyedText.h"
#include "platform/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

namespace SorrelApp::QuarantineDescription {

namespace {

constexpr std::string_view headerLine = "sorrel-item 1";
constexpr std::string_view originalName = "original";

bool isChecksum(std::string_view text)
{
    return text.empty() || (text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
                                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
                            }));
}

bool hasControlCharacter(std::string_view text)
{
    // Without the cast, the bytes of UTF-8 letters above 0x7f would be negative where char is
    // signed and count as below 0x20.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

} // namespace

std::string text(const SorrelCore::QuarantineItem &item)
{
    std::string text(headerLine);
    text += "\n";
    text += "id " + item.id.toText() + "\n";
    text += "category " + item.categoryID + "\n";
    text += "size " + std::to_string(item.sizeBytes) + "\n";
    text += "checksum " + item.checksum + "\n";
    text += "quarantined " + SorrelCore::toIso8601(item.quarantinedAt) + "\n";
    text += "retention " + SorrelCore::toIso8601(item.retentionExpiresAt) + "\n";
    // The path goes last with nothing after it, since a file name may itself contain line feeds
    // and could not be told from a following key.
    text += std::string(originalName) + " " + item.originalPath.native();
    return text;
}

std::optional<SorrelCore::QuarantineItem> parse(std::string_view text,
                                                const std::filesystem::path &itemFolder)
{
    const auto keyed = SorrelPlatform::readKeyedText(text, headerLine, originalName);
    if (!keyed)
        return std::nullopt;
    SorrelCore::QuarantineItem item;
    std::set<std::string_view> seen;
    for (const auto &[key, value] : keyed->lines) {
        // A repeated key spoils the whole text instead of one value silently winning.
        if (!seen.insert(key).second)
            return std::nullopt;
        bool known = true;
        if (key == "id") {
            const auto id = SorrelCore::Uuid::fromText(std::string(value));
            known = id.has_value();
            // The fallback value never leaves this function, because known is already false and
            // the text is refused below.
            item.id = id.value_or(SorrelCore::Uuid{});
        } else if (key == "category") {
            known = !hasControlCharacter(value);
            item.categoryID = std::string(value);
        } else if (key == "size") {
            known = SorrelPlatform::readWholeNumber(value, item.sizeBytes) && item.sizeBytes >= 0;
        } else if (key == "checksum") {
            known = isChecksum(value);
            item.checksum = std::string(value);
        } else if (key == "quarantined" || key == "retention") {
            const auto time = SorrelCore::parseIso8601(value);
            known = time.has_value();
            (key == "quarantined" ? item.quarantinedAt : item.retentionExpiresAt) =
                time.value_or(SorrelCore::Timestamp{});
        } else {
            known = false;
        }
        if (!known)
            return std::nullopt;
    }
    for (const char *required :
         {"id", "category", "size", "checksum", "quarantined", "retention"}) {
        if (!seen.contains(required))
            return std::nullopt;
    }
    item.originalPath = std::string(keyed->last);
    if (!item.originalPath.has_filename())
        return std::nullopt;
    // For /home/a/x.txt in the item folder /q/1 this gives /q/1/x.txt. A path such as /home/a/ was
    // refused above, as it has no last name to join.
    item.quarantinedPath = itemFolder / item.originalPath.filename();
    return item;
}

std::error_code write(int root, const std::string &folderName,
                      const SorrelCore::QuarantineItem &item,
                      const SorrelPlatform::FlushStep &flush,
                      const SorrelPlatform::ChangeHook &beforeChange)
{
    return SorrelPlatform::writeFileDurably(root, folderName + std::string(suffix), text(item),
                                            flush, beforeChange);
}

std::optional<std::string> read(int root, const std::string &name)
{
    // O_NONBLOCK lets the open of a FIFO return at once, so that the type check on the open
    // descriptor can refuse it.
    const SorrelPlatform::UniqueFd file(
        openat(root, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size < 0 || static_cast<std::size_t>(status.st_size) > maximumSize)
        return std::nullopt;
    std::string contents(static_cast<std::size_t>(status.st_size), '\0');
    // A file that shrank since fstat gives fewer bytes than asked and is refused rather than
    // padded with NULs.
    if (pread(file.get(), contents.data(), contents.size(), 0) !=
        static_cast<ssize_t>(contents.size()))
        return std::nullopt;
    return contents;
}

} // namespace SorrelApp::QuarantineDescription
