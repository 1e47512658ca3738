#include "avb/exports/MarkerWalk.hpp"

#include "avb/AVBLevel.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"

namespace tovrin::avb::markerwalk {

Placement placementOf(const Kelmar& document, std::uint32_t index, const AVBChunk& composition) {
    Placement placement;
    placement.timecode = readTimecodeTrack(document, composition);
    placement.starts = mapComponentStarts(document, composition);
    placement.compositionRefs = referencesInProperties(composition.properties);
    placement.parents = buildParentMap(document, index, placement.compositionRefs);
    return placement;
}

const AVBPropertyMap& attributesOf(const AVBChunkReader& reader, const AVBChunk& marker) {
    static const AVBPropertyMap empty;
    const auto ref = mobgraph::refOf(marker.properties, "attributes");
    if (!ref) return empty;
    const AVBChunk* attributes = reader.find(*ref);
    if (!attributes || attributes->classId != "ATTR") return empty;
    return attributes->properties;
}

std::int32_t markerPosition(std::uint32_t index, const AVBPropertyMap& marker, const AVBPropertyMap& attributes,
                            const Placement& placement) {
    const std::int32_t offset = mobgraph::int32Of(marker, "comp_offset").value_or(0);
    const TimecodeTrack& timecode = placement.timecode;
    if (const auto text = textValue(attributes, "_ATN_CRM_TC"))
        if (const auto frames = parseTimecodeFrames(*text, timecode.fps, timecode.dropFrame))
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(*frames) -
                                             static_cast<std::uint32_t>(timecode.startFrames));
    if (const auto holder = findEnclosingComponent(index, placement.parents)) {
        const auto start = placement.starts.find(*holder);
        if (start != placement.starts.end()) return mobgraph::addWrapping(offset, start->second);
    }
    return offset;
}

}  // namespace tovrin::avb::markerwalk
