/*
 * Derives the forms of a UTF-8 name that lookups and ordering compare, taking an ASCII shortcut
 * where the platform's Unicode conversion would change nothing more.
 */
#include "aaf/AAFCompoundFileText.hpp"

#include <algorithm>

#include "platform/Unicode.hpp"

namespace tovrin::aaf::cfbtext {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string upperName(std::string_view utf8) {
    if (!isAscii(utf8)) return platform::toUpper(utf8);
    std::string upper(utf8);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::size_t characterCount(std::string_view utf8) {
    // Counts the bytes that are not continuation bytes (10xxxxxx), so "é", stored as C3 A9, counts
    // once.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string lookupKey(std::uint32_t parent, std::string_view name) {
    std::string key;
    auto count = static_cast<std::uint32_t>(characterCount(name));
    for (std::uint32_t value : {parent, count}) {
        // Four bytes each, low byte first: the fixed eight-byte prefix cannot run into the name.
        // Parent 1 with "ab" gives 01 00 00 00 02 00 00 00, then "AB".
        for (int shift = 0; shift < 32; shift += 8) key.push_back(static_cast<char>((value >> shift) & 0xFF));
    }
    key += upperName(name);
    return key;
}

std::string canonicalName(std::string_view utf8) {
    if (isAscii(utf8)) return std::string(utf8);
    return platform::toNFC(utf8);
}

}  // namespace tovrin::aaf::cfbtext
