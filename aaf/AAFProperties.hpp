#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/AAFByteOrder.hpp"
#include "aaf/AAFPropertyMap.hpp"
#include "aaf/AAFStoredForm.hpp"
#include "aaf/AAFValue.hpp"

namespace tovrin::aaf {

// The codec of an AAF storage's "properties" stream, and the UTF-16 text
// forms AAF uses. Layout, all integers little-endian:
//
//   offset  size    field
//   0       1       byte-order marker 0x4C ('L')
//   1       1       format version (0x20 when written, ignored when read)
//   2       2       entry count n
//   4       6 × n   entries: pid (u16), stored form (u16), value length (u16)
//   4 + 6n  Σ len   the values, in table order, back to back
//
// Bytes after the last value are ignored. Stored bytes are the truth: decode
// keeps each value's bytes and derives a typed value for display; encode
// writes the bytes back and never looks at the typed value.
namespace AAFProperties {

inline constexpr std::uint8_t littleEndianMarker = 0x4C;
inline constexpr std::uint8_t formatVersion = 0x20;
// Both the entry count and each value length are 16-bit fields.
inline constexpr std::size_t maxEntries = 0xFFFF;
inline constexpr std::size_t maxValueLength = 0xFFFF;

// A decoded weak object reference value:
//   index (u16), key pid (u16), key size k (u8), k key bytes.
struct WeakObjectReference {
    std::uint16_t index = 0;
    std::uint16_t keyPid = 0;
    std::vector<std::uint8_t> key;
    friend bool operator==(const WeakObjectReference&, const WeakObjectReference&) = default;
};

// The properties of one stream. A stream under 4 bytes holds none. Throws
// AAFError::corruptProperties("expected LE marker 0x4C") for another marker,
// and AAFCFBError::truncated() when the table or a value runs past the end (the
// whole stream is then lost, never half of it). Of two entries with one pid
// the later wins. A form number that is none of the known forms reads as
// `data` and keeps its number (AAFProperty::unknownForm).
AAFPropertyMap decode(std::span<const std::uint8_t> stream);
// The same, with the properties kept in `arena` (see AAFPropertyArena).
AAFPropertyMap decode(std::span<const std::uint8_t> stream, const std::shared_ptr<AAFPropertyArena>& arena);

// The stream of a property map, in pid order, each property's stored bytes
// and stored form number as they are. Throws AAFError::saveFailed when a value
// is longer than 65535 bytes or there are more than 65535 properties: the
// stream cannot describe them, and nothing is ever cut.
std::vector<std::uint8_t> encode(const AAFPropertyMap& properties);

// True when `stream` decodes to exactly these properties: the same pids with
// the same stored form numbers and bytes (typed values follow from those).
// Writing such a stream back unchanged keeps the object as it is, in the
// stored order and with whatever the stream holds past its last value. A
// stream that would not decode gives false.
bool decodesTo(std::span<const std::uint8_t> stream, const AAFPropertyMap& properties);

// The typed value of stored bytes of a form: weak references through
// weakReferenceValue, reference vectors and sets as `unknown`, strong
// references as `strongRef` of their UTF-16 name, everything else guessed.
AAFValue decodeValue(AAFStoredForm form, std::span<const std::uint8_t> bytes,
                     AAFByteOrder order = AAFByteOrder::little);

// The best reading of bytes with no declared type, first rule that applies:
// 16 bytes that are a UniqueID or hold 06 0E 2B 34 somewhere → auid; 4 bytes →
// bool for 0 and 1, else uint32; 8 bytes → int64; UTF-16 text → utf16String;
// otherwise data. Integers and text are read in `order`.
AAFValue guessValue(std::span<const std::uint8_t> bytes, AAFStoredForm form, AAFByteOrder order = AAFByteOrder::little);

// True for at least 4 bytes, an even count, and 16-bit units that up to the
// first 0x0000 hold a printable ASCII unit (or tab, LF, CR) and no unit at or
// above 0xD800.
bool looksLikeUTF16(std::span<const std::uint8_t> bytes, AAFByteOrder order = AAFByteOrder::little);

// The reference when the bytes are exactly 5 + k long with a key size k of 16
// or 32; none otherwise.
std::optional<WeakObjectReference> parseWeakObjectReference(std::span<const std::uint8_t> bytes);

// `weakRef` of the key's class name (16-byte keys the class-name table knows),
// else of the key's lower-case hex text; bytes that do not parse give `weakRef`
// of their hex text when there are exactly 16 of them, else `unknown`.
AAFValue weakReferenceValue(std::span<const std::uint8_t> bytes);

// Text of UTF-16 units up to the first 0x0000 unit or the last whole unit;
// ill-formed surrogates become U+FFFD.
std::string decodeUTF16String(std::span<const std::uint8_t> bytes, AAFByteOrder order = AAFByteOrder::little);

// UTF-16 units in `order` (code points above U+FFFF as surrogate pairs) and a
// 0x0000 terminator; "" gives just the terminator. Bytes that are not valid
// UTF-8 become U+FFFD.
std::vector<std::uint8_t> encodeUTF16String(std::string_view text, AAFByteOrder order = AAFByteOrder::little);

}  // namespace AAFProperties
}  // namespace tovrin::aaf
