#include "duplicates/FileHasher.h"

#include "core/Errors.h"
#include "platform/Sha256.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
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

std::span<const char> readPrefix(const std::filesystem::path &file, std::size_t byteCount)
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
    return {buffer.data(), static_cast<std::size_t>(count)};
}

std::string partialHash(const std::filesystem::path &file, std::size_t byteCount)
{
    const std::span<const char> bytes = readPrefix(file, byteCount);
    SorrelPlatform::Sha256 digest;
    digest.update(bytes.data(), bytes.size());
    return digest.finishHex();
}

std::uint64_t fingerprint(std::span<const char> bytes)
{
    // Four independent lanes over 8-byte words, so that the multiplications overlap; each step
    // is a bijection of the lane for a given word. The length goes in last, so that the zeros
    // padding the tail cannot make two lengths alike.
    constexpr std::uint64_t multiplier = 0x9e37'79b9'7f4a'7c15ull;
    std::uint64_t lanes[4] = {0x243f'6a88'85a3'08d3ull, 0x1319'8a2e'0370'7344ull,
                              0xa409'3822'299f'31d0ull, 0x082e'fa98'ec4e'6c89ull};
    const auto mixBlock = [&](const char *block) {
        for (int k = 0; k < 4; ++k) {
            std::uint64_t word;
            std::memcpy(&word, block + 8 * k, sizeof word);
            lanes[k] = (lanes[k] ^ word) * multiplier;
            lanes[k] ^= lanes[k] >> 29;
        }
    };
    std::size_t at = 0;
    for (; at + 32 <= bytes.size(); at += 32)
        mixBlock(bytes.data() + at);
    if (at < bytes.size()) {
        char tail[32] = {};
        std::memcpy(tail, bytes.data() + at, bytes.size() - at);
        mixBlock(tail);
    }
    std::uint64_t result = bytes.size() * multiplier;
    for (const std::uint64_t lane : lanes) {
        result = (result ^ lane) * 0xbf58'476d'1ce4'e5b9ull;
        result ^= result >> 31;
    }
    return result;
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
