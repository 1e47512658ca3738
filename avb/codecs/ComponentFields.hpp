#pragma once

// Field readers shared by the timeline codecs (components, track groups,
// effect parameters, positions): each reads one primitive and stores it under
// its key in the value case that the field takes.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "avb/AVBClassId.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"
#include "avb/AVBValue.hpp"
#include "avb/AVBWriter.hpp"

namespace tovrin::avb::codecs::fields {

// The readers of fixed-size fields take an AVBReader or, inside a run read
// through readFixed, an AVBFixedRun.

template <typename In>
inline void i32(In& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = r.readInt32();
    map.setMade(key, [v]() noexcept { return AVBValue::int_(v); });
}
template <typename In>
inline void i16(In& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = r.readInt16();
    map.setMade(key, [v]() noexcept { return AVBValue::int_(v); });
}
template <typename In>
inline void u16(In& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = r.readUInt16();
    map.setMade(key, [v]() noexcept { return AVBValue::int_(v); });
}
template <typename In>
inline void byte(In& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = r.readUInt8();
    map.setMade(key, [v]() noexcept { return AVBValue::int_(v); });
}
// A byte read as two's complement: 0xFF is -1.
template <typename In>
inline void signedByte(In& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = static_cast<std::int8_t>(r.readUInt8());
    map.setMade(key, [v]() noexcept { return AVBValue::int_(v); });
}
template <typename In>
inline void boolean(In& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = r.readBool();
    map.setMade(key, [v]() noexcept { return AVBValue::bool_(v); });
}
template <typename In>
inline void ref(In& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = r.readUInt32();
    map.setMade(key, [v]() noexcept { return AVBValue::ref(v); });
}
template <typename In>
inline void u32(In& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = r.readUInt32();
    map.setMade(key, [v]() noexcept { return AVBValue::uint(v); });
}
inline void u64(AVBReader& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = r.readUInt64();
    map.setMade(key, [v]() noexcept { return AVBValue::uint(v); });
}
inline void float64(AVBReader& r, AVBFields& map, AVBLiteralKey key) {
    const auto v = r.readDouble();
    map.setMade(key, [v]() noexcept { return AVBValue::double_(v); });
}
inline void string(AVBReader& r, AVBFields& map, const AVBKey& key) {
    map.set(key, r.readStringValue(false));
}

// An extension item: its type byte, then the value.
template <typename In>
inline void itemType(In& r, std::uint8_t type) {
    r.expectTag(type);
}

// A byte length read as signed, then that many bytes.
inline void signedData(AVBReader& r, AVBFields& map, const AVBKey& key) {
    const std::uint64_t size = readSignedCount32(r);
    map.set(key, AVBValue::data(r.readData(size)));
}

// Room for `count` rows, but never more than the remaining bytes can hold at
// `minBytesEach` bytes a row; a longer list still fails when the bytes run out.
template <typename T>
void reserveRows(std::vector<T>& rows, std::uint64_t count, const AVBReader& r, std::uint64_t minBytesEach) {
    const auto fit = static_cast<std::uint64_t>(r.remaining()) / minBytesEach;
    rows.reserve(static_cast<std::size_t>(std::min(count, fit)));
}

// Writes an extension block's marker, id and one item type byte.
inline void beginItem(AVBWriter& w, std::uint8_t id, std::uint8_t type) {
    AVBLevel::beginExtension(w, id);
    w.writeUInt8(type);
}

// A length written as u32 and read back as signed: at most 2147483647.
inline void signedLength(AVBFieldWriter& out, std::string_view key, std::uint64_t size) {
    AVBLevel::checkCount(out.classId(), key, size, 0x7FFFFFFF);
    out.writer().writeUInt32(static_cast<std::uint32_t>(size));
}

// The entry of a family's table of class chains whose `classId` is the code;
// a code outside the table is not the family's.
template <typename Chain, std::size_t N>
const Chain* findChain(const Chain (&chains)[N], std::string_view classId) noexcept {
    for (const auto& chain : chains)
        if (sameClassCode(chain.classId, classId)) return &chain;
    return nullptr;
}
template <typename Chain, std::size_t N>
const Chain& chainOf(const Chain (&chains)[N], std::string_view classId) {
    if (const Chain* chain = findChain(chains, classId)) return *chain;
    throw AVBError::cannotEncode(std::string(classId));
}
// The field hint of a family's class: `hints` has one per entry of `chains`,
// and a last one for a code outside the table.
template <typename Chain, std::size_t N>
AVBFieldHint& hintOf(const Chain (&chains)[N], AVBFieldHint (&hints)[N + 1], const Chain* chain) noexcept {
    return hints[chain ? static_cast<std::size_t>(chain - chains) : N];
}

constexpr std::uint8_t kItemBool = 0x42;    // 'B'
constexpr std::uint8_t kItemI16 = 0x45;     // 'E'
constexpr std::uint8_t kItemI32 = 0x47;     // 'G'
constexpr std::uint8_t kItemRef = 0x48;     // 'H'
constexpr std::uint8_t kItemDouble = 0x4B;  // 'K'
constexpr std::uint8_t kItemU64 = 0x4D;     // 'M'
constexpr std::uint8_t kItemBytes = 0x41;   // 'A'

}  // namespace tovrin::avb::codecs::fields
