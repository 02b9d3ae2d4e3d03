#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

namespace SorrelCore {

// The hash of one field. Paths and time points, which have no std::hash, get theirs here.
template <typename T>
std::size_t hashValue(const T &value)
{
    return std::hash<T>{}(value);
}

inline std::size_t hashValue(const std::filesystem::path &path)
{
    return std::filesystem::hash_value(path);
}

template <typename Clock, typename Duration>
std::size_t hashValue(const std::chrono::time_point<Clock, Duration> &time)
{
    return std::hash<typename Duration::rep>{}(time.time_since_epoch().count());
}

// Mixes the hash of `value` into `seed`, so that a record's hash covers all of its fields.
template <typename T>
void hashCombine(std::size_t &seed, const T &value)
{
    seed ^= hashValue(value) + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// An absent optional and a present one hash differently.
template <typename T>
void hashCombine(std::size_t &seed, const std::optional<T> &value)
{
    hashCombine(seed, value.has_value());
    if (value)
        hashCombine(seed, *value);
}

} // namespace SorrelCore
