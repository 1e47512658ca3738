#pragma once

// What the Avid marker collections (the marker files' and the Avid OTIO
// export's) share: the walk that finds a composition's marker objects and the
// rule that places one on its timeline. Their records, defaults and
// de-duplication keys differ on purpose and stay with each collection.

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "avb/AVBChunk.hpp"
#include "avb/AVBPropertyMap.hpp"
#include "avb/exports/CompositionTiming.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"

namespace tovrin::avb::markerwalk {

// The composition's timing as every marker of it is placed against.
struct Placement {
    TimecodeTrack timecode;
    ComponentStarts starts;
    ParentMap parents;
    std::vector<std::uint32_t> compositionRefs;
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

// The properties of the "ATTR" a "TMBC" names, or an empty map.
const AVBPropertyMap& attributesOf(const AVBChunkReader& reader, const AVBChunk& marker);

// The marker's frame: its "_ATN_CRM_TC" less the start when that reads at the
// composition's rate and drop flag, else "comp_offset" plus the start of its
// nearest positioned ancestor. Both wrap at 32 bits.
std::int32_t markerPosition(std::uint32_t index, const AVBPropertyMap& marker, const AVBPropertyMap& attributes,
                            const Placement& placement);

}  // namespace tovrin::avb::markerwalk
