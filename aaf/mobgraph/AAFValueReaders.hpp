#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFProperty.hpp"

// Typed readings of a property's stored bytes, and the texts of storage
// names. Every multi-byte number is little-endian, as the properties stream
// is. None of them throws: a value too short for its layout, a number that
// does not read or a text that does not decode gives an absent result.
namespace tovrin::aaf {

using ByteSpan = std::span<const std::uint8_t>;

struct AAFRational {
    std::int32_t numerator = 0;
    std::int32_t denominator = 1;
    friend bool operator==(const AAFRational&, const AAFRational&) = default;
};

struct AAFRGBColor {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    friend bool operator==(const AAFRGBColor&, const AAFRGBColor&) = default;
};

// An indirect value:
//   offset 0   1 byte    0x4C
//   offset 1   16 bytes  type identifier, as stored
//   offset 17  rest      payload, possibly empty
struct AAFIndirectValue {
    AAFAuid typeID;
    std::vector<std::uint8_t> payload;
    friend bool operator==(const AAFIndirectValue&, const AAFIndirectValue&) = default;
};

// 8 bytes or more: the first 8 as a signed 64-bit value; 4 to 7: the first 4
// as a signed 32-bit value; fewer: absent.
std::optional<std::int64_t> integerFromData(ByteSpan bytes) noexcept;
// The first 4 bytes; absent when there are fewer.
std::optional<std::uint32_t> uint32FromData(ByteSpan bytes) noexcept;
// Numerator from bytes 0-3, denominator from 4-7; absent when shorter or when
// the denominator is 0.
std::optional<AAFRational> rationalFromData(ByteSpan bytes) noexcept;
// Consecutive signed 32-bit values; 1 to 3 trailing bytes are ignored.
std::vector<std::int32_t> int32ListFromData(ByteSpan bytes);
// Red at 0, green at 2, blue at 4; absent under 6 bytes.
std::optional<AAFRGBColor> rgbColorFromData(ByteSpan bytes) noexcept;
// The last 16 bytes: the key of a weak reference, or a whole identifier.
std::optional<AAFAuid> weakReferenceKey(ByteSpan bytes) noexcept;
// Exactly 8 or 16 bytes: 3 2 1 0 5 4 7 6, then bytes 8-15 as they are (the
// stored form of a GUID turned to its text order); other lengths unchanged.
std::vector<std::uint8_t> swapGUIDByteOrder(ByteSpan bytes);

// UTF-16LE units up to the first 0x0000 unit (an odd last byte dropped);
// absent when no unit precedes the end or the units are not valid UTF-16.
// AAFProperties::decodeUTF16String gives "" where this gives none.
std::optional<std::string> utf16TextFromData(ByteSpan bytes);
std::optional<AAFIndirectValue> decodeIndirectValue(ByteSpan bytes);
// uint32FromData of an indirect value's payload, whatever its type.
std::optional<std::uint32_t> indirectUInt32(ByteSpan bytes);

// A text blob tagged "PUVA", found anywhere in the value; offsets from the
// tag:
//   0   4 bytes   50 55 56 41
//   4   32 bytes  not read
//   36  4 bytes   text length n
//   40  n bytes   UTF-8, possibly ending early at a zero byte
// A length of 0 or one that runs past the end takes everything from 40 on.
std::optional<std::string> taggedBlobText(ByteSpan bytes);
// The text a tagged value shows: a tagged blob; else an indirect value of the
// String type as UTF-16 text; else a payload of 4 or 8 bytes as a signed
// number in decimal, or UTF-16 text, or UTF-8 up to its first zero byte.
std::optional<std::string> indirectValueText(ByteSpan bytes);
// For values known to hold text: a tagged blob; else an indirect value's
// payload as UTF-16, or UTF-8 up to its first zero byte; a payload that
// starts with the blob tag gives none.
std::optional<std::string> indirectStringText(ByteSpan bytes);

// Elements of vector and set properties are stored as "<name>-<pid>{<hex
// index>}". The index of such a name (an optional sign and hex digits between
// the last "{" and the last "}"), or INT64_MAX when there is none.
std::int64_t elementIndexKey(std::string_view text) noexcept;
// Stable sort by elementIndexKey of each path's last component, so elements
// whose index does not read come last in the order they came.
void sortByElementIndex(std::vector<std::string>& paths);
// A text of the element-storage shape: ends with "}", and the last "-" stands
// four hex digits before the last "{", with at least one hex digit between
// that "{" and the final "}". Full-width digits count as hex digits.
bool isElementStorageName(std::string_view text);
// The path of a strongly referenced child: the parent path and the UTF-16
// storage name the property holds ("/" and the name under the root). None
// for another stored form or an empty name.
std::optional<std::string> strongReferencePath(std::string_view parentPath, const AAFProperty& property);
// The parent path joined with a child storage name, never "//".
std::string childPath(std::string_view parentPath, std::string_view name);

}  // namespace tovrin::aaf
