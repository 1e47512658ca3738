/*
 * Turns a composition's marker objects into RichMarker records. The shared walk in markerwalk
 * finds the objects and supplies their placement, and one reader function fills in each record
 * with its fallbacks. A single object can be read through that same function with a placement
 * built from the caller's tables, so both routes apply the same defaults. The collected list is
 * de-duplicated before it is sorted.
 */
#include <algorithm>
#include <unordered_set>

#include "avb/AVBLevel.hpp"
#include "avb/exports/AVBAvidMarkerExport.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "avb/exports/MarkerWalk.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"

namespace tovrin::avb::AVBOTIOAvidExport {

namespace {

// Copies the stored text, so the marker owns its strings and does not depend on the property map.
// A missing key stays distinct from a stored value, which the fallbacks in markerOf rely on.
std::optional<std::string> text(const AVBPropertyMap& map, std::string_view key) {
    const auto value = textValue(map, key);
    if (!value) return std::nullopt;
    return std::string(*value);
}

std::optional<RichMarker> markerOf(const AVBChunkReader& reader, std::uint32_t index,
                                   const markerwalk::Placement& placement, const platform::RandomSource& random) {
    const AVBChunk* chunk = reader.find(index);
    if (!chunk || chunk->classId != "TMBC") return std::nullopt;
    const AVBPropertyMap& attributes = markerwalk::attributesOf(reader, *chunk);
    RichMarker marker;
    marker.frameIn = markerwalk::markerPosition(index, chunk->properties, attributes, placement);
    const auto basic = text(attributes, "_ATN_CRM_COLOR");
    // The two colours stand in for each other. With only an extended "Gold" stored both become
    // "Gold", with only a basic "Red" both become "Red", and with neither both are "Blue".
    marker.colorExtended = text(attributes, "_ATN_CRM_COLOR_EXTENDED").value_or(basic.value_or("Blue"));
    marker.colorBasic = basic.value_or(marker.colorExtended);
    const auto comment = text(attributes, "_ATN_CRM_COM");
    // A marker without its own name takes the comment as its name, and "Marker" when it has no
    // comment either.
    marker.markName = text(attributes, "_ATN_CRM_MARKNAME").value_or(comment.value_or("Marker"));
    marker.comment = comment.value_or("");
    marker.rgb = AVBAvidMarkerExport::readMarkerRGB(chunk->properties);
    marker.length = mobgraph::int32Of(attributes, "_ATN_CRM_LENGTH").value_or(1);
    // Zero and negative lengths become 1, so a marker covers at least one frame.
    if (marker.length < 2) marker.length = 1;
    auto id = text(attributes, "_ATN_CRM_ID");
    // A fresh id also keeps markers stored without one apart in dedupeMarkers, even when they
    // share a frame.
    marker.id = id ? std::move(*id) : platform::Uuid::random(random).text();
    marker.user = text(attributes, "_ATN_CRM_USER");
    marker.createDate = mobgraph::int32Of(attributes, "_ATN_CRM_LONG_CREATE_DATE");
    marker.modDate = mobgraph::int32Of(attributes, "_ATN_CRM_LONG_MOD_DATE");
    marker.trackLabel = markerwalk::markerTrack(index, attributes, placement);
    return marker;
}

}  // namespace

std::vector<RichMarker> collectMarkers(const Kelmar& document, std::uint32_t index, const AVBChunk& composition,
                                       const platform::RandomSource& random) {
    auto markers = dedupeMarkers(markerwalk::collectInWalkOrder<RichMarker>(
        document, index, composition,
        [&](const AVBChunkReader& reader, std::uint32_t marker, const markerwalk::Placement& placement) {
            return markerOf(reader, marker, placement, random);
        }));
    sortMarkers(markers);
    return markers;
}

std::optional<RichMarker> markerFromTMBC(const Kelmar& document, std::uint32_t index, const ComponentStarts& starts,
                                         const ParentMap& parents, const TimecodeTrack& timecode,
                                         const platform::RandomSource& random) {
    const AVBChunkReader reader(document);
    return markerOf(reader, index, markerwalk::placementOf(timecode, starts, parents), random);
}

std::vector<RichMarker> dedupeMarkers(std::vector<RichMarker> markers) {
    std::unordered_set<std::string> keys;
    std::vector<RichMarker> kept;
    kept.reserve(markers.size());
    for (auto& marker : markers) {
        // The first marker with a given id and frame wins, so input order decides which copy
        // survives. The same id at frames 10 and 50 gives two keys, and both are kept.
        if (keys.insert(marker.id + "|" + std::to_string(marker.frameIn)).second) kept.push_back(std::move(marker));
    }
    return kept;
}

void sortMarkers(std::vector<RichMarker>& markers) {
    // Stability leaves markers on the same frame in the order the walk found them.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const auto& a, const auto& b) { return a.frameIn < b.frameIn; });
}

}  // namespace tovrin::avb::AVBOTIOAvidExport
