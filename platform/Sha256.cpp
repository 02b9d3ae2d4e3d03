#include "platform/Sha256.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>

namespace SorrelPlatform {

namespace {

// Small enough that the block stays in the cache and its pages in the TLB while it is copied in
// and hashed; larger blocks measured markedly slower (a third, in a virtual machine).
constexpr std::size_t blockSize = 64 * 1024;

std::string hexOf(const unsigned char *bytes, unsigned size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(std::size_t{size} * 2, '0');
    for (unsigned index = 0; index < size; ++index) {
        text[2 * index] = digits[bytes[index] >> 4];
        text[2 * index + 1] = digits[bytes[index] & 0x0f];
    }
    return text;
}

// One reusable block per thread, so hashing many small files does not allocate each time.
std::vector<unsigned char> &readBuffer()
{
    thread_local std::vector<unsigned char> buffer(blockSize);
    return buffer;
}

// Opens a regular file for reading (a FIFO or device could block or never end); none
// otherwise.
UniqueFd openRegularFile(const std::filesystem::path &path)
{
    UniqueFd file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file)
        return {};
    struct stat status;
    if (fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    return file;
}

// Feeds at most limit bytes of the file into the digest; false on a read error or a stop.
bool feed(Sha256 &digest, int fd, std::uint64_t limit, const std::stop_token &stop)
{
    std::vector<unsigned char> &buffer = readBuffer();
    std::uint64_t done = 0;
    while (done < limit) {
        if (stop.stop_requested())
            return false;
        std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), limit - done));
        ssize_t count = read(fd, buffer.data(), want);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (count == 0)
            break;
        digest.update(buffer.data(), static_cast<std::size_t>(count));
        done += static_cast<std::uint64_t>(count);
    }
    return true;
}

// The digest's implementation, looked up once: OpenSSL 3 otherwise looks it up again, under a
// lock shared by every thread, at each start of a digest, and a duplicate search starts one for
// almost every file it lists. Never freed; it lives as long as the library.
const EVP_MD *sha256Method()
{
    static const EVP_MD *const method = [] {
        const EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched != nullptr ? fetched : EVP_sha256();
    }();
    return method;
}

} // namespace

struct Sha256::State
{
    EVP_MD_CTX *context = nullptr;
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    if (m_state->context == nullptr ||
        EVP_DigestInit_ex(m_state->context, sha256Method(), nullptr) != 1)
        throw std::bad_alloc();
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_state->context);
}

void Sha256::update(const void *data, std::size_t size)
{
    if (size > 0)
        EVP_DigestUpdate(m_state->context, data, size);
}

std::string Sha256::finishHex()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(m_state->context, digest, &size);
    return hexOf(digest, size);
}

std::string sha256Hex(std::string_view bytes)
{
    Sha256 digest;
    digest.update(bytes);
    return digest.finishHex();
}

std::optional<std::string> sha256OfFilePrefix(const std::filesystem::path &path,
                                              std::size_t maxBytes)
{
    const UniqueFd file = openRegularFile(path);
    if (!file)
        return std::nullopt;
    Sha256 digest;
    if (!feed(digest, file.get(), maxBytes, {}))
        return std::nullopt;
    return digest.finishHex();
}

std::optional<std::string> sha256OfFile(const std::filesystem::path &path, std::stop_token stop)
{
    Sha256 digest;
    if (!addFileToSha256(digest, path, std::move(stop)))
        return std::nullopt;
    return digest.finishHex();
}

bool addFileToSha256(Sha256 &digest, const std::filesystem::path &path, std::stop_token stop)
{
    const UniqueFd file = openRegularFile(path);
    return file && feed(digest, file.get(), UINT64_MAX, stop);
}

} // namespace SorrelPlatform
