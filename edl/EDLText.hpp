#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

// Text rules shared by the EDL parser, decoder and timeline. Texts are UTF-8;
// a byte that does not start a well-formed sequence counts as one character
// of its own (U+FFFD), so malformed input never stops a walk.
namespace tovrin::edl::text {

// Every byte below 0x80.
inline bool isAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}
inline char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Decodes the code point at `pos` and advances `pos` past it.
char32_t nextCodePoint(std::string_view text, std::size_t& pos);

// A space separator (general category Zs) or U+0009.
bool isTrimSpace(char32_t codePoint);
// Removes spaces and tabs from both ends; line ends stay.
std::string_view trim(std::string_view text);

// Full locale-independent upper-casing.
std::string upper(std::string_view text);
// Whether the upper-cased text begins with `upperPrefix` (given upper-cased).
// Only as many characters of `text` as the prefix has are upper-cased.
bool upperStartsWith(std::string_view text, std::string_view upperPrefix);
// Drops the first `count` characters (code points).
std::string_view dropCharacters(std::string_view text, std::size_t count);
std::size_t characterCount(std::string_view text);

// Non-empty, and every character has a Unicode numeric type (decimal digit,
// digit or numeric).
bool isNumeric(std::string_view text);

// A decimal integer with an optional leading "+" or "-", ASCII digits only,
// within the signed 64-bit range; none for anything else.
std::optional<std::int64_t> readInteger(std::string_view text);

// "HH:MM:SS:FF" with ":" or ";" between two-digit ASCII fields: the form
// nearly every list writes, recognised without splitting.
inline bool isTwoDigitTimecode(std::string_view timecode) {
    if (timecode.size() != 11) return false;
    const auto digit = [&](std::size_t i) { return timecode[i] >= '0' && timecode[i] <= '9'; };
    const auto separator = [&](std::size_t i) { return timecode[i] == ':' || timecode[i] == ';'; };
    return digit(0) && digit(1) && separator(2) && digit(3) && digit(4) && separator(5) && digit(6) && digit(7) &&
           separator(8) && digit(9) && digit(10);
}

// Calls `visit(field)` for each non-empty text between ":" and ";"
// separators of a timecode; it returns false to stop.
template <typename Visit>
void forEachTimecodeField(std::string_view timecode, Visit&& visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= timecode.size(); ++i) {
        if (i == timecode.size() || timecode[i] == ':' || timecode[i] == ';') {
            if (i > start && !visit(timecode.substr(start, i - start))) return;
            start = i + 1;
        }
    }
}

// The bytes of `word` that lie below 0x0E or at 0x80 or above, marked by
// their top bit: only such bytes begin a line break. The lowest mark is
// exact; a higher one may be false (a borrow runs into the next byte), so
// text is searched for breaks eight bytes at a time, one candidate at a time.
inline std::uint64_t possibleBreaks(std::uint64_t word) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    return ((word - ones * 0x0E) | word) & (ones * 0x80);
}

// The first index from `i` whose byte may begin a line break (see
// possibleBreaks), or a byte of the last seven.
inline std::size_t skipToPossibleBreak(std::string_view text, std::size_t i) {
    std::uint64_t word;
    while (i + sizeof word <= text.size()) {
        std::memcpy(&word, text.data() + i, sizeof word);
        if (const std::uint64_t marks = possibleBreaks(word)) {
            // The first byte in memory is the lowest of the word on a
            // little-endian machine; elsewhere the word's bytes are tried in turn.
            if constexpr (std::endian::native == std::endian::little) {
                return i + static_cast<std::size_t>(__builtin_ctzll(marks)) / 8;
            }
            return i;
        }
        i += sizeof word;
    }
    return i;
}

// Cuts `text` into lines at LF, CR, VT, FF, U+0085, U+2028 and U+2029 and calls
// `visit(line)` for each; it returns false to stop. With `crlfIsOneBreak` a CR
// LF pair is one line end, else an empty line lies between the two.
template <typename Visit>
void forEachLine(std::string_view text, bool crlfIsOneBreak, Visit&& visit) {
    std::size_t start = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        i = skipToPossibleBreak(text, i);
        if (i == n) break;
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t breakLength = 0;
        if (byte == '\n' || byte == '\v' || byte == '\f') {
            breakLength = 1;
        } else if (byte == '\r') {
            breakLength = (crlfIsOneBreak && i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
        } else if (byte == 0xC2 && i + 1 < n && static_cast<unsigned char>(text[i + 1]) == 0x85) {
            breakLength = 2;
        } else if (byte == 0xE2 && i + 2 < n && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            breakLength = 3;
        }
        if (breakLength == 0) {
            ++i;
            continue;
        }
        if (!visit(text.substr(start, i - start))) return;
        i += breakLength;
        start = i;
    }
    visit(text.substr(start));
}

}  // namespace tovrin::edl::text
