#include "platform/FolderNames.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace SorrelPlatform {

bool isSameFolder(int fd, std::uint64_t device, std::uint64_t inode)
{
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISDIR(status.st_mode) &&
           static_cast<std::uint64_t>(status.st_dev) == device &&
           static_cast<std::uint64_t>(status.st_ino) == inode;
}

namespace {

constexpr std::size_t bufferSize = 32 * 1024;

} // namespace

FolderNames::~FolderNames()
{
    if (m_buffer != nullptr)
        munmap(m_buffer, bufferSize);
}

FolderNames::FolderNames(FolderNames &&other) noexcept
    : m_buffer(std::exchange(other.m_buffer, nullptr)), m_names(std::move(other.m_names)),
      m_spans(std::move(other.m_spans))
{}

bool FolderNames::read(int fd, bool skipHidden, const std::function<void()> &afterEachRead)
{
    m_names.clear();
    m_spans.clear();
#ifdef __linux__
    if (m_buffer == nullptr) {
        void *mapped =
            mmap(nullptr, bufferSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        m_buffer = static_cast<char *>(mapped);
    }
    while (true) {
        ssize_t count = getdents64(fd, m_buffer, bufferSize);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return !m_spans.empty();
        }
        if (count == 0)
            break;
        for (ssize_t position = 0; position < count;) {
            const auto *record = reinterpret_cast<const dirent64 *>(m_buffer + position);
            position += record->d_reclen;
            add(record->d_name, skipHidden, record->d_type == DT_DIR);
        }
        if (afterEachRead)
            afterEachRead();
    }
#else
    UniqueFd copy(dup(fd));
    if (!copy)
        return false;
    DIR *folder = fdopendir(copy.get());
    if (folder == nullptr)
        return false;
    copy.release(); // closedir closes it
    while (const dirent *record = readdir(folder)) {
        add(record->d_name, skipHidden, record->d_type == DT_DIR);
        if (afterEachRead && m_spans.size() % 1024 == 0)
            afterEachRead();
    }
    closedir(folder);
    if (afterEachRead)
        afterEachRead();
#endif
    return true;
}

void FolderNames::sort()
{
    reorder(byteOrder());
}

namespace {

// Folders of at least this many names are put in order by their keys' bytes rather than by
// comparisons, which take tens of milliseconds for hundreds of thousands of names.
constexpr std::size_t radixFrom = 4096;

} // namespace

std::vector<std::uint32_t> FolderNames::byteOrder() const
{
    const std::size_t count = m_spans.size();
    std::vector<std::uint32_t> order(count);
    for (std::size_t index = 0; index < count; ++index)
        order[index] = static_cast<std::uint32_t>(index);
    if (count < 2)
        return order;
    // The names of a large folder often begin alike ("IMG_", "download-"): compared as one
    // number, the eight bytes after what every name shares decide most of the order at once, and
    // only names alike in those bytes are compared whole.
    std::size_t shared = m_spans[0].length;
    const std::string_view first = name(0);
    for (std::size_t index = 1; index < count && shared > 0; ++index) {
        const std::string_view other = name(index);
        std::size_t same = 0;
        while (same < shared && same < other.size() && other[same] == first[same])
            ++same;
        shared = same;
    }
    struct Keyed
    {
        std::uint64_t key;
        std::uint32_t index;
    };
    std::vector<Keyed> keyed(count);
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view text = name(index);
        std::uint64_t key = 0;
        for (std::size_t byte = 0; byte < 8; ++byte) {
            const std::size_t at = shared + byte;
            key = key << 8 | (at < text.size() ? static_cast<unsigned char>(text[at]) : 0u);
        }
        keyed[index] = {key, static_cast<std::uint32_t>(index)};
    }
    // Byte order, as std::string_view compares (its characters compare as unsigned).
    const auto before = [this](const Keyed &a, const Keyed &b) {
        if (a.key != b.key)
            return a.key < b.key;
        return name(a.index) < name(b.index);
    };
    if (count < radixFrom) {
        std::sort(keyed.begin(), keyed.end(), before);
    } else {
        // By key a byte at a time, lowest first, each pass keeping the order of the one before
        // (a byte alike in every key needs no pass); then names of one key by the whole name.
        std::vector<Keyed> spare(count);
        for (unsigned shift = 0; shift < 64; shift += 8) {
            std::array<std::size_t, 257> starts{};
            for (const Keyed &entry : keyed)
                ++starts[(entry.key >> shift & 0xff) + 1];
            if (std::find(starts.begin(), starts.end(), count) != starts.end())
                continue;
            for (std::size_t digit = 1; digit < starts.size(); ++digit)
                starts[digit] += starts[digit - 1];
            for (const Keyed &entry : keyed)
                spare[starts[entry.key >> shift & 0xff]++] = entry;
            keyed.swap(spare);
        }
        for (auto run = keyed.begin(); run != keyed.end();) {
            const auto end = std::find_if(
                run, keyed.end(), [key = run->key](const Keyed &k) { return k.key != key; });
            if (end - run > 1)
                std::sort(run, end, before);
            run = end;
        }
    }
    for (std::size_t index = 0; index < count; ++index)
        order[index] = keyed[index].index;
    return order;
}

void FolderNames::reorder(const std::vector<std::uint32_t> &order)
{
    std::vector<Span> spans(m_spans.size());
    for (std::size_t index = 0; index < order.size(); ++index)
        spans[index] = m_spans[order[index]];
    m_spans = std::move(spans);
}

void FolderNames::add(const char *name, bool skipHidden, bool saysFolder)
{
    const bool dotOrDotDot =
        name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
    if (dotOrDotDot || (skipHidden && name[0] == '.'))
        return;
    std::size_t length = std::strlen(name);
    m_spans.push_back({static_cast<std::uint32_t>(m_names.size()),
                       static_cast<std::uint16_t>(length), saysFolder});
    m_names.append(name, length + 1);
}

} // namespace SorrelPlatform
