#pragma once

// What the Avid marker collections (the marker files' and the Avid OTIO
// export's) share: the walk that finds a composition's marker objects and the
// rule that places one on its timeline. Their records, defaults and
// de-duplication keys differ on purpose and stay with each collection.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "avb/AVBChunk.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/exports/CompositionTiming.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"

namespace tovrin::avb::markerwalk {

// The composition's timing as every marker of it is placed against, and the
// tracks its markers lie on.
struct Placement {
    TimecodeTrack timecode;
    ComponentStarts starts;
    ParentMap parents;
    std::vector<std::uint32_t> compositionRefs;
    std::uint32_t composition = 0;
    // Each object a track row names (its component, filler proxy, session
    // attributes) to the row's label; the first row wins.
    std::unordered_map<std::uint32_t, std::string> trackLabels;
};
Placement placementOf(const Kelmar& document, std::uint32_t index, const AVBChunk& composition);

// Breadth first from the composition and its references, each object once:
// calls `visit` with every "TMCS" item (non-zero, in list order) and every
// "TMBC" met, each marker object only the first time it is met, so a list
// that names one object many times yields it once.
template <typename Visit>
void forEachMarkerObject(const AVBChunkReader& reader, std::uint32_t index, const Placement& placement, Visit&& visit) {
    std::unordered_set<std::uint32_t> visited;
    std::unordered_set<std::uint32_t> offered;
    std::vector<std::uint32_t> queue;
    queue.push_back(index);
    queue.insert(queue.end(), placement.compositionRefs.begin(), placement.compositionRefs.end());
    const auto offer = [&](std::uint32_t marker) {
        if (offered.insert(marker).second) visit(marker);
    };
    for (std::size_t next = 0; next < queue.size(); ++next) {
        const std::uint32_t e = queue[next];
        if (!visited.insert(e).second) continue;
        const AVBChunk* chunk = reader.find(e);
        if (!chunk) continue;
        for (auto r : referencesInProperties(chunk->properties))
            if (!visited.contains(r)) queue.push_back(r);
        if (chunk->classId == "TMCS") {
            if (const auto* items = chunk->properties.find("items"); items && items->asRefs())
                for (auto item : *items->asRefs())
                    if (item != 0) offer(item);
        } else if (chunk->classId == "TMBC") {
            offer(e);
        }
    }
}

// The markers `markerOf(reader, index, placement)` makes of every marker
// object the walk meets, in walk order.
template <typename Marker, typename MarkerOf>
std::vector<Marker> collectInWalkOrder(const Kelmar& document, std::uint32_t index, const AVBChunk& composition,
                                       MarkerOf&& markerOf) {
    const AVBChunkReader reader(document);
    const Placement placement = placementOf(document, index, composition);
    std::vector<Marker> markers;
    forEachMarkerObject(reader, index, placement, [&](std::uint32_t marker) {
        if (auto found = markerOf(reader, marker, placement)) markers.push_back(std::move(*found));
    });
    return markers;
}

// A placement for one marker read on its own.
inline Placement placementOf(const TimecodeTrack& timecode, const ComponentStarts& starts, const ParentMap& parents) {
    Placement placement;
    placement.timecode = timecode;
    placement.starts = starts;
    placement.parents = parents;
    return placement;
}

// The label the editor gives a track row: "V" for picture, "A" for sound,
// "TC" for timecode, then the row's "index" ("V2", "A3", "TC1"). None for a
// row of another kind or without a positive index.
std::optional<std::string> trackLabel(const AVBChunkReader& reader, const AVBPropertyMap& row);

// The track a marker belongs to: its "_ATN_CRM_TRK" text when it is not blank,
// else the label of the track its component lies on, found by climbing the
// parent map to the composition. None when neither is known.
std::optional<std::string> markerTrack(std::uint32_t index, const AVBPropertyMap& attributes,
                                       const Placement& placement);

// The properties of the "ATTR" a "TMBC" names, or an empty map.
const AVBPropertyMap& attributesOf(const AVBChunkReader& reader, const AVBChunk& marker);

// The marker's frame: its "_ATN_CRM_TC" less the start when that reads at the
// composition's rate and drop flag, else "comp_offset" plus the start of its
// nearest positioned ancestor. Both wrap at 32 bits.
std::int32_t markerPosition(std::uint32_t index, const AVBPropertyMap& marker, const AVBPropertyMap& attributes,
                            const Placement& placement);

}  // namespace tovrin::avb::markerwalk
