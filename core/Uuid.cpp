#include "core/Uuid.h"

#include <cerrno>
#include <cstring>
#include <random>

#include <sys/random.h>
#ifdef __linux__
#include <sys/mman.h>
#endif

namespace SorrelCore {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isDashPosition(std::size_t i)
{
    return i == 8 || i == 13 || i == 18 || i == 23;
}

#ifdef __linux__
// Bytes from the kernel's random source for the ids one thread makes, fetched a page at a time
// (a folder of 200,000 children makes as many ids). The page is wiped in a forked child
// (MADV_WIPEONFORK), which then finds it empty and fetches bytes of its own: a child never hands
// out the bytes its parent holds.
class RandomPool final
{
public:
    RandomPool() = default;
    RandomPool(const RandomPool &) = delete;
    RandomPool &operator=(const RandomPool &) = delete;
    ~RandomPool()
    {
        if (m_page != nullptr)
            munmap(m_page, sizeof(Page));
    }

    // Sixteen fresh bytes; false when no page could be had or filled.
    bool take(std::array<std::uint8_t, 16> &bytes)
    {
        if (m_page == nullptr) {
            void *mapped = mmap(nullptr, sizeof(Page), PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                return false;
            if (madvise(mapped, sizeof(Page), MADV_WIPEONFORK) != 0) {
                munmap(mapped, sizeof(Page));
                return false;
            }
            m_page = static_cast<Page *>(mapped);
        }
        if (m_page->left < bytes.size() && !refill())
            return false;
        const std::size_t at = sizeof(m_page->bytes) - m_page->left;
        std::memcpy(bytes.data(), m_page->bytes + at, bytes.size());
        // What is handed out is not kept.
        std::memset(m_page->bytes + at, 0, bytes.size());
        m_page->left -= bytes.size();
        return true;
    }

private:
    struct Page
    {
        std::size_t left; // unused bytes, at the end of `bytes`; 0 in a new or wiped page
        std::uint8_t bytes[4096 - sizeof(std::size_t)];
    };

    bool refill()
    {
        std::size_t filled = 0;
        while (filled < sizeof(m_page->bytes)) {
            const ssize_t got =
                getrandom(m_page->bytes + filled, sizeof(m_page->bytes) - filled, 0);
            if (got > 0)
                filled += static_cast<std::size_t>(got);
            else if (got < 0 && errno != EINTR)
                return false;
        }
        // Whole ids only.
        m_page->left = sizeof(m_page->bytes) / 16 * 16;
        return true;
    }

    Page *m_page = nullptr;
};
#endif

} // namespace

Uuid Uuid::generate()
{
    // Fresh bytes from the kernel: a seeded generator would repeat its sequence in a forked
    // child, and a 32-bit seed gives few distinct sequences across launches; a repeated id would
    // let one stored record replace another.
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
#ifdef __linux__
    thread_local RandomPool pool;
    if (pool.take(bytes))
        filled = bytes.size();
#endif
    while (filled < bytes.size()) {
        const ssize_t got = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got > 0) {
            filled += static_cast<std::size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // Only before the kernel's pool is ready, early at boot: fall back to the device.
            std::random_device device;
            for (; filled < bytes.size(); ++filled)
                bytes[filled] = static_cast<std::uint8_t>(device());
        }
    }
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromText(std::string_view text)
{
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (isDashPosition(i)) {
            if (text[i] != '-')
                return std::nullopt;
            ++i;
            continue;
        }
        const int high = hexValue(text[i]);
        const int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0 || isDashPosition(i + 1))
            return std::nullopt;
        bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toText() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < m_bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[m_bytes[i] >> 4]);
        text.push_back(digits[m_bytes[i] & 0x0F]);
    }
    return text;
}

bool Uuid::isNil() const
{
    for (auto b : m_bytes)
        if (b != 0)
            return false;
    return true;
}

} // namespace SorrelCore

std::size_t std::hash<SorrelCore::Uuid>::operator()(const SorrelCore::Uuid &uuid) const noexcept
{
    std::size_t h = 1469598103934665603ull;
    for (auto b : uuid.bytes())
        h = (h ^ b) * 1099511628211ull;
    return h;
}
