#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Unicode rules through ICU. Every function takes and gives UTF-8; input that
// is not valid UTF-8 is treated with U+FFFD in place of each bad sequence.
namespace tovrin::platform {

std::string toNFC(std::string_view utf8);
// Canonical equivalence: equal NFC forms.
bool canonicallyEqual(std::string_view a, std::string_view b);
// Full (locale-independent) upper-casing, so "ß" becomes "SS".
std::string toUpper(std::string_view utf8);
std::string toLower(std::string_view utf8);
// Finder-like ordering: case- and diacritic-insensitive at first, digits
// compared by numeric value ("file2" < "file10"). Negative, zero or positive.
int localizedStandardCompare(std::string_view a, std::string_view b);
// The same collation without numeric ordering ("V10" before "V2"), for lists
// sorted case-insensitively by name. Texts it finds equal ("Edit" and "EDIT")
// give 0, so the caller breaks the tie.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
// User-perceived characters (extended grapheme clusters).
std::size_t graphemeCount(std::string_view utf8);
// The text up to the end of its `count`-th user-perceived character; the
// whole text when it has no more than `count`. Never splits a cluster.
std::string graphemePrefix(std::string_view utf8, std::size_t count);
// Unicode White_Space plus the controls U+0009..U+000D and U+0085, both ends.
std::string trimWhitespace(std::string_view utf8);
bool isAlphabetic(char32_t codePoint);
// General category Zs (the space separators, U+0020 and U+00A0 among them).
bool isSpaceSeparator(char32_t codePoint);
// Any numeric type: decimal digits of every script, other digits, numerals.
bool hasNumericType(char32_t codePoint);

// Decodes a legacy code page through ICU's converter of that name ("ibm-866",
// "macos-7_3-10.2", "windows-1251"). None when a byte has no mapping or the
// converter is not known. Opens a converter per call: safe on any thread.
std::optional<std::string> decodeCodePage(std::span<const std::uint8_t> bytes, const char* converterName);

}  // namespace tovrin::platform
