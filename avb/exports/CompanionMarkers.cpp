/*
 * Turns the marker objects reached from an AVB composition into Marker values and summarises them
 * as counts per track label. The composition walk hands each marker object to markerFromTMBC,
 * which reads its attributes through markerFromAttributes and then applies what depends on
 * placement. The collected list is deduplicated and sorted by frame before anything counts it.
 * collectMarkerSources runs that whole path, groups the markers by trimmed label and adds the
 * number of captions.
 */
#include <algorithm>
#include <unordered_set>

#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBAvidMarkerExport.hpp"
#include "avb/exports/AVBSubCap.hpp"
#include "avb/exports/CompanionBuilder.hpp"
#include "otio/MarkerColor.hpp"
#include "platform/Hash.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb::AVBOTIOExport {

namespace {

using AVBDravis::Marker;

constexpr std::string_view kAttributePrefix = "_ATN_CRM_";

std::optional<std::string> text(const AVBPropertyMap& map, std::string_view key) {
    const auto value = textValue(map, key);
    if (!value) return std::nullopt;
    return std::string(*value);
}

}  // namespace

// Yields nothing unless at least one key carries the prefix, which lets the caller tell an object
// without marker attributes from a marker whose fields are merely blank.
std::optional<Marker> Builder::markerFromAttributes(const AVBPropertyMap& attributes, std::int32_t position) {
    bool hasAttribute = false;
    AVBDravis::MarkerProvenance provenance;
    for (const auto& [key, value] : attributes) {
        const std::string_view name = key;
        if (!name.starts_with(kAttributePrefix)) continue;
        hasAttribute = true;
        // Integers are kept as decimal text. A value that is neither an integer nor a string still
        // marks the object as a marker but leaves no entry in crm.
        if (const auto number = mobgraph::int32Of(&value)) {
            provenance.crm.emplace(std::string(name), std::to_string(*number));
        } else if (const std::string* string = value.asString()) {
            provenance.crm.emplace(std::string(name), *string);
        }
    }
    if (!hasAttribute) return std::nullopt;

    Marker marker;
    marker.frameIn = position;
    marker.comment = text(attributes, "_ATN_CRM_COM").value_or("");
    // A marker the editor did not name goes by its comment, as the AAF
    // export of the same timeline names it.
    marker.name = text(attributes, "_ATN_CRM_MARKNAME").value_or(marker.comment);
    // A missing, zero or negative length becomes one frame, for example max(-5, 1) = 1.
    marker.length = std::max(mobgraph::int32Of(attributes, "_ATN_CRM_LENGTH").value_or(1), 1);
    // The extended color wins over the plain one. The "Blue" fallback matters later, because
    // markerFromTMBC consults the RGB value only for blue markers.
    marker.color =
        text(attributes, "_ATN_CRM_COLOR_EXTENDED").value_or(text(attributes, "_ATN_CRM_COLOR").value_or("Blue"));
    provenance.externalId = text(attributes, "_ATN_CRM_ID");
    // A fresh id goes into marker.id only; externalId stays empty, so a generated id can be told
    // from one that was stored.
    marker.id = provenance.externalId ? *provenance.externalId : otio::freshIdText(random);
    marker.kind = AVBDravis::MarkerKind::locator;
    provenance.trackLabel = text(attributes, "_ATN_CRM_TRK").value_or("V1");
    provenance.source = "avid";
    provenance.originalColor = marker.color;
    provenance.user = text(attributes, "_ATN_CRM_USER");
    provenance.date = text(attributes, "_ATN_CRM_DATE");
    provenance.position = position;
    marker.provenance = std::move(provenance);
    return marker;
}

// A missing object or one of another class gives nothing, but a TMBC without marker attributes
// still becomes a blue marker at the position derived from its placement.
std::optional<Marker> Builder::markerFromTMBC(const AVBChunkReader& reader, std::uint32_t index,
                                              const markerwalk::Placement& placement) {
    const AVBChunk* chunk = reader.find(index);
    if (!chunk || chunk->classId != AVBClassId("TMBC")) return std::nullopt;
    const AVBPropertyMap& attributes = markerwalk::attributesOf(reader, *chunk);
    const std::int32_t position = markerwalk::markerPosition(index, chunk->properties, attributes, placement);
    std::optional<Marker> found = markerFromAttributes(attributes, position);
    Marker marker;
    if (found) {
        marker = std::move(*found);
    } else {
        marker.id = otio::freshIdText(random);
        marker.frameIn = position;
        marker.color = "Blue";
    }
    const auto rgb = AVBAvidMarkerExport::readMarkerRGB(chunk->properties);
    if (marker.provenance) {
        // Replaces the label that markerFromAttributes set, since only here is the placement
        // known.
        marker.provenance->trackLabel = markerwalk::markerTrack(index, attributes, placement).value_or("V1");
        marker.provenance->rgb = rgb;
        marker.provenance->position = position;
    }
    // Blue is also the fallback name, so it alone gives way to the RGB value: a marker stored as
    // "Red" keeps that name whatever its RGB says. originalColor was copied earlier and has to be
    // updated along with the color.
    if (rgb && platform::toLower(marker.color) == "blue") {
        marker.color = std::string(otio::MarkerColor::nearestAvidColor((*rgb)[0], (*rgb)[1], (*rgb)[2]));
        if (marker.provenance) marker.provenance->originalColor = marker.color;
    }
    return marker;
}

std::vector<Marker> Builder::collectMarkers(std::uint32_t index, const AVBChunk& composition) {
    // Each marker object is converted once, however many lists name it, so a
    // marker without an id of its own is not doubled by a fresh id.
    std::vector<Marker> markers = markerwalk::collectInWalkOrder<Marker>(
        state.doc, index, composition,
        [&](const AVBChunkReader& walkReader, std::uint32_t marker, const markerwalk::Placement& placement) {
            return markerFromTMBC(walkReader, marker, placement);
        });
    // Deduplicating first keeps the earliest copy in walk order, and the stable sort then leaves
    // markers on the same frame in that order.
    markers = dedupeMarkers(std::move(markers));
    sortMarkersByFrameIn(markers);
    return markers;
}

std::vector<Marker> Builder::dedupeMarkers(std::vector<Marker> markers) {
    std::unordered_set<std::string> keys;
    std::vector<Marker> kept;
    kept.reserve(markers.size());
    for (Marker& marker : markers) {
        // Markers are duplicates only when id, frame and name all agree: "a|10|X" and "a|12|X" are
        // both kept. The key is built before the move, while the strings are still intact.
        if (keys.insert(marker.id + "|" + std::to_string(marker.frameIn) + "|" + marker.name).second)
            kept.push_back(std::move(marker));
    }
    return kept;
}

void sortMarkersByFrameIn(std::vector<Marker>& markers) {
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.frameIn < b.frameIn; });
}

std::vector<DravisMarkerSources::TrackLabelChoice> makeTrackLabelChoices(
    const std::map<std::string, std::int64_t>& counts) {
    std::vector<DravisMarkerSources::TrackLabelChoice> choices;
    choices.reserve(counts.size());
    // The map supplies each label once and in byte order, which sortTrackLabelChoices keeps for
    // labels that compare as equal.
    for (const auto& [label, count] : counts) choices.push_back({label, count});
    return choices;
}

void sortTrackLabelChoices(std::vector<DravisMarkerSources::TrackLabelChoice>& choices) {
    std::stable_sort(choices.begin(), choices.end(), [](const auto& a, const auto& b) {
        return platform::localizedStandardCompare(a.label, b.label) < 0;
    });
}

DravisMarkerSources collectMarkerSources(const Kelmar& document, std::uint32_t composition,
                                         const platform::RandomSource& random) {
    Builder builder(document, random);
    const AVBChunk& chunk = builder.reader.get(composition);
    // Any other class is refused with an exception before the walk starts.
    if (chunk.classId != AVBClassId("CMPO"))
        throw AVBError::invalidPropertyValue("Expected CMPO, got " + AVBChunkReader::classCode(chunk));
    const std::vector<Marker> markers = builder.collectMarkers(composition, chunk);
    DravisMarkerSources sources;
    std::map<std::string, std::int64_t> counts;
    for (const Marker& marker : markers) {
        // Trimming makes "V1 " and "V1" count as one label, and a label of spaces alone counts as
        // unlabeled.
        const std::string label = marker.provenance ? platform::trimWhitespace(marker.provenance->trackLabel) : "";
        if (label.empty())
            ++sources.unlabeledCount;
        else
            ++counts[label];
    }
    sources.trackLabels = makeTrackLabelChoices(counts);
    sortTrackLabelChoices(sources.trackLabels);
    // Each marker was counted above exactly once, either as unlabeled or under its label, so this
    // total covers both groups.
    sources.locatorCount = static_cast<std::int64_t>(markers.size());
    sources.subCapCount = static_cast<std::int64_t>(AVBSubCap::extractCaptions(document, composition).size());
    return sources;
}

DravisMarkerSources getMarkerSources(const Kelmar& document, std::uint32_t composition) {
    return collectMarkerSources(document, composition);
}

}  // namespace tovrin::avb::AVBOTIOExport

std::size_t std::hash<tovrin::avb::AVBOTIOExport::DravisMarkerSources::TrackLabelChoice>::operator()(
    const tovrin::avb::AVBOTIOExport::DravisMarkerSources::TrackLabelChoice& choice) const noexcept {
    return tovrin::platform::hashValues(choice.label, choice.markerCount);
}
