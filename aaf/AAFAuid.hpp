#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tovrin::aaf {

// A 16-byte identifier: AAF class IDs, MXF keys and universal labels, MobID
// halves, any 16-byte value. The bytes are kept in stored order and never
// swapped, whatever the byte order of the buffer they were read from; two
// identifiers are equal when their bytes are.
struct AAFAuid {
    std::array<std::uint8_t, 16> bytes{};

    constexpr AAFAuid() noexcept = default;
    constexpr explicit AAFAuid(const std::array<std::uint8_t, 16>& b) noexcept : bytes(b) {}

    // The first 16 bytes of `data`; the rest is ignored. Callers test the
    // length first; fewer than 16 bytes throw std::invalid_argument.
    static AAFAuid fromData(std::span<const std::uint8_t> data);

    // 32 hexadecimal digits in stored byte order, either letter case, nothing
    // else; none for any other text.
    static constexpr std::optional<AAFAuid> parseHex(std::string_view text) noexcept;

    // The identifier of a fixed 32-digit constant. In a constant expression a
    // malformed text does not compile; at run time it throws
    // std::invalid_argument.
    static constexpr AAFAuid fromHex(std::string_view text) {
        auto parsed = parseHex(text);
        if (!parsed) throw std::invalid_argument("malformed identifier constant");
        return *parsed;
    }

    // The all-zero identifier.
    static constexpr AAFAuid zero() noexcept { return AAFAuid{}; }

    // The identifier's only text form: 32 lower-case hexadecimal digits, one
    // pair per byte in stored order, no separators.
    std::string formatHex() const;

    std::span<const std::uint8_t, 16> span() const noexcept { return bytes; }

    friend constexpr bool operator==(const AAFAuid&, const AAFAuid&) noexcept = default;
    friend constexpr auto operator<=>(const AAFAuid&, const AAFAuid&) noexcept = default;
};

constexpr std::optional<AAFAuid> AAFAuid::parseHex(std::string_view text) noexcept {
    if (text.size() != 32) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    AAFAuid result;
    for (std::size_t i = 0; i < 16; ++i) {
        int hi = digit(text[2 * i]);
        int lo = digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        result.bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return result;
}

// Lower-case hexadecimal text of any bytes, two digits a byte, no separators.
std::string formatHexBytes(std::span<const std::uint8_t> bytes);

}  // namespace tovrin::aaf

// Feeds the byte count (16) and then each byte.
template <>
struct std::hash<tovrin::aaf::AAFAuid> {
    std::size_t operator()(const tovrin::aaf::AAFAuid& auid) const noexcept;
};
