#pragma once

// Compositions with markers for the marker files and the Avid OTIO export.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "MobGraphTestSupport.hpp"
#include "platform/Random.hpp"

namespace tovrin::avb::test {

// Random bytes 00 01 02 ... counting on from call to call, so every UUID of a
// run is known.
inline platform::RandomSource countingRandom() {
    auto next = std::make_shared<std::uint8_t>(0);
    return [next](std::span<std::uint8_t> out) {
        for (auto& byte : out) byte = (*next)++;
    };
}

// An attribute list with `_ATN_CRM_` entries.
inline std::uint32_t addAttributes(MobBin& bin, std::vector<std::pair<std::string, AVBValue>> entries) {
    return bin.add("ATTR", M(std::move(entries)));
}

// A marker object: its attribute list (0 for none), offset and colour levels.
inline std::uint32_t addMarker(MobBin& bin, std::uint32_t attributes, std::int32_t offset,
                               std::optional<std::vector<std::int32_t>> levels = std::nullopt) {
    AVBPropertyMap map = M({{"comp_offset", I(offset)}});
    if (attributes != 0) map.set("attributes", R(attributes));
    if (levels) {
        std::vector<AVBPropertyMap> rows;
        for (auto level : *levels) rows.push_back(M({{"value", I(level)}}));
        map.set("color", Rows(std::move(rows)));
    }
    return bin.add("TMBC", std::move(map));
}

inline std::uint32_t addMarkerList(MobBin& bin, std::vector<std::uint32_t> markers) {
    return bin.add("TMCS", M({{"items", Refs(std::move(markers))}}));
}

// Hangs a marker list on a component, as a bin's clips hold theirs.
inline void holdMarkers(MobBin& bin, std::uint32_t component, std::uint32_t list) {
    bin.at(component).set("markers", R(list));
}

}  // namespace tovrin::avb::test
