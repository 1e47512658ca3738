#pragma once

// Field helpers shared by the levels of the media-descriptor and locator
// families: counted byte runs and reference lists whose counts come from the
// file, and the extension items that recur (a type byte, then one value).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "avb/AVBClassId.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"

namespace tovrin::avb::codecs::descriptor_fields {

constexpr std::uint8_t kItemA = 0x41;  // length-prefixed bytes
constexpr std::uint8_t kItemB = 0x42;  // bool
constexpr std::uint8_t kItemD = 0x44;  // byte
constexpr std::uint8_t kItemE = 0x45;  // u16
constexpr std::uint8_t kItemG = 0x47;  // u32
constexpr std::uint8_t kItemH = 0x48;  // u32 or reference
constexpr std::uint8_t kItemK = 0x4B;  // double
constexpr std::uint8_t kItemL = 0x4C;  // counted text
constexpr std::uint8_t kItemM = 0x4D;  // 64-bit
constexpr std::uint8_t kItemP = 0x50;  // UUID

constexpr std::uint64_t kMaxInt16 = 32767;
constexpr std::uint64_t kMaxUInt16 = 65535;
constexpr std::uint64_t kMaxInt32 = 2147483647;
constexpr std::uint64_t kMaxUInt32 = 4294967295;

// `count` u32 chunk indices; the count is checked against the bytes left
// before anything is reserved.
inline AVBValue readRefs(AVBReader& r, std::uint64_t count) {
    r.requireElements(count, 4);
    std::vector<std::uint32_t> refs;
    refs.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) refs.push_back(r.readUInt32());
    return AVBValue::refs(std::move(refs));
}

inline AVBValue readBytes(AVBReader& r, std::uint64_t count) {
    if (count > static_cast<std::uint64_t>(r.remaining())) throw AVBError::truncated();
    return AVBValue::data(r.readData(static_cast<std::int64_t>(count)));
}

// The elements of a `refs` (else none) behind a u16 or u32 count of at most `max`.
inline void writeRefs16(AVBFieldWriter& out, std::string_view key, std::uint64_t max) {
    const auto refs = refsOf(out.map(), key);
    AVBLevel::checkCount(out.classId(), key, refs.size(), max);
    out.writer().writeUInt16(static_cast<std::uint16_t>(refs.size()));
    for (auto ref : refs) out.writer().writeUInt32(ref);
}
inline void writeRefs32(AVBFieldWriter& out, std::string_view key, std::uint64_t max) {
    const auto refs = refsOf(out.map(), key);
    AVBLevel::checkCount(out.classId(), key, refs.size(), max);
    out.writer().writeUInt32(static_cast<std::uint32_t>(refs.size()));
    for (auto ref : refs) out.writer().writeUInt32(ref);
}

// The range rule for a byte run whose length field holds at most `max`.
inline void checkByteCount(const AVBFieldWriter& out, std::string_view key, std::uint64_t size, std::uint64_t max) {
    if (size > max)
        throw AVBLevel::rangeError(out.classId(), key, std::to_string(size) + " bytes",
                                   "at most " + std::to_string(max));
}

// The bytes of a `data` (else none) behind a u16 or u32 length of at most `max`.
inline void writeBytes16(AVBFieldWriter& out, std::string_view key, std::uint64_t max) {
    const auto bytes = bytesOf(out.map(), key);
    checkByteCount(out, key, bytes.size(), max);
    out.writer().writeUInt16(static_cast<std::uint16_t>(bytes.size()));
    out.writer().writeData(bytes);
}
inline void writeBytes32(AVBFieldWriter& out, std::string_view key, std::uint64_t max) {
    const auto bytes = bytesOf(out.map(), key);
    checkByteCount(out, key, bytes.size(), max);
    out.writer().writeUInt32(static_cast<std::uint32_t>(bytes.size()));
    out.writer().writeData(bytes);
}

// The extension loop of a level that knows only block 0x01: `readItem` reads
// its item after the type byte (none when `itemType` is 0, for a MobID).
template <typename ReadItem>
void readOnlyBlock(AVBReader& r, std::string_view levelCode, std::uint8_t itemType, ReadItem&& readItem) {
    AVBLevel::readExtensions(r, levelCode, [&](std::uint8_t id) {
        if (id != 0x01) return false;
        if (itemType != 0) r.expectTag(itemType);
        readItem();
        return true;
    });
}

// Finds a class code's level chain in a family's table. Inlined: once per
// object read, and a call costs about what the first entry's test does.
template <typename Chain, std::size_t N>
[[gnu::always_inline]] inline std::optional<Chain> chainIn(const std::pair<std::string_view, Chain> (&table)[N],
                                                           std::string_view classId) {
    for (const auto& [code, chain] : table)
        if (sameClassCode(code, classId)) return chain;
    return std::nullopt;
}

// Starts extension block `id` with its first item type byte when `key` is
// present, whatever its case; the caller then writes the item.
inline bool beginBlock(AVBFieldWriter& out, std::uint8_t id, std::string_view key, std::uint8_t itemType) {
    if (!out.map().contains(key)) return false;
    AVBLevel::beginExtension(out.writer(), id);
    out.writer().writeUInt8(itemType);
    return true;
}

// An `int` (else `fallback`) as the 32 bits of an i32 field.
inline void writeInt32Or(AVBFieldWriter& out, std::string_view key, std::int32_t fallback) {
    out.writer().writeInt32(intValue(out.map(), key).value_or(fallback));
}

}  // namespace tovrin::avb::codecs::descriptor_fields
