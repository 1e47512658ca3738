#pragma once

// The fixed runs of the component family's levels, shared by the level by
// level reads (ComponentCodec.cpp) and the reads of a whole object in one run
// (ComponentWholeReads.cpp). The whole-object reads sit in a unit of their
// own: inlined next to the level reads, the runs made that unit too large for
// the compiler to inline what each of them needs.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "avb/AVBByteOrder.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/AVBReader.hpp"
#include "avb/AVBValue.hpp"
#include "avb/codecs/ComponentFields.hpp"

namespace tovrin::avb::codecs::runs {

// --- Component level: 02 03, two refs, i16, a rate, two texts, three refs;
// then its extensions.

// Most components have neither a name nor an effect id: then the level up
// to its extensions is fixed-size (18 bytes, two empty text counts, 12
// bytes) and is read as one run.
constexpr std::size_t kNameCountAt = 18, kComponentFixedBytes = 34;

// Whether the `kComponentFixedBytes` at `at` are such a run.
inline bool isComponentRun(const std::uint8_t* at) noexcept {
    const auto emptyCountAt = [](const std::uint8_t* p) noexcept {
        std::uint16_t count;
        std::memcpy(&count, p, sizeof count);
        return AVBReader::isEmptyTextCount(count);
    };
    return emptyCountAt(at + kNameCountAt) && emptyCountAt(at + kNameCountAt + 2);
}

// Whether a level of `version` starts at `at`: its 0x02 and version byte,
// compared as one word.
inline bool startsLevel(const std::uint8_t* at, std::uint8_t version) noexcept {
    const std::uint8_t start[2] = {AVBLevel::kStart, version};
    return std::memcmp(at, start, sizeof start) == 0;
}

// The fixed fields before the two texts (18 bytes) and after them (12 bytes).
template <typename In>
[[gnu::always_inline]] inline void readComponentHead(In& in, AVBFields& map) {
    AVBLevel::begin(in, 3);
    fields::ref(in, map, "left_bob");
    fields::ref(in, map, "right_bob");
    fields::i16(in, map, "media_kind_id");
    readRate(in, map, kEditRateKeys);
}
template <typename In>
[[gnu::always_inline]] inline void readComponentTail(In& in, AVBFields& map) {
    fields::ref(in, map, "attributes");
    fields::ref(in, map, "session_attrs");
    fields::ref(in, map, "precomputed");
}

// The level as such a run: its two texts are empty.
template <typename In>
[[gnu::always_inline]] inline void readComponentRunFields(In& in, AVBFields& map) {
    readComponentHead(in, map);
    const std::uint16_t nameCount = in.readUInt16();
    map.setMade("name", [nameCount]() noexcept { return AVBReader::emptyTextValue(nameCount); });
    const std::uint16_t effectCount = in.readUInt16();
    map.setMade("effect_id", [effectCount]() noexcept { return AVBReader::emptyTextValue(effectCount); });
    readComponentTail(in, map);
}

// --- Clip level: 02 01, i32 "length"; no extension blocks, no end byte.

template <typename In>
[[gnu::always_inline]] inline void readClipFields(In& in, AVBFields& map) {
    AVBLevel::begin(in, 1);
    fields::i32(in, map, "length");
}
constexpr std::size_t kClipBytes = 6;

// --- Source Clip level: 02 03, u32 lo, u32 hi, i16 track, i32 start; block 1 the MobID; 03.

template <typename In>
[[gnu::always_inline]] inline void readSourceClipFields(In& in, AVBFields& map) {
    AVBLevel::begin(in, 3);
    fields::u32(in, map, "mob_id_lo");
    fields::u32(in, map, "mob_id_hi");
    fields::i16(in, map, "track_id");
    fields::i32(in, map, "start_time");
}

// Most clips of a bin carry no MobID block: the level, its end byte
// included, is then a fixed run of 17 bytes.
constexpr std::size_t kSourceClipFixedBytes = 16;
constexpr std::size_t kSourceClipRunBytes = kSourceClipFixedBytes + 1;

// --- Sequence level: 02 03, u32 count (unsigned), count × u32 refs, 03.

constexpr std::size_t kSequenceHeadBytes = 6;

// The `count` references of a sequence level whose header, references and
// end byte are all at `at`, as its "components".
AVBValue sequenceRefs(const std::uint8_t* at, std::uint32_t count, AVBByteOrder order);

// Read a source clip or a sequence whose every level is in its common form
// as one run, or read nothing and give false.
bool decodeWholeSourceClip(AVBReader& r, AVBFields& map);
bool decodeWholeSequence(AVBReader& r, AVBFields& map);

}  // namespace tovrin::avb::codecs::runs
