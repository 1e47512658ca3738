/*
 * Gathers a composition's markers into plain records and passes them to the shared marker file
 * writers. makeContext checks the object's class, reads its name and timecode, and calls
 * collectMarkers, which walks the references, builds each record through markerOf, drops
 * duplicates and sorts by frame. markerFromTMBC uses the same markerOf for a single object, with
 * the placement built from the caller's maps. The render functions add the default user and, where
 * identifiers may be needed, a callback to makeMarkerId. Nothing is kept between calls:
 * randomness, clock and time zone come in as arguments.
 */
#include "avb/exports/AVBAvidMarkerExport.hpp"

#include <algorithm>
#include <unordered_set>

#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBOTIOAvidExport.hpp"
#include "avb/exports/MarkerWalk.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"
#include "avb/mob_graph/MobGraphReading.hpp"
#include "otio/MarkerColor.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb::AVBAvidMarkerExport {

namespace {

// Copies the text into an owned string, so a record does not depend on how long the property map
// lives.
std::optional<std::string> text(const AVBPropertyMap& map, std::string_view key) {
    const auto value = textValue(map, key);
    if (!value) return std::nullopt;
    return std::string(*value);
}

std::string freshId(const platform::RandomSource& random) {
    return platform::Uuid::random(random).text();
}

// Stands in for a marker whose attribute list has no "_ATN_CRM_" key, so that its position still
// appears in the export. The fresh id also keeps two such markers on the same frame apart in
// dedupeMarkers, which would otherwise see the same frame and name.
AVBCompositionMarker defaultMarker(std::int32_t position, const platform::RandomSource& random) {
    AVBCompositionMarker marker;
    marker.frameIn = position;
    marker.length = 1;
    marker.name = "Marker";
    marker.colorExtended = "Blue";
    marker.colorBasic = "Blue";
    marker.id = freshId(random);
    return marker;
}

std::optional<AVBCompositionMarker> markerOf(const AVBChunkReader& reader, std::uint32_t index,
                                             const markerwalk::Placement& placement,
                                             const platform::RandomSource& random) {
    const AVBChunk* chunk = reader.find(index);
    // An object that cannot be found, or is of another class, yields no marker instead of an
    // error, so one bad reference does not stop the collection.
    if (!chunk || chunk->classId != "TMBC") return std::nullopt;
    const AVBPropertyMap& attributes = markerwalk::attributesOf(reader, *chunk);
    const std::int32_t position = markerwalk::markerPosition(index, chunk->properties, attributes, placement);
    auto described = markerFromAttributes(attributes, position, random);
    AVBCompositionMarker marker = described ? std::move(*described) : defaultMarker(position, random);
    // Replaces the label that markerFromAttributes may have set, because this lookup can also use
    // the placement and not just the attribute list.
    marker.trackLabel = markerwalk::markerTrack(index, attributes, placement);
    // "Blue" is also the fallback when no colour is stored, so it is the one name checked against
    // the object's own levels. A marker named "Red" keeps its name whatever its levels are. When
    // levels are found, both colour fields are replaced, so the basic name stays in step with the
    // extended one.
    if (marker.colorExtended == "Blue")
        if (const auto rgb = readMarkerRGB(chunk->properties)) {
            marker.colorExtended = otio::MarkerColor::nearestAvidColor((*rgb)[0], (*rgb)[1], (*rgb)[2]);
            marker.colorBasic = normalizeColorName(marker.colorExtended);
        }
    return marker;
}

}  // namespace

std::string readCompositionName(const AVBChunk& composition, std::uint32_t index) {
    return AVBOTIOAvidExport::compositionName(composition, index);
}

Context makeContext(const Kelmar& document, std::uint32_t index, const platform::RandomSource& random) {
    const AVBChunkReader reader(document);
    const AVBChunk& composition = reader.get(index);
    // Checked before the name, timecode or markers are read, so a wrong index fails here with the
    // class it found.
    if (composition.classId != "CMPO")
        throw AVBError::invalidPropertyValue("Expected CMPO, got " + AVBChunkReader::classCode(composition));
    Context context;
    context.compositionName = readCompositionName(composition, index);
    const TimecodeTrack timecode = readTimecodeTrack(document, composition);
    context.fps = timecode.fps;
    context.startFrames = timecode.startFrames;
    context.drop = timecode.dropFrame;
    context.markers = collectMarkers(document, index, composition, random);
    return context;
}

std::vector<AVBCompositionMarker> collectMarkers(const Kelmar& document, std::uint32_t index,
                                                 const AVBChunk& composition, const platform::RandomSource& random) {
    // Duplicates are dropped in walk order, so the first one met survives; the stable sort then
    // leaves markers that share a frame in that same order.
    auto markers = dedupeMarkers(markerwalk::collectInWalkOrder<AVBCompositionMarker>(
        document, index, composition,
        [&](const AVBChunkReader& reader, std::uint32_t marker, const markerwalk::Placement& placement) {
            return markerOf(reader, marker, placement, random);
        }));
    sortMarkers(markers);
    return markers;
}

std::optional<AVBCompositionMarker> markerFromTMBC(const Kelmar& document, std::uint32_t index,
                                                   const ComponentStarts& starts, const ParentMap& parents,
                                                   const TimecodeTrack& timecode,
                                                   const platform::RandomSource& random) {
    // Works on one object alone, so neither duplicate removal nor sorting applies; a caller that
    // gathers several has to do both itself.
    const AVBChunkReader reader(document);
    return markerOf(reader, index, markerwalk::placementOf(timecode, starts, parents), random);
}

std::optional<AVBCompositionMarker> markerFromAttributes(const AVBPropertyMap& attributes, std::int32_t position,
                                                         const platform::RandomSource& random) {
    // One key with the prefix is enough, even one not read below. A list holding just
    // "_ATN_CRM_USER" gives a blue marker named "Marker", one frame long, with that user.
    const bool described = std::any_of(attributes.begin(), attributes.end(), [](const auto& entry) {
        return std::string_view(entry.first).starts_with("_ATN_CRM_");
    });
    if (!described) return std::nullopt;
    AVBCompositionMarker marker;
    marker.frameIn = position;
    // Tries the extended colour, then the basic one, then "Blue". With just "_ATN_CRM_COLOR" set
    // to "Red", both colour fields become "Red".
    marker.colorExtended =
        text(attributes, "_ATN_CRM_COLOR_EXTENDED").value_or(text(attributes, "_ATN_CRM_COLOR").value_or("Blue"));
    // Depends on colorExtended being set already, since the basic name is derived from it when
    // none is stored.
    marker.colorBasic = text(attributes, "_ATN_CRM_COLOR").value_or(normalizeColorName(marker.colorExtended));
    // A marker without a name of its own takes its comment as the name, so the same text can
    // appear in both fields.
    marker.name = text(attributes, "_ATN_CRM_MARKNAME").value_or(text(attributes, "_ATN_CRM_COM").value_or("Marker"));
    // A missing length counts as 1, and a stored 0 or -5 is raised to 1, so a marker covers at
    // least one frame.
    marker.length = std::max<std::int32_t>(mobgraph::int32Of(attributes, "_ATN_CRM_LENGTH").value_or(1), 1);
    marker.comment = text(attributes, "_ATN_CRM_COM").value_or("");
    auto id = text(attributes, "_ATN_CRM_ID");
    // The conditional draws on the random source when no id is stored and not otherwise; value_or
    // would evaluate its argument each time.
    marker.id = id ? std::move(*id) : freshId(random);
    marker.user = text(attributes, "_ATN_CRM_USER");
    marker.date = text(attributes, "_ATN_CRM_DATE");
    marker.time = text(attributes, "_ATN_CRM_TIME");
    marker.trackLabel = text(attributes, "_ATN_CRM_TRK");
    return marker;
}

std::optional<std::array<std::int32_t, 3>> readMarkerRGB(const AVBPropertyMap& properties) {
    const auto* rows = listValue(properties, "color");
    // Rows past the third are ignored, but fewer than three give no colour at all, which leaves
    // the name in markerOf as it was.
    if (!rows || rows->size() < 3) return std::nullopt;
    std::array<std::int32_t, 3> rgb{};
    // A row without a usable number counts as 0 and does not discard the other two levels.
    for (std::size_t i = 0; i < 3; ++i) rgb[i] = mobgraph::int32Of((*rows)[i], "value").value_or(0);
    return rgb;
}

std::string normalizeColorName(std::string_view text) {
    return otio::MarkerColor::normalizeColorName(text);
}

std::vector<AVBCompositionMarker> dedupeMarkers(std::vector<AVBCompositionMarker> markers) {
    std::unordered_set<std::string> keys;
    std::vector<AVBCompositionMarker> kept;
    kept.reserve(markers.size());
    for (auto& marker : markers) {
        // The key is built before the marker is moved from. Id "a" named "Cut" gives "a|10|Cut" at
        // frame 10 and "a|12|Cut" at frame 12, so both are kept; a second one at frame 10 is
        // dropped.
        std::string key = marker.id + "|" + std::to_string(marker.frameIn) + "|" + marker.name;
        if (keys.insert(std::move(key)).second) kept.push_back(std::move(marker));
    }
    return kept;
}

// Compares frames alone and relies on stability for ties, so the order of markers on one frame is
// the order they came in.
void sortMarkers(std::vector<AVBCompositionMarker>& markers) {
    std::stable_sort(markers.begin(), markers.end(),
                     [](const auto& a, const auto& b) { return a.frameIn < b.frameIn; });
}

std::string makeMarkerId(const platform::RandomSource& random) {
    std::string digits;
    // Dropping the four dashes of the UUID text leaves 32 digits, which the slices below use up
    // exactly: 14 + 16 + 2. The last slice starts at digit 30, and substr throws if the string is
    // shorter than that.
    for (char c : freshId(random))
        if (c != '-') digits += static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    return "060a2b34010101-" + digits.substr(0, 14) + "-" + digits.substr(14, 16) + "-" + digits.substr(30, 2);
}

std::string renderAvidText(const Context& context) {
    return otio::AvidMarkerFiles::renderAvidText(context, defaultUser);
}

std::string renderTextLine(const AVBCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop) {
    return otio::AvidMarkerFiles::renderTextLine(marker, fps, startFrames, drop, defaultUser);
}

std::string renderStreamItemsXML(const Context& context, const platform::Clock& clock, const platform::TimeZone& zone,
                                 const platform::RandomSource& random) {
    // The clock is read once here, so the whole export carries a single date even if writing it
    // crosses midnight.
    return otio::AvidMarkerFiles::renderStreamItemsXML(context, {clock(), zone}, defaultUser,
                                                       [&random] { return makeMarkerId(random); });
}

// Takes a ready-made date where renderStreamItemsXML takes a clock, so a caller rendering several
// markers can give them the same one.
std::string renderAvClass(const AVBCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop,
                          const otio::AvidMarkerFiles::ExportDate& date, const platform::RandomSource& random) {
    return otio::AvidMarkerFiles::renderAvClass(marker, fps, startFrames, drop, date, defaultUser,
                                                [&random] { return makeMarkerId(random); });
}

std::vector<Prop> makeProps(const AVBCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop,
                            const otio::AvidMarkerFiles::ExportDate& date, const platform::RandomSource& random) {
    return otio::AvidMarkerFiles::makeProps(marker, fps, startFrames, drop, date, defaultUser,
                                            [&random] { return makeMarkerId(random); });
}

}  // namespace tovrin::avb::AVBAvidMarkerExport
