#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace SorrelCore {

// A 128-bit universally unique identifier. Its text form is the canonical
// 8-4-4-4-12 upper-case hexadecimal form; parsing accepts either case.
class Uuid final
{
public:
    Uuid() = default; // the nil UUID
    explicit Uuid(const std::array<std::uint8_t, 16> &bytes) : m_bytes(bytes) {}

    // A new random (version 4) UUID. Thread-safe.
    static Uuid generate();
    // Parses the canonical text form in either case; nullopt for anything else.
    static std::optional<Uuid> fromText(std::string_view text);

    std::string toText() const;
    const std::array<std::uint8_t, 16> &bytes() const { return m_bytes; }
    bool isNil() const;

    friend bool operator==(const Uuid &, const Uuid &) = default;
    friend auto operator<=>(const Uuid &, const Uuid &) = default;

private:
    std::array<std::uint8_t, 16> m_bytes{};
};

} // namespace SorrelCore

template <>
struct std::hash<SorrelCore::Uuid>
{
    std::size_t operator()(const SorrelCore::Uuid &uuid) const noexcept;
};
