#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <stop_token>
#include <string>

namespace SorrelDuplicates {

// SHA-256 digests of files, written as 64 lower-case hexadecimal characters. Every function
// blocks for its reads, touches no shared state and may run on any thread.
namespace FileHasher {

// The bytes that the partial digest covers.
inline constexpr std::size_t partialByteCount = 4096;

// The digest of the file's first byteCount bytes (of the whole file when it is shorter).
// Throws std::filesystem::filesystem_error when the file cannot be opened or read; only regular
// files are read, so a FIFO or a device swapped in for a file fails instead of blocking.
std::string partialHash(const std::filesystem::path &file, std::size_t byteCount);

// The file's first byteCount bytes (the whole file when it is shorter), read as partialHash reads
// them: one read, into a buffer of the calling thread that the next call on that thread reuses.
// Throws as partialHash.
std::span<const char> readPrefix(const std::filesystem::path &file, std::size_t byteCount);

// A 64-bit fingerprint of some bytes, many times faster than their SHA-256: equal bytes always
// have equal fingerprints, and different bytes almost never do by chance. It is no digest:
// bytes made to collide are easy to find, so a shared fingerprint only says that the digests
// are worth comparing.
std::uint64_t fingerprint(std::span<const char> bytes);

// The digest of the file's whole content, read in blocks of 64 KiB (SorrelPlatform::sha256OfFile),
// so memory stays at one block whatever the file's size. Throws std::filesystem::filesystem_error
// as partialHash, and SorrelCore::CancellationError when `stop` is triggered (checked before each
// block).
std::string fullHash(const std::filesystem::path &file, std::stop_token stop = {});

// The lower-case hexadecimal text of a digest, two characters per byte, in digest order.
std::string hexString(std::span<const std::uint8_t> digest);

} // namespace FileHasher

} // namespace SorrelDuplicates
