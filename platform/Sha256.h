#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace SorrelPlatform {

// Incremental SHA-256 (OpenSSL EVP). Digests are 64 lower-case hexadecimal characters.
class Sha256 final
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void update(const void *data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    std::string finishHex(); // ends the digest; the object may not be updated afterwards

private:
    struct State;
    std::unique_ptr<State> m_state;
};

std::string sha256Hex(std::string_view bytes);

// Digest of at most the first maxBytes of a file; nullopt when it cannot be opened or read.
std::optional<std::string> sha256OfFilePrefix(const std::filesystem::path &path,
                                              std::size_t maxBytes);

// Digest of a whole file, streamed in 64 KiB blocks, never read whole into memory; nullopt when
// it cannot be read or when the stop token is triggered (checked per block).
std::optional<std::string> sha256OfFile(const std::filesystem::path &path,
                                        std::stop_token stop = {});

// Feeds a whole file into an existing digest; false when it cannot be read.
bool addFileToSha256(Sha256 &digest, const std::filesystem::path &path, std::stop_token stop = {});

} // namespace SorrelPlatform
