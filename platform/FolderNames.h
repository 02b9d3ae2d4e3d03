#pragma once

#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace SorrelPlatform {

// How the walks open a folder: read-only, never through a final symbolic link, never inherited.
inline constexpr int folderOpenFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// True when the open descriptor is the folder with this device and inode.
bool isSameFolder(int fd, std::uint64_t device, std::uint64_t inode);

// The names of one open folder, read in one go ("." and ".." left out). Reused from folder to
// folder, so that a walk allocates only while its folders grow.
class FolderNames final
{
public:
    FolderNames() = default;
    ~FolderNames();
    FolderNames(const FolderNames &) = delete;
    FolderNames &operator=(const FolderNames &) = delete;
    // Takes the names and the buffer; the other is left empty.
    FolderNames(FolderNames &&other) noexcept;
    FolderNames &operator=(FolderNames &&) = delete;

    // Reads every name of the open folder, hidden ones left out when asked, replacing what was
    // held; `afterEachRead`, when given, is called whenever more names have come in (after
    // each read of the folder's records). False when the folder cannot be read at all; a read
    // that fails midway keeps what it got.
    bool read(int fd, bool skipHidden, const std::function<void()> &afterEachRead = {});
    // Puts the names in byte order.
    void sort();
    // The indexes of the names in byte order, the names left where they are.
    std::vector<std::uint32_t> byteOrder() const;
    // Puts the names in the order of `order`, a permutation of their indexes.
    void reorder(const std::vector<std::uint32_t> &order);

    std::size_t size() const { return m_spans.size(); }
    std::string_view name(std::size_t index) const
    {
        return {m_names.data() + m_spans[index].offset, m_spans[index].length};
    }
    // The same name, ended by a zero byte.
    const char *cName(std::size_t index) const { return m_names.data() + m_spans[index].offset; }
    // True when the folder's record says that the entry is a folder. Only a hint: the entry may
    // have changed since, and some file systems give no kinds (then it is false).
    bool saysFolder(std::size_t index) const { return m_spans[index].saysFolder; }

private:
    void add(const char *name, bool skipHidden, bool saysFolder);

    struct Span
    {
        std::uint32_t offset;
        std::uint16_t length; // a name has at most 255 bytes
        bool saysFolder;
    };
    // The buffer the kernel fills with a folder's records: mapped apart from the heap, so that
    // the pages a large folder touched go back to the system with it instead of staying in the
    // reading thread's share of the heap; a small folder touches only the pages its names take.
    char *m_buffer = nullptr;
    std::string m_names; // each ended by a zero byte
    std::vector<Span> m_spans;
};

} // namespace SorrelPlatform
