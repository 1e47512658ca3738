#pragma once

// Generated bins for the AVB benchmarks, written with the toolkit's own
// writer and codecs so that they are what a file holding them reads as.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "avb/AVBCodecs.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBWriter.hpp"

namespace tovrin::bench {

// The codec's payload for the map, or filler bytes of a typical size where the
// build has no codec for the class, so file sizes stay comparable.
inline avb::AVBBytes encodeOrFill(std::string_view classId, const avb::AVBPropertyMap& map, avb::AVBByteOrder order,
                                  std::size_t fillerBytes) {
    try {
        return avb::AVBCodecs::encode(classId, map, order, {}).toVector();
    } catch (const avb::AVBError&) {
        avb::AVBBytes filler(fillerBytes, 0x5A);
        if (!filler.empty()) filler.front() = 0x02;
        return filler;
    }
}

// A mob's or a clip's MobID as its two words.
inline void words(avb::AVBPropertyMap& map, std::uint32_t hi, std::uint32_t lo) {
    map.set("mob_id_hi", avb::AVBValue::uint(hi));
    map.set("mob_id_lo", avb::AVBValue::uint(lo));
}

// A track row of a mob, with the flags that make the codec write its index.
inline avb::AVBPropertyMap trackOf(std::uint32_t component, std::int32_t index) {
    avb::AVBPropertyMap row;
    row.set("flags", avb::AVBValue::int_(0x005));
    row.set("index", avb::AVBValue::int_(index));
    row.set("component", avb::AVBValue::ref(component));
    return row;
}

// Writes a bin: the header, then objects added one by one.
class AVBBinWriter {
public:
    AVBBinWriter(avb::AVBByteOrder order, std::uint32_t objects, std::uint32_t root, std::size_t reserveBytes)
        : w_(order) {
        w_.reserve(reserveBytes);
        const bool little = order == avb::AVBByteOrder::little;
        w_.writeData(avb::AVBBytes{static_cast<std::uint8_t>(little ? 0x06 : 0x00),
                                   static_cast<std::uint8_t>(little ? 0x00 : 0x06), 'D', 'o', 'm', 'a', 'i', 'n'});
        w_.writeFourCC("OBJD");
        w_.writeCountedString("AObjDoc", avb::AVBTextEncoding::macRoman);
        w_.writeUInt8(4);
        w_.writeCountedString("2024/03/05 14:07:09", avb::AVBTextEncoding::macRoman);
        w_.writeUInt32(objects);
        w_.writeUInt32(root);
        const std::uint8_t mark = little ? 'I' : 'M';
        w_.writeData(avb::AVBBytes{mark, mark, mark, mark});
        w_.writeUInt32(1709647629);
        w_.writeUInt32(0);
        w_.writeFourCC("ATob");
        w_.writeFourCC("ATve");
        w_.writeCountedString("Benchmark                     ", avb::AVBTextEncoding::macRoman);
        w_.writeData(avb::AVBBytes(16, 0));
    }

    void add(std::string_view classId, const avb::AVBBytes& payload) {
        w_.writeFourCC(classId);
        w_.writeUInt32(static_cast<std::uint32_t>(payload.size()));
        w_.writeData(payload);
    }

    avb::AVBBytes take() { return w_.take(); }

private:
    avb::AVBWriter w_;
};

// A bin of `compositions` compositions, made deterministically: per
// composition a CMPO whose one track holds a SEQU of four SCLPs, and an MDES;
// the root ABIN lists every composition.
inline constexpr int kClipsPerSequence = 4;
inline constexpr std::uint32_t kObjectsPerComposition = 3 + kClipsPerSequence;  // CMPO, SEQU, SCLPs, MDES

inline std::uint32_t compositionBinObjects(int compositions) {
    return 1 + static_cast<std::uint32_t>(compositions) * kObjectsPerComposition;
}

inline avb::AVBBytes generateCompositionBin(int compositions, avb::AVBByteOrder order) {
    const std::uint32_t objects = compositionBinObjects(compositions);
    AVBBinWriter bin(order, objects, objects, static_cast<std::size_t>(compositions) * 900);
    std::vector<avb::AVBPropertyMap> items;
    items.reserve(static_cast<std::size_t>(compositions));
    std::uint32_t next = 1;
    for (int c = 0; c < compositions; ++c) {
        const std::uint32_t cmpo = next, sequ = next + 1, firstClip = next + 2;
        const std::uint32_t mdes = firstClip + kClipsPerSequence;
        next = mdes + 1;

        avb::AVBPropertyMap track;
        track.set("component", avb::AVBValue::ref(sequ));
        track.set("index", avb::AVBValue::int_(1));
        avb::AVBPropertyMap composition;
        composition.set("name", avb::AVBValue::string("Composition " + std::to_string(c) + ".Exported.01"));
        composition.set("mob_id_hi", avb::AVBValue::uint(0x00112233u + static_cast<std::uint32_t>(c)));
        composition.set("mob_id_lo", avb::AVBValue::uint(0x44556677u));
        composition.set("mob_type_id", avb::AVBValue::int_(1));
        composition.set("descriptor", avb::AVBValue::ref(mdes));
        composition.set("tracks", avb::AVBValue::list({track}));
        bin.add("CMPO", encodeOrFill("CMPO", composition, order, 180));

        std::vector<std::uint32_t> clips;
        for (int k = 0; k < kClipsPerSequence; ++k) clips.push_back(firstClip + static_cast<std::uint32_t>(k));
        avb::AVBPropertyMap sequence;
        sequence.set("components", avb::AVBValue::refs(clips));
        sequence.set("length", avb::AVBValue::int_(96 * kClipsPerSequence));
        bin.add("SEQU", encodeOrFill("SEQU", sequence, order, 60));

        for (int k = 0; k < kClipsPerSequence; ++k) {
            avb::AVBPropertyMap clip;
            clip.set("length", avb::AVBValue::int_(96));
            clip.set("mob_id_hi", avb::AVBValue::uint(0x10000000u + static_cast<std::uint32_t>(c)));
            clip.set("mob_id_lo", avb::AVBValue::uint(static_cast<std::uint32_t>(k)));
            clip.set("track_id", avb::AVBValue::int_(1));
            clip.set("start_time", avb::AVBValue::int_(86400 + 96 * k));
            bin.add("SCLP", encodeOrFill("SCLP", clip, order, 60));
        }
        avb::AVBPropertyMap descriptor;
        descriptor.set("mob_kind", avb::AVBValue::int_(1));
        bin.add("MDES", encodeOrFill("MDES", descriptor, order, 80));

        avb::AVBPropertyMap item;
        item.set("mob", avb::AVBValue::ref(cmpo));
        item.set("x", avb::AVBValue::int_(static_cast<std::int32_t>(c % 100)));
        items.push_back(std::move(item));
    }
    avb::AVBPropertyMap root;
    root.set("items", avb::AVBValue::list(std::move(items)));
    bin.add("ABIN", encodeOrFill("ABIN", root, order, 0));
    return bin.take();
}

}  // namespace tovrin::bench
