#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Hexadecimal text for identifiers, dumps and error messages: the one place
// that turns bytes and numbers into hex digits, in place of printf formats.
namespace tovrin::platform {

enum class HexCase { upper, lower };

// The digit of a nibble (0-15; higher bits are ignored).
constexpr char hexDigit(unsigned nibble, HexCase letterCase = HexCase::upper) noexcept {
    constexpr std::string_view upperDigits = "0123456789ABCDEF";
    constexpr std::string_view lowerDigits = "0123456789abcdef";
    return (letterCase == HexCase::upper ? upperDigits : lowerDigits)[nibble & 0x0Fu];
}

// Two digits per byte, `separator` between bytes ("0A 1B" with " ").
void appendHex(std::string& out, std::span<const std::uint8_t> bytes, HexCase letterCase = HexCase::upper,
               std::string_view separator = {});
std::string hexBytes(std::span<const std::uint8_t> bytes, HexCase letterCase = HexCase::upper,
                     std::string_view separator = {});

// The digits of `value` without leading zeros, padded with zeros to at least
// `minDigits` (printf's "%0*llX"): hexNumber(0x1F, 4) is "001F".
void appendHexNumber(std::string& out, std::uint64_t value, int minDigits = 1, HexCase letterCase = HexCase::upper);
std::string hexNumber(std::uint64_t value, int minDigits = 1, HexCase letterCase = HexCase::upper);

}  // namespace tovrin::platform
