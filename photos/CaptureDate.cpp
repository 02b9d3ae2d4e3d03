#include "photos/CaptureDate.h"

#include "platform/FileFacts.h"
#include "platform/UniqueFd.h"

#include <libexif/exif-data.h>
#include <libheif/heif.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace SorrelPhotos {

namespace {

// EXIF lives in the first 64 KiB segment of a JPEG, which follows at most a few other header
// segments. A TIFF file's directories can lie anywhere (after the image data, as most writers
// place them), so they are read where they lie rather than through the EXIF parser, which only
// takes an EXIF block of up to 64 KiB.
constexpr std::size_t jpegHeadBytes = 512 * 1024;
constexpr std::size_t heifFileBytes = std::size_t{512} * 1024 * 1024;
constexpr std::size_t pngHeadBytes = 16 * 1024 * 1024;

// Reads at most maxBytes from the start of a regular file; empty when it cannot be read.
std::string readHead(const std::filesystem::path &file, std::size_t maxBytes)
{
    const SorrelPlatform::UniqueFd opened(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!opened)
        return {};
    const int fd = opened.get();
    struct stat status;
    std::string bytes;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        bytes.resize(std::min<std::size_t>(maxBytes, static_cast<std::size_t>(status.st_size)));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t count = read(fd, bytes.data() + done, bytes.size() - done);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                break;
            done += static_cast<std::size_t>(count);
        }
        bytes.resize(done);
    }
    return bytes;
}

bool startsWith(const std::string &bytes, std::string_view prefix)
{
    return bytes.size() >= prefix.size() &&
           std::memcmp(bytes.data(), prefix.data(), prefix.size()) == 0;
}

const std::string exifHeader("Exif\0\0", 6);

// The EXIF block of a HEIF file, as "Exif\0\0" and the TIFF structure.
std::string heifExif(const std::string &bytes)
{
    std::unique_ptr<heif_context, void (*)(heif_context *)> context(heif_context_alloc(),
                                                                    heif_context_free);
    if (!context || heif_context_read_from_memory_without_copy(context.get(), bytes.data(),
                                                               bytes.size(), nullptr)
                            .code != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, void (*)(const heif_image_handle *)> handle(
        rawHandle, heif_image_handle_release);
    heif_item_id id = 0;
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return {};
    const std::size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    if (size < 4 || size > bytes.size())
        return {};
    std::string block(size, '\0');
    if (heif_image_handle_get_metadata(handle.get(), id, block.data()).code != heif_error_Ok)
        return {};
    // A 4-byte big-endian offset to the TIFF header comes first.
    const auto *raw = reinterpret_cast<const unsigned char *>(block.data());
    const std::size_t offset = (std::size_t{raw[0]} << 24) | (std::size_t{raw[1]} << 16) |
                               (std::size_t{raw[2]} << 8) | std::size_t{raw[3]};
    if (offset > size - 4)
        return {};
    return exifHeader + block.substr(4 + offset);
}

// The EXIF block of a PNG file (its eXIf chunk), as "Exif\0\0" and the TIFF structure.
std::string pngExif(const std::string &bytes)
{
    std::size_t position = 8;
    while (position + 12 <= bytes.size()) {
        const auto *raw = reinterpret_cast<const unsigned char *>(bytes.data() + position);
        const std::size_t length = (std::size_t{raw[0]} << 24) | (std::size_t{raw[1]} << 16) |
                                   (std::size_t{raw[2]} << 8) | std::size_t{raw[3]};
        const std::string_view type(bytes.data() + position + 4, 4);
        if (length > bytes.size() - position - 12)
            return {};
        if (type == "eXIf")
            return exifHeader + bytes.substr(position + 8, length);
        if (type == "IDAT" || type == "IEND")
            return {};
        position += 12 + length;
    }
    return {};
}

bool isTiff(std::string_view head)
{
    return head.starts_with(std::string_view("II*\0", 4)) ||
           head.starts_with(std::string_view("MM\0*", 4));
}

// The date texts of a TIFF file, read straight from its first directory and the EXIF directory
// it points to, wherever in the file they lie. Every read is bounded, so a damaged file cannot
// make it read much or loop.
class TiffDates final
{
public:
    explicit TiffDates(const std::filesystem::path &file)
        : m_fd(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        struct stat status;
        if (m_fd && (fstat(m_fd.get(), &status) != 0 || !S_ISREG(status.st_mode)))
            m_fd.reset();
    }

    // The first date entry present that is a text: EXIF DateTimeOriginal, EXIF
    // DateTimeDigitized, then TIFF DateTime.
    std::optional<std::string> dateText()
    {
        std::uint8_t header[8];
        if (!readAt(0, header, sizeof header))
            return std::nullopt;
        m_littleEndian = header[0] == 'I';
        const auto first = directory(number(header + 4, 4));
        std::vector<Entry> exif;
        for (const auto &entry : first) {
            if (entry.tag == exifDirectoryTag && entry.count == 1 &&
                (entry.type == longType || entry.type == directoryType))
                exif = directory(number(entry.value, 4));
        }
        const std::pair<const std::vector<Entry> *, std::uint16_t> order[] = {
            {&exif, dateTimeOriginalTag}, {&exif, dateTimeDigitizedTag}, {&first, dateTimeTag}};
        for (const auto &[entries, tag] : order) {
            for (const auto &entry : *entries) {
                if (entry.tag == tag && entry.type == asciiType)
                    return text(entry);
            }
        }
        return std::nullopt;
    }

private:
    static constexpr std::uint16_t asciiType = 2, longType = 4, directoryType = 13;
    static constexpr std::uint16_t dateTimeTag = 0x0132, exifDirectoryTag = 0x8769,
                                   dateTimeOriginalTag = 0x9003, dateTimeDigitizedTag = 0x9004;
    static constexpr std::size_t maximumEntries = 1024;
    static constexpr std::size_t maximumTextBytes = 256;

    struct Entry
    {
        std::uint16_t tag;
        std::uint16_t type;
        std::uint32_t count;
        std::uint8_t value[4]; // the value itself when it fits, else its offset
    };

    bool readAt(std::uint64_t offset, void *buffer, std::size_t size)
    {
        if (!m_fd)
            return false;
        auto *bytes = static_cast<std::uint8_t *>(buffer);
        while (size > 0) {
            const ssize_t count = pread(m_fd.get(), bytes, size, static_cast<off_t>(offset));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            bytes += count;
            offset += static_cast<std::uint64_t>(count);
            size -= static_cast<std::size_t>(count);
        }
        return true;
    }

    std::uint32_t number(const std::uint8_t *bytes, int size) const
    {
        std::uint32_t value = 0;
        for (int i = 0; i < size; ++i)
            value |= std::uint32_t{bytes[m_littleEndian ? i : size - 1 - i]} << (8 * i);
        return value;
    }

    std::vector<Entry> directory(std::uint32_t offset)
    {
        std::uint8_t countBytes[2];
        if (offset < 8 || !readAt(offset, countBytes, sizeof countBytes))
            return {};
        const std::size_t count = std::min<std::size_t>(number(countBytes, 2), maximumEntries);
        std::vector<std::uint8_t> raw(count * 12);
        if (!readAt(std::uint64_t{offset} + 2, raw.data(), raw.size()))
            return {};
        std::vector<Entry> entries(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t *at = raw.data() + i * 12;
            entries[i] = {static_cast<std::uint16_t>(number(at, 2)),
                          static_cast<std::uint16_t>(number(at + 2, 2)),
                          number(at + 4, 4),
                          {}};
            std::memcpy(entries[i].value, at + 8, 4);
        }
        return entries;
    }

    // The text up to its first zero byte; a text too long to be a date is cut short, which
    // the date parser then refuses.
    std::string text(const Entry &entry)
    {
        std::string bytes(std::min<std::size_t>(entry.count, maximumTextBytes), '\0');
        if (entry.count <= 4)
            std::memcpy(bytes.data(), entry.value, bytes.size());
        else if (!readAt(number(entry.value, 4), bytes.data(), bytes.size()))
            return {};
        if (const auto end = bytes.find('\0'); end != std::string::npos)
            bytes.resize(end);
        return bytes;
    }

    SorrelPlatform::UniqueFd m_fd;
    bool m_littleEndian = true;
};

// The bytes that libexif reads for a JPEG, PNG or HEIF file: a JPEG head as it is (libexif
// finds the APP1 segment itself), or "Exif\0\0" followed by a TIFF structure.
std::string exifBytes(const std::filesystem::path &file)
{
    std::string head = readHead(file, 16);
    if (startsWith(head, "\xFF\xD8"))
        return readHead(file, jpegHeadBytes);
    if (startsWith(head, "\x89PNG\r\n\x1A\n"))
        return pngExif(readHead(file, pngHeadBytes));
    if (head.size() >= 12 && head.compare(4, 4, "ftyp") == 0)
        return heifExif(readHead(file, heifFileBytes));
    return {};
}

// The text of an ASCII entry, without its terminating zero; nullopt when the entry is absent
// or not text.
std::optional<std::string> textEntry(ExifContent *content, ExifTag tag)
{
    ExifEntry *entry = content ? exif_content_get_entry(content, tag) : nullptr;
    if (!entry || entry->format != EXIF_FORMAT_ASCII || !entry->data)
        return std::nullopt;
    std::string text(reinterpret_cast<const char *>(entry->data), entry->size);
    if (const auto end = text.find('\0'); end != std::string::npos)
        text.resize(end);
    return text;
}

std::optional<std::string> dateText(const std::filesystem::path &file)
{
    if (isTiff(readHead(file, 4)))
        return TiffDates(file).dateText();
    const std::string bytes = exifBytes(file);
    if (bytes.empty())
        return std::nullopt;
    std::unique_ptr<ExifData, void (*)(ExifData *)> data(exif_data_new(), exif_data_unref);
    if (!data)
        return std::nullopt;
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char *>(bytes.data()),
                        static_cast<unsigned int>(std::min<std::size_t>(bytes.size(), UINT32_MAX)));
    for (const auto &[ifd, tag] : {std::pair{EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL},
                                   std::pair{EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED},
                                   std::pair{EXIF_IFD_0, EXIF_TAG_DATE_TIME}}) {
        if (auto text = textEntry(data->ifd[ifd], tag))
            return text;
    }
    return std::nullopt;
}

bool digitsAt(std::string_view text, std::size_t from, std::size_t count, int &value)
{
    value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

} // namespace

std::optional<SorrelCore::Timestamp> parseExifDate(std::string_view text)
{
    // yyyy:MM:dd HH:mm:ss
    if (text.size() != 19 || text[4] != ':' || text[7] != ':' || text[10] != ' ' ||
        text[13] != ':' || text[16] != ':')
        return std::nullopt;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digitsAt(text, 0, 4, year) || !digitsAt(text, 5, 2, month) || !digitsAt(text, 8, 2, day) ||
        !digitsAt(text, 11, 2, hour) || !digitsAt(text, 14, 2, minute) ||
        !digitsAt(text, 17, 2, second))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year{year},
                                           std::chrono::month{static_cast<unsigned>(month)},
                                           std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    // Counted in seconds first, which hold any four-digit year: the clock's own unit does not
    // reach past 2262 (or before 1677), and a year beyond it counts as no date.
    const std::chrono::sys_seconds time = std::chrono::sys_days{date} + std::chrono::hours{hour} +
                                          std::chrono::minutes{minute} +
                                          std::chrono::seconds{second};
    using Clock = SorrelCore::Timestamp::clock;
    constexpr auto latest = std::chrono::floor<std::chrono::seconds>(Clock::time_point::max());
    constexpr auto earliest = std::chrono::ceil<std::chrono::seconds>(Clock::time_point::min());
    if (time > latest || time < earliest)
        return std::nullopt;
    return std::chrono::time_point_cast<SorrelCore::Timestamp::duration>(time);
}

std::optional<SorrelCore::Timestamp> captureDate(const std::filesystem::path &file)
{
    try {
        if (const auto text = dateText(file)) {
            if (const auto time = parseExifDate(*text))
                return time;
        }
    } catch (const std::exception &) {
        // An unreadable image is timed by its file, as one without a date.
    }
    const auto facts = SorrelPlatform::fileFactsFollowingLinks(file);
    return facts ? facts->modifiedAt : std::nullopt;
}

} // namespace SorrelPhotos
