#pragma once

// Small bins for the mob graph and the timing helpers: objects given as
// property maps, held decoded in memory, or written through the codecs into
// a real bin file (for the fuzz seeds, and for documents whose chunks are not
// decoded yet).

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TestSupport.hpp"
#include "avb/AVBCodecs.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/Kelmar.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "avb/tests/KelmarTestAccess.hpp"

namespace tovrin::avb::test {

inline AVBValue I(std::int32_t v) {
    return AVBValue::int_(v);
}
inline AVBValue U(std::uint64_t v) {
    return AVBValue::uint(v);
}
inline AVBValue S(std::string text) {
    return AVBValue::string(std::move(text), AVBStringForm::utf8);
}
inline AVBValue R(std::uint32_t index) {
    return AVBValue::ref(index);
}
inline AVBValue Refs(std::vector<std::uint32_t> indices) {
    return AVBValue::refs(std::move(indices));
}
inline AVBPropertyMap M(std::vector<std::pair<std::string, AVBValue>> entries) {
    AVBPropertyMap map;
    for (auto& [key, value] : entries) map.set(AVBKey::copy(key), std::move(value));
    return map;
}
inline AVBValue Rows(std::vector<AVBPropertyMap> rows) {
    return AVBValue::list(std::move(rows));
}
// A track row: its component and, when given, its "index", with the "flags"
// bits that make the codecs write them.
inline AVBPropertyMap Track(std::uint32_t component, std::optional<std::int32_t> index = std::nullopt) {
    AVBPropertyMap row = M({{"component", R(component)}, {"flags", I(index ? 0x005 : 0x004)}});
    if (index) row.set("index", I(*index));
    return row;
}

struct Words {
    std::uint32_t hi = 0;
    std::uint32_t lo = 0;
};
inline void setWords(AVBPropertyMap& map, Words words) {
    map.set("mob_id_hi", U(words.hi));
    map.set("mob_id_lo", U(words.lo));
}
inline std::string keyOf(Words words) {
    char text[18];
    std::snprintf(text, sizeof text, "%08X-%08X", words.hi, words.lo);
    return text;
}

// A bin built object by object; `add` gives the new object's index. `at`
// refers into the list, so an `add` must not run while its reference is held.
class MobBin {
public:
    std::uint32_t add(std::string classId, AVBPropertyMap properties = {}) {
        objects_.emplace_back(std::move(classId), std::move(properties));
        return static_cast<std::uint32_t>(objects_.size());
    }
    AVBPropertyMap& at(std::uint32_t index) { return objects_.at(index - 1).second; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(objects_.size()); }

    // Components.
    std::uint32_t fill(std::int32_t length, std::int32_t kind = 1) {
        return add("FILL", M({{"length", I(length)}, {"media_kind_id", I(kind)}}));
    }
    std::uint32_t clip(std::int32_t length, std::int32_t start, std::optional<Words> words,
                       std::optional<std::int32_t> trackId = std::nullopt, std::int32_t kind = 1) {
        AVBPropertyMap map = M({{"length", I(length)}, {"start_time", I(start)}, {"media_kind_id", I(kind)}});
        if (words) setWords(map, *words);
        if (trackId) map.set("track_id", I(*trackId));
        return add("SCLP", std::move(map));
    }
    std::uint32_t sequence(std::vector<std::uint32_t> components, std::int32_t kind = 1) {
        return add("SEQU", M({{"components", Refs(std::move(components))}, {"media_kind_id", I(kind)}}));
    }
    std::uint32_t transition(std::int32_t length, std::optional<std::int32_t> cutpoint, std::int32_t kind = 1) {
        AVBPropertyMap map = M({{"length", I(length)}, {"media_kind_id", I(kind)}});
        if (cutpoint) map.set("cutpoint", I(*cutpoint));
        return add("TNFX", std::move(map));
    }
    std::uint32_t timecode(std::int32_t start, std::int32_t fps, std::int32_t flags = 0, std::int32_t length = 0) {
        return add("TCCP", M({{"start", I(start)},
                              {"fps", I(fps)},
                              {"flags", I(flags)},
                              {"length", I(length)},
                              {"media_kind_id", I(3)}}));
    }
    // A mob ("CMPO") of a type with tracks.
    std::uint32_t mob(std::int32_t type, std::optional<Words> words, std::vector<AVBPropertyMap> tracks,
                      std::string name = "") {
        AVBPropertyMap map = M({{"mob_type_id", I(type)}, {"tracks", Rows(std::move(tracks))}});
        if (words) setWords(map, *words);
        if (!name.empty()) map.set("name", S(name));
        return add("CMPO", std::move(map));
    }

    // Every object decoded in memory.
    std::unique_ptr<Kelmar> document() const {
        std::vector<AVBChunk> chunks;
        for (std::uint32_t k = 1; k <= size(); ++k)
            chunks.push_back(decoded(k, objects_[k - 1].first, objects_[k - 1].second));
        return documentOf(std::move(chunks));
    }

    // A bin file, every object written through its class's codec.
    std::vector<std::uint8_t> bytes(AVBByteOrder order = AVBByteOrder::little) const {
        BinBuilder builder;
        builder.order = order;
        builder.rootIndex = size();
        for (const auto& [classId, properties] : objects_)
            builder.add(classId, AVBCodecs::encode(classId, properties, order, {}).toVector());
        return builder.build();
    }

    // The same objects as written, none of them decoded yet.
    std::unique_ptr<Kelmar> undecodedDocument(AVBByteOrder order = AVBByteOrder::little) const {
        std::vector<AVBChunk> chunks;
        std::vector<AVBBytes> payloads;
        for (std::uint32_t k = 1; k <= size(); ++k) {
            AVBChunk chunk;
            chunk.index = k;
            chunk.classId = objects_[k - 1].first;
            payloads.push_back(AVBCodecs::encode(objects_[k - 1].first, objects_[k - 1].second, order, {}).toVector());
            chunks.push_back(std::move(chunk));
        }
        AVBHeader header;
        header.numObjects = static_cast<std::uint32_t>(chunks.size());
        header.rootIndex = header.numObjects;
        header.byteOrder = order;
        return KelmarTestAccess::makeWithPayloads(header, std::move(chunks), payloads);
    }

    static std::unique_ptr<Kelmar> documentOf(std::vector<AVBChunk> chunks) {
        AVBHeader header;
        header.numObjects = static_cast<std::uint32_t>(chunks.size());
        header.rootIndex = header.numObjects;
        return KelmarTestAccess::make(header, std::move(chunks));
    }

private:
    std::vector<std::pair<std::string, AVBPropertyMap>> objects_;
};

// Writes a seed for the mob-graph fuzz target into $TOVRIN_SEED_DIR (run by hand).
inline std::vector<std::string> hopLabels(const std::vector<AVBMobGraph::Hop>& hops) {
    std::vector<std::string> labels;
    for (const auto& hop : hops) labels.push_back(hop.label);
    return labels;
}

}  // namespace tovrin::avb::test
