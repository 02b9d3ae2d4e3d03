#include "duplicates/FileHasher.h"

#include "platform/Sha256.h"

#include <system_error>

namespace SorrelDuplicates::FileHasher {

namespace {

[[noreturn]] void throwUnreadable(const std::filesystem::path &file)
{
    throw std::filesystem::filesystem_error("cannot read file", file,
                                            std::make_error_code(std::errc::io_error));
}

} // namespace

std::string partialHash(const std::filesystem::path &file, std::size_t byteCount)
{
    auto digest = SorrelPlatform::sha256OfFilePrefix(file, byteCount);
    if (!digest)
        throwUnreadable(file);
    return std::move(*digest);
}

std::string fullHash(const std::filesystem::path &file)
{
    auto digest = SorrelPlatform::sha256OfFile(file);
    if (!digest)
        throwUnreadable(file);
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
