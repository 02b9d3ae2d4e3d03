#include "duplicates/FileHasher.h"

#include "core/Errors.h"
#include "platform/Sha256.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace SorrelDuplicates::FileHasher {

namespace {

[[noreturn]] void throwUnreadable(const std::filesystem::path &file, int error)
{
    throw std::filesystem::filesystem_error("cannot read file", file,
                                            std::error_code(error, std::generic_category()));
}

} // namespace

std::string partialHash(const std::filesystem::path &file, std::size_t byteCount)
{
    // Four system calls: the partial stage opens most of the files of a search, so this path
    // is kept short. A FIFO or device swapped in for a file is refused, never read.
    const SorrelPlatform::UniqueFd opened(open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!opened)
        throwUnreadable(file, errno);
    const int fd = opened.get();
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        throwUnreadable(file, EINVAL);
    thread_local std::vector<char> buffer;
    if (buffer.size() < byteCount)
        buffer.resize(byteCount);
    // One read, as the digest covers what a single read of byteCount bytes yields.
    ssize_t count;
    do {
        count = read(fd, buffer.data(), byteCount);
    } while (count < 0 && errno == EINTR);
    if (count < 0)
        throwUnreadable(file, errno);
    SorrelPlatform::Sha256 digest;
    digest.update(buffer.data(), static_cast<std::size_t>(count));
    return digest.finishHex();
}

std::string fullHash(const std::filesystem::path &file, std::stop_token stop)
{
    auto digest = SorrelPlatform::sha256OfFile(file, stop);
    if (!digest && stop.stop_requested())
        throw SorrelCore::CancellationError();
    if (!digest)
        throwUnreadable(file, EIO);
    return std::move(*digest);
}

std::string hexString(std::span<const std::uint8_t> digest)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(digest.size() * 2);
    for (const std::uint8_t byte : digest) {
        text.push_back(digits[byte >> 4]);
        text.push_back(digits[byte & 0x0f]);
    }
    return text;
}

} // namespace SorrelDuplicates::FileHasher
