#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrin::platform {

enum class Endian { little, big };

// Strict UTF-8: overlong forms, surrogates, code points past U+10FFFF and cut
// sequences are invalid. U+0000 and a leading U+FEFF are kept as text.
bool isValidUtf8(std::string_view bytes);
bool isValidUtf8(std::span<const std::uint8_t> bytes);

// Code points of strict UTF-8; none when the bytes are not valid UTF-8.
std::optional<std::u32string> decodeUtf8(std::string_view bytes);
void appendUtf8(std::string& out, char32_t codePoint);
// Valid UTF-8 unchanged; elsewhere each byte that does not start a well-formed
// sequence becomes U+FFFD, so text of unknown origin can still be written.
std::string sanitizeUtf8(std::string_view bytes);
std::string encodeUtf8(std::u32string_view codePoints);

// Strict UTF-16 (no BOM handling: a BOM decodes as U+FEFF). Unpaired
// surrogates and an odd byte count give none.
std::optional<std::string> decodeUtf16(std::span<const std::uint8_t> bytes, Endian endian);
// `utf8` must be valid UTF-8; throws PlatformError(encoding) otherwise.
std::vector<std::uint8_t> encodeUtf16(std::string_view utf8, Endian endian);

// MacRoman and ISO Latin 1 by built-in tables (MacRoman as the platform maps it:
// 0xDB is U+20AC, 0xC6 U+2206, 0xF0 U+F8FF). Decoding is total; encoding gives
// none when a character has no byte (or the input is not valid UTF-8).
char32_t macRomanCodePoint(std::uint8_t byte);
std::string decodeMacRoman(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> encodeMacRoman(std::string_view utf8);
std::string decodeLatin1(std::span<const std::uint8_t> bytes);
std::optional<std::vector<std::uint8_t>> encodeLatin1(std::string_view utf8);

// ASCII letters lower-cased, every other byte as it is: for names and
// keywords compared without regard to ASCII case.
std::string asciiLower(std::string_view text);
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) noexcept;

inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace tovrin::platform
