#pragma once

// Generated AAF object trees for the AAF benchmarks, laid out as AAF writers
// lay them out: Header → Content → Mobs{i}, five storages per mob (the mob,
// two slots, a segment below each), each with a "properties" stream and the
// index streams of its collections; optionally EssenceData objects under
// Content beside the mobs.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "aaf/AAFCompoundFile.hpp"

namespace tovrin::bench::aaftrees {

using aaf::AAFAuid;
using aaf::AAFCFBNode;
using Bytes = std::vector<std::uint8_t>;

inline void putLE16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// A properties stream as an AAF writer lays it out: the entry table, then the
// values. Each entry is (pid, stored form, value).
inline Bytes propertiesStream(const std::vector<std::tuple<std::uint16_t, std::uint16_t, Bytes>>& entries) {
    Bytes out{0x4C, 0x20};
    putLE16(out, static_cast<std::uint16_t>(entries.size()));
    for (const auto& [pid, form, value] : entries) {
        putLE16(out, pid);
        putLE16(out, form);
        putLE16(out, static_cast<std::uint16_t>(value.size()));
    }
    for (const auto& entry : entries) out.insert(out.end(), std::get<2>(entry).begin(), std::get<2>(entry).end());
    return out;
}

inline Bytes utf16(const std::string& text) {
    Bytes out;
    for (char c : text) putLE16(out, static_cast<std::uint8_t>(c));
    putLE16(out, 0);
    return out;
}

inline Bytes le(std::uint64_t v, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return out;
}

inline Bytes pattern(std::size_t size, std::uint32_t seed) {
    Bytes out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return out;
}

// Weak reference to a data definition: index, key pid, key size, 16-byte key.
inline Bytes weakReference(std::uint32_t seed) {
    Bytes out{0x02, 0x00, 0x01, 0x00, 16};
    Bytes key = pattern(16, seed);
    out.insert(out.end(), key.begin(), key.end());
    return out;
}

constexpr std::uint16_t kData = 0x82;
constexpr std::uint16_t kDataStream = 0x42;
constexpr std::uint16_t kStrongRef = 0x22;
constexpr std::uint16_t kStrongRefVector = 0x32;
constexpr std::uint16_t kStrongRefSet = 0x3A;
constexpr std::uint16_t kWeakRef = 0x02;

// An AAF class id of the kind AAF writers store: 0D 01 01 01 01 01 kk 00 06 0E 2B 34 02 06 01 01.
inline AAFAuid classID(std::uint8_t kind) {
    return AAFAuid{std::array<std::uint8_t, 16>{0x0D, 0x01, 0x01, 0x01, 0x01, 0x01, kind, 0x00, 0x06, 0x0E, 0x2B, 0x34,
                                                0x02, 0x06, 0x01, 0x01}};
}

inline AAFCFBNode mob(std::uint32_t i) {
    AAFCFBNode node;
    char name[32];
    std::snprintf(name, sizeof name, "Mobs-1901{%x}", i);
    node.name = name;
    node.classID = classID(0x34);
    node.streams["properties"] = propertiesStream({{0x4401, kData, pattern(32, i)},
                                                   {0x4402, kData, utf16("Clip " + std::to_string(i))},
                                                   {0x4403, kStrongRefVector, utf16("Slots-4403")},
                                                   {0x4404, kData, le(0x0123456789ull + i, 8)},
                                                   {0x4409, kData, le(0x0123456789ull + 2 * i, 8)}});
    node.streams["Slots-4403 index"] = pattern(10 + 16 * 2, i);
    for (std::uint32_t s = 0; s < 2; ++s) {
        AAFCFBNode segment{"Segment-4803", classID(0x0F), {}, {}, {}, {}};
        segment.streams["properties"] = propertiesStream({{0x0201, kWeakRef, weakReference(i + s)},
                                                          {0x0202, kData, le(1000 + i, 8)},
                                                          {0x1101, kData, pattern(32, i + 7)},
                                                          {0x1102, kData, le(s + 1, 4)},
                                                          {0x1201, kData, le(i * 10, 8)}});
        AAFCFBNode slot{"Slots-4403{" + std::to_string(s) + "}", classID(0x3B), {std::move(segment)}, {}, {}, {}};
        slot.streams["properties"] = propertiesStream({{0x4801, kData, le(s + 1, 4)},
                                                       {0x4802, kData, utf16(s == 0 ? "V1" : "A1")},
                                                       {0x4803, kStrongRef, utf16("Segment-4803")},
                                                       {0x4804, kData, le(s + 1, 4)},
                                                       {0x4B01, kData, le(0x000000010000001Eull, 8)},
                                                       {0x4B02, kData, le(0, 8)}});
        node.children.push_back(std::move(slot));
    }
    return node;
}

// An EssenceData object, its media in the stream "Data-2702" that its Data
// property names; the caller gives the stream.
inline AAFCFBNode essenceData(std::uint32_t i) {
    AAFCFBNode node;
    node.name = "EssenceData-1902{" + std::to_string(i) + "}";
    node.classID = classID(0x23);
    Bytes streamName{0x4C};  // the byte order, then the stream's name
    const Bytes name = utf16("Data-2702");
    streamName.insert(streamName.end(), name.begin(), name.end());
    node.streams["properties"] =
        propertiesStream({{0x2701, kData, pattern(32, 1000 + i)}, {0x2702, kDataStream, streamName}});
    return node;
}

// Header-2 → Content-3b03, with `storages` / 5 mobs below it and the
// `essence` objects beside them.
inline AAFCFBNode header(std::uint32_t storages, std::vector<AAFCFBNode> essence = {}) {
    AAFCFBNode content{"Content-3b03", classID(0x18), {}, {}, {}, {}};
    const auto mobs = storages / 5;
    const auto essences = static_cast<std::uint32_t>(essence.size());
    if (essences == 0) {
        content.streams["properties"] = propertiesStream({{0x1901, kStrongRefVector, utf16("Mobs-1901")}});
    } else {
        content.streams["properties"] = propertiesStream(
            {{0x1901, kStrongRefVector, utf16("Mobs-1901")}, {0x1902, kStrongRefSet, utf16("EssenceData-1902")}});
        content.streams["EssenceData-1902 index"] = pattern(10 + 36 * std::size_t{essences}, essences);
    }
    content.streams["Mobs-1901 index"] = pattern(10 + 20 * std::size_t{mobs}, mobs);
    for (std::uint32_t i = 0; i < mobs; ++i) content.children.push_back(mob(i));
    for (AAFCFBNode& object : essence) content.children.push_back(std::move(object));
    AAFCFBNode top{"Header-2", classID(0x2F), {std::move(content)}, {}, {}, {}};
    top.streams["properties"] = propertiesStream(
        {{0x3B03, kStrongRef, utf16("Content-3b03")}, {0x3B0A, kData, le(0x10001, 4)}, {0x3B06, kData, le(0, 8)}});
    return top;
}

// The root's "properties" stream, naming the header.
inline Bytes rootProperties() {
    return propertiesStream({{0x0002, kStrongRef, utf16("Header-2")}});
}

}  // namespace tovrin::bench::aaftrees
