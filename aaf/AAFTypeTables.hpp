#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "aaf/AAFAuid.hpp"
#include "aaf/AAFByteOrder.hpp"

namespace tovrin::aaf {

// The registered AAF and MXF object model: classes, properties and types as
// the SMPTE metadictionaries define them, generated into AAFTypeTables.cpp by
// aaf/tools/generate_type_tables.py. Every identifier is a UL in its
// registered byte order; AAF files store the same labels as AUIDs (see
// auidOfUL), MXF files as the ULs themselves.

// How a type lays out its bytes.
enum class AAFTypeKind : std::uint8_t {
    integer,                // `size` bytes, `isSigned`
    character,              // one code unit of its `charset`, `size` bytes
    string,                 // `element` characters up to a zero unit or the end
    enumeration,            // an integer `element` whose values have names
    extendibleEnumeration,  // an AUID whose values have names
    record,                 // members back to back
    fixedArray,             // `count` elements
    variableArray,          // as many elements as the bytes hold
    set,                    // as many elements as the bytes hold, unordered
    strongReference,        // an owned object of class `target`
    weakReference,          // a definition of class `target`, by its key
    rename,                 // another name of `element`
    indirect,               // a type id followed by a value of that type
    opaque,                 // bytes the toolkit does not read
    stream,                 // the bytes of a stream, not a property value
};

// How a character type codes text. The registers define the UTF-16 unit of
// AAF strings and the single bytes of MXF's ISO7 and UTF-8 strings.
enum class AAFCharacterSet : std::uint8_t {
    none,   // not a character type
    utf16,  // a UTF-16 code unit in the value's byte order
    ascii,  // a 7-bit US-ASCII byte
    utf8,   // a UTF-8 code unit
};

// The row number that stands for no row.
inline constexpr std::uint16_t kNoTableRow = 0xFFFF;

using AAFULBytes = std::array<std::uint8_t, 16>;

struct AAFClassRow {
    AAFULBytes ul;
    std::string_view name;
    std::uint16_t parent;  // row in classes(), or kNoTableRow for a root
    bool concrete;
};

struct AAFTypeRow {
    AAFULBytes ul;
    std::string_view name;
    AAFTypeKind kind;
    std::uint8_t size;  // integers: 1, 2, 4 or 8; characters: 2 for UTF-16, else 1
    bool isSigned;
    std::uint16_t element;    // row in types(): element, renamed or enumerated integer type
    std::uint16_t target;     // row in classes(): the class a reference names
    std::uint32_t count;      // fixed arrays: the element count
    std::uint16_t firstPart;  // enumerations: row in enumValues(); records: row in recordMembers()
    std::uint16_t partCount;
    AAFCharacterSet charset;  // characters
};

struct AAFEnumValueRow {
    std::string_view name;
    std::int64_t value;
};

struct AAFRecordMemberRow {
    std::string_view name;
    std::uint16_t type;  // row in types()
};

struct AAFPropertyRow {
    std::uint16_t pid;  // the AAF pid and MXF local tag; 0 where only the primer gives one
    std::string_view name;
    AAFULBytes ul;
    std::uint16_t owner;  // row in classes()
    std::uint16_t type;   // row in types()
};

namespace AAFTypeTables {

// The generated rows. properties() is ordered by pid.
std::span<const AAFClassRow> classes() noexcept;
std::span<const AAFTypeRow> types() noexcept;
std::span<const AAFEnumValueRow> enumValues() noexcept;
std::span<const AAFRecordMemberRow> recordMembers() noexcept;
std::span<const AAFPropertyRow> properties() noexcept;

// The registered property with this pid; none for pid 0, which the
// registers give to every property that has only a dynamic tag.
const AAFPropertyRow* propertyByPid(std::uint16_t pid) noexcept;
// The registered property, class or type whose UL equals `ul` but for its
// version byte (byte 7); classes also match whatever their set coding (byte
// 5), which files write as 06 (AAF) or 53 (MXF local sets) where the
// register writes 7f.
const AAFPropertyRow* propertyByUL(const AAFAuid& ul) noexcept;
const AAFClassRow* classByUL(const AAFAuid& ul) noexcept;
const AAFTypeRow* typeByUL(const AAFAuid& ul) noexcept;
// The row of a registered name (the register's symbol: "Rational", "Sequence").
const AAFTypeRow* typeByName(std::string_view name) noexcept;
const AAFClassRow* classByName(std::string_view name) noexcept;

std::uint16_t rowOf(const AAFTypeRow& row) noexcept;
std::uint16_t rowOf(const AAFClassRow& row) noexcept;

// A UL as an AAF file stores it as an AUID: the AUID's Data1, Data2 and
// Data3 are the UL's last eight bytes and Data4 its first eight, so the two
// halves trade places, and Data1..Data3 are written in the file's byte order.
AAFAuid auidOfUL(const AAFAuid& ul, AAFByteOrder order = AAFByteOrder::little) noexcept;
// The inverse of auidOfUL, for any 16 bytes.
AAFAuid ulOfAuid(const AAFAuid& auid, AAFByteOrder order = AAFByteOrder::little) noexcept;
// True when the AUID is a stored UL (its Data4 starts 06 0E 2B 34).
bool isStoredUL(const AAFAuid& auid) noexcept;
AAFAuid ulOf(const AAFULBytes& bytes) noexcept;

}  // namespace AAFTypeTables
}  // namespace tovrin::aaf
