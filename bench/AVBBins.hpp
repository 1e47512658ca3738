#pragma once

// Generated bins for the AVB benchmarks, written with the toolkit's own
// writer and codecs so that they are what a file holding them reads as.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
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

// A bin's objects in the order added, each encoded by its codec; `bin()`
// writes them with the header.
class AVBObjects {
public:
    explicit AVBObjects(avb::AVBByteOrder order = avb::AVBByteOrder::little) : order_(order) {}

    std::uint32_t add(std::string_view classId, const avb::AVBPropertyMap& map) {
        payloads_.emplace_back(std::string(classId), avb::AVBCodecs::encode(classId, map, order_, {}).toVector());
        return static_cast<std::uint32_t>(payloads_.size());
    }
    avb::AVBBytes bin() const {
        std::size_t bytes = 0;
        for (const auto& entry : payloads_) bytes += entry.second.size() + 8;
        const auto count = static_cast<std::uint32_t>(payloads_.size());
        AVBBinWriter writer(order_, count, count, bytes + 256);
        for (const auto& [classId, payload] : payloads_) writer.add(classId, payload);
        return writer.take();
    }

private:
    avb::AVBByteOrder order_;
    std::vector<std::pair<std::string, avb::AVBBytes>> payloads_;
};

}  // namespace tovrin::bench
