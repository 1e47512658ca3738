/*
 * Places a composition's markers in time and on a track. placementOf gathers the timecode,
 * component starts, parent links and track labels once, and markerPosition and markerTrack then
 * only read that Placement. Both prefer the text stored in the marker's attributes and climb the
 * parent links when it gives no answer. trackLabel supplies the labels that markerTrack looks up
 * at the end of its climb.
 */
#include "avb/exports/MarkerWalk.hpp"

#include "avb/AVBLevel.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb::markerwalk {

Placement placementOf(const Kelmar& document, std::uint32_t index, const AVBChunk& composition) {
    Placement placement;
    placement.timecode = readTimecodeTrack(document, composition);
    placement.starts = mapComponentStarts(document, composition);
    placement.compositionRefs = referencesInProperties(composition.properties);
    // The references have to be collected before this call, which takes them as its extra roots.
    placement.parents = buildParentMap(document, index, placement.compositionRefs);
    placement.composition = index;
    if (const auto* rows = mobgraph::rowsOf(composition.properties)) {
        const AVBChunkReader reader(document);
        for (const AVBPropertyMap& row : *rows) {
            const auto label = trackLabel(reader, row);
            if (!label) continue;
            for (const auto named : referencesInProperties(row)) placement.trackLabels.try_emplace(named, *label);
        }
    }
    return placement;
}

std::optional<std::string> trackLabel(const AVBChunkReader& reader, const AVBPropertyMap& row) {
    const auto number = mobgraph::int32Of(row, "index");
    const auto component = mobgraph::refOf(row, "component");
    if (!number || *number < 1 || !component) return std::nullopt;
    const AVBChunk* chunk = reader.find(*component);
    if (!chunk) return std::nullopt;
    std::string_view kind;
    if (chunk->classId == "TCCP") {
        kind = "TC";
    } else {
        // A component without a kind counts as 0 and leaves the row unlabelled, as do kinds
        // outside 1 to 3.
        switch (mobgraph::int32Of(chunk->properties, "media_kind_id").value_or(0)) {
            case 1:
                kind = "V";
                break;
            case 2:
                kind = "A";
                break;
            case 3:
                kind = "TC";
                break;
            default:
                return std::nullopt;
        }
    }
    return std::string(kind) + std::to_string(*number);
}

std::optional<std::string> markerTrack(std::uint32_t index, const AVBPropertyMap& attributes,
                                       const Placement& placement) {
    if (const auto stored = textValue(attributes, "_ATN_CRM_TRK"); stored && !platform::trimWhitespace(*stored).empty())
        return std::string(*stored);
    // Each object has one parent, so the climb is a path; a damaged bin can
    // close it into a loop, which the visited set ends.
    std::unordered_set<std::uint32_t> climbed;
    // The label belongs to the object just below the composition. If marker 40 has parent 30 and
    // 30 has the composition as parent, the second round looks up 30.
    for (std::uint32_t at = index; climbed.insert(at).second;) {
        const auto parent = placement.parents.find(at);
        if (parent == placement.parents.end()) return std::nullopt;
        if (parent->second.index == placement.composition && parent->second.classId == "CMPO") {
            const auto label = placement.trackLabels.find(at);
            if (label == placement.trackLabels.end()) return std::nullopt;
            return label->second;
        }
        at = parent->second.index;
    }
    return std::nullopt;
}

const AVBPropertyMap& attributesOf(const AVBChunkReader& reader, const AVBChunk& marker) {
    // Static because a reference to it is returned. The other result may lie in a copy the reader
    // owns, so the reader must outlive its use.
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
    // A readable stored timecode overrides comp_offset. At 25 frames a second without drop frame,
    // "01:00:10:00" is frame 90250, and a start of 90000 gives 250.
    if (const auto text = textValue(attributes, "_ATN_CRM_TC"))
        if (const auto frames = parseTimecodeFrames(*text, timecode.fps, timecode.dropFrame))
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(*frames) -
                                             static_cast<std::uint32_t>(timecode.startFrames));
    // An offset of 12 in a holder that starts at 100 gives 112; without a holder or a recorded
    // start the offset stands alone.
    if (const auto holder = findEnclosingComponent(index, placement.parents)) {
        const auto start = placement.starts.find(*holder);
        if (start != placement.starts.end()) return mobgraph::addWrapping(offset, start->second);
    }
    return offset;
}

}  // namespace tovrin::avb::markerwalk
