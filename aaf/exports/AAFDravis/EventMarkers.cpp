/*
 * Collects the comment and descriptive markers stored in a composition's slots and gives each a
 * position, length, name, colour and track, with a provenance record of the values the file held.
 * collectEventMarkers goes over the slots twice: first to build a table of track labels by slot
 * ID, then to read the markers, because a marker may describe a slot that comes after its own.
 * Most values are resolved through a chain of fallbacks between the marker's properties and its
 * tagged attributes. Positions move from the slot's edit rate to the timeline's before the final
 * sort by frame.
 */
#include "aaf/exports/AAFDravis/EventMarkers.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <unordered_map>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "otio/MarkerColor.hpp"
#include "otio/MarkerProvenance.hpp"

namespace tovrin::aaf::AAFDravis {

namespace {

// EventMobSlot.EditRate; a timeline slot's is AAFPropertyPID::editRate.
constexpr std::uint16_t kEventSlotEditRate = 0x4901;

// Where a file keeps the comment-marker properties; absent ones are not read.
struct CommentMarkerPids {
    std::optional<std::uint16_t> attributes;
    std::optional<std::uint16_t> time;
    std::optional<std::uint16_t> date;
    std::optional<std::uint16_t> user;
    std::optional<std::uint16_t> color;
    std::optional<std::uint16_t> colorExtended;
};

// The pids the file's property definitions give the comment-marker names;
// the usual ones when the file defines none of them.
CommentMarkerPids commentMarkerPids(AAFDictionary& dictionary) {
    // The values are matched to the fields by position, so this order must follow the declaration
    // order of CommentMarkerPids.
    const CommentMarkerPids defined{
        dictionary.propertyPid("CommentMarkerAttributeList"), dictionary.propertyPid("CommentMarkerTime"),
        dictionary.propertyPid("CommentMarkerDate"),          dictionary.propertyPid("CommentMarkerUser"),
        dictionary.propertyPid("CommentMarkerColor"),         dictionary.propertyPid("CommentMarkerColorExtended")};
    // One defined name is enough to use the file's own pids. Names it leaves out then stay unset
    // and are not read, rather than being filled from the usual pids, which this file may have
    // given to something else.
    if (defined.attributes || defined.time || defined.date || defined.user || defined.color || defined.colorExtended) {
        return defined;
    }
    return {AAFPropertyPID::commentMarkerAttributes, AAFPropertyPID::commentMarkerTime,
            AAFPropertyPID::commentMarkerDate,       AAFPropertyPID::commentMarkerUser,
            AAFPropertyPID::commentMarkerColor,      AAFPropertyPID::commentMarkerColorExtended};
}

// The pointer leads into the map and is valid only while the map keeps the entry. An entry with
// empty text gives a pointer, not null, so it still stops a fallback that tests for null.
const std::string* attribute(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// Null becomes none, while empty text stays a value; the text is copied, so the result no longer
// depends on the map.
std::optional<std::string> optionalText(const std::string* text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A marker's length: "_ATN_CRM_LENGTH" when it is a decimal integer (clamped
// to the 32-bit range), else the marker's own Length, else 1; anything below
// 2 counts as 1.
std::int32_t markerLength(const std::string* text, std::optional<std::int32_t> own) {
    // Text that does not parse gives way to the marker's own length: "abc" with an own length of
    // 12 gives 12. Text that parses wins even when it is too small: "0" gives 1, not 12.
    const auto value = text ? otio::parseDecimalInteger(*text, true) : std::nullopt;
    const std::int32_t length = value ? clampToInt32(*value) : own.value_or(1);
    return length < 2 ? 1 : length;
}

// The edit rate of a timeline or an event slot; none when it has none.
std::optional<double> slotRate(const AAFObject& slot) {
    // The timeline slot's pid is tried first. A missing, unreadable, zero or negative rate moves
    // on to the next pid instead of ending the search.
    for (const std::uint16_t pid : {AAFPropertyPID::editRate, kEventSlotEditRate}) {
        const AAFProperty* stored = property(slot, pid);
        const auto rate = stored ? rationalFromData(stored->data) : std::nullopt;
        if (!rate) continue;
        // Both parts are converted before dividing, which keeps the fraction: 30000/1001 gives
        // about 29.97.
        const double value = static_cast<double>(rate->numerator) / static_cast<double>(rate->denominator);
        if (value > 0) return value;
    }
    return std::nullopt;
}

// What collectEventMarkers needs to know about a slot when a marker names it as described, stored
// under the slot's ID.
struct SlotInfo {
    std::optional<std::uint32_t> physicalTrack;
    std::vector<std::string> trackLabels;  // of the tracks the slot holds
};

// The track a marker describes: the described slot's, or, of the several a
// NestedScope slot holds, the one its own slot's PhysicalTrackNumber counts
// to (Media Composer writes one event slot per track, each describing the
// scope that holds them all).
std::optional<std::string> describedTrack(const SlotInfo& described, std::optional<std::uint32_t> markerTrack) {
    if (described.trackLabels.empty()) return std::nullopt;
    // Track numbers count from 1 and the labels from 0. With labels V1, V2 and V3, track 2 gives
    // V2, while track 5 or no number falls through to the first label, V1.
    if (markerTrack && *markerTrack >= 1 && *markerTrack <= described.trackLabels.size()) {
        return described.trackLabels[*markerTrack - 1];
    }
    return described.trackLabels.front();
}

}  // namespace

otio::Json attributeValue(std::string_view name, std::string_view text) {
    return otio::attributeValue(name, text);
}

std::optional<std::string> readStringProperty(const AAFObject& object, std::uint16_t pid) {
    const AAFProperty* found = property(object, pid);
    if (!found) return std::nullopt;
    std::string text = AAFProperties::decodeUTF16String(found->data);
    // Blank text counts as absent, so a property that is stored but empty still lets the caller's
    // fallback run.
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<RGB> readColorRGB(const AAFObject& object, std::uint16_t pid) {
    const AAFProperty* found = property(object, pid);
    // Bytes that cannot be read as a colour give none, just as a missing property does.
    const auto color = found ? rgbColorFromData(found->data) : std::nullopt;
    if (!color) return std::nullopt;
    return RGB{color->red, color->green, color->blue};
}

// Without a timelineRate, or for a slot with no usable rate of its own, positions and lengths stay
// in the slot's edit units.
std::vector<Marker> collectEventMarkers(const Ostrel& document, std::string_view compositionPath,
                                        std::optional<double> timelineRate) {
    AAFMobGraph graph(document);
    const std::vector<std::string>& slots = graph.childPaths(compositionPath, AAFPropertyPID::slots);
    if (slots.empty()) return {};
    const CommentMarkerPids pids = commentMarkerPids(graph.dictionary());
    const std::unordered_map<std::string, std::vector<std::string>> labels = graph.slotTrackLabels(compositionPath);

    std::unordered_map<std::uint32_t, SlotInfo> slotTable;
    for (const std::string& slotPath : slots) {
        const AAFObject* slot = document.findObject(slotPath);
        if (!slot) continue;
        const AAFProperty* id = property(*slot, AAFPropertyPID::slotID);
        // A slot whose ID is missing or unreadable is filed under 0.
        const std::uint32_t slotID = id ? uint32FromData(id->data).value_or(0) : 0;
        const auto label = labels.find(slotPath);
        SlotInfo info{physicalTrackNumber(*slot), label == labels.end() ? std::vector<std::string>{} : label->second};
        // The editor numbers a track by its slot's PhysicalTrackNumber, as a
        // bin numbers it by its row's index; the count of the slots of its
        // kind stands in only where the slot has no number (or holds several
        // tracks, which it then counts).
        if (info.trackLabels.size() == 1 && info.physicalTrack && *info.physicalTrack >= 1) {
            // Only the trailing digits are replaced: "V3" on a slot with physical track 1 becomes
            // "V" and then "V1". For a label made of digits alone the search finds nothing, and
            // adding 1 to npos wraps to 0, so the whole text is replaced.
            std::string& only = info.trackLabels.front();
            only.erase(only.find_last_not_of("0123456789") + 1);
            only += std::to_string(*info.physicalTrack);
        }
        // When two slots share an ID, the later one replaces the earlier.
        slotTable.insert_or_assign(slotID, std::move(info));
    }

    // An unset pid reads as an absent property, so the callers need no check for names the file
    // does not define.
    auto readText = [](const AAFObject& object, std::optional<std::uint16_t> pid) -> std::optional<std::string> {
        return pid ? readStringProperty(object, *pid) : std::nullopt;
    };
    auto readColor = [](const AAFObject& object, std::optional<std::uint16_t> pid) -> std::optional<RGB> {
        return pid ? readColorRGB(object, *pid) : std::nullopt;
    };

    // Markers stand in event slots and, as Media Composer writes some, in
    // timeline slots too, where a marker without a Position stands where the
    // components before it end.
    std::vector<Marker> markers;
    for (const std::string& slotPath : slots) {
        const AAFObject* slot = document.findObject(slotPath);
        if (!slot) continue;
        const auto segmentPath = graph.slotSegmentPath(slotPath);
        if (!segmentPath) continue;
        // Used for a marker whose described slot is absent, unknown or without a number.
        const std::int64_t defaultTrack = physicalTrackNumber(*slot).value_or(1);
        // A segment that is not a sequence is handled as a list of one, so a marker placed
        // directly in a slot is found too.
        std::vector<std::string> components{*segmentPath};
        if (AAFClassIDs::matches(*document.findObject(*segmentPath), AAFClassIDs::sequence)) {
            components = graph.childPaths(*segmentPath, AAFPropertyPID::components);
            if (components.empty()) continue;
        }
        const std::optional<double> rate = slotRate(*slot);
        // Frame 48 of a slot at 24 per second becomes frame 50 on a timeline at 25. Both rates
        // must be known, or the number passes through unchanged.
        const auto inTimeline = [&](std::int32_t frames) {
            return timelineRate && rate ? convertedFrames(frames, *timelineRate, *rate) : frames;
        };
        std::int64_t offset = 0;  // where the component starts in a timeline slot
        for (std::size_t i = 0; i < components.size(); ++i) {
            const AAFObject* component = document.findObject(components[i]);
            if (!component) continue;
            const AAFProperty* ownLength = property(*component, AAFPropertyPID::length);
            // Taken before the offset moves on, so a marker's own length does not shift it: after
            // components of 100 and 20 frames, a marker starts at 120.
            const std::int64_t start = offset;
            // Done ahead of the class check below, so that components other than markers also push
            // later ones along. A negative length adds nothing, and one stored in fewer than 4
            // bytes is not read.
            if (ownLength && ownLength->data.size() >= 4)
                offset += std::max<std::int64_t>(0, componentLength(*component));
            const bool descriptive = AAFClassIDs::matches(*component, AAFClassIDs::descriptiveMarker);
            if (!descriptive && !AAFClassIDs::matches(*component, AAFClassIDs::commentMarker)) continue;

            MarkerProvenance provenance;
            provenance.crm = pids.attributes ? graph.taggedValues(components[i], *pids.attributes)
                                             : std::map<std::string, std::string>{};
            provenance.userComments = graph.taggedValues(components[i], AAFPropertyPID::userComments);
            // This reference and the pointers taken from the maps below lead into provenance, so
            // they must not be used once it has been moved into the marker.
            const auto& crm = provenance.crm;
            if (ownLength && ownLength->data.size() >= 4) provenance.componentLength = componentLength(*component);

            Marker marker;
            const std::string* externalID = attribute(crm, "_ATN_CRM_ID");
            if (!externalID) externalID = attribute(provenance.userComments, "DatabaseID");
            marker.id = externalID ? *externalID : components[i] + "#" + std::to_string(i);
            const AAFProperty* position = property(*component, AAFPropertyPID::eventPosition);
            const auto frame = position ? integerFromData(position->data) : std::nullopt;
            const bool timeline = AAFClassIDs::matches(*slot, AAFClassIDs::timelineMobSlot);
            // A stored position wins. Without one, a marker in a timeline slot takes the running
            // start, and a marker in an event slot takes 0, since the offset is meant for timeline
            // slots only.
            const std::int32_t stored = frame ? clampToInt32(*frame) : timeline ? clampToInt32(start) : 0;
            marker.frameIn = inTimeline(stored);
            // The length is converted in the same way as the position and then raised to at least
            // 1: 10 units at 50 per second become 5 frames at 25, while a single unit could round
            // to nothing.
            marker.length =
                std::max(inTimeline(markerLength(attribute(crm, "_ATN_CRM_LENGTH"), provenance.componentLength)), 1);
            provenance.eventComment = readStringProperty(*component, AAFPropertyPID::eventComment);
            // The event comment property comes before the attribute. A blank property was read as
            // none, so the attribute can still supply the text.
            marker.comment = provenance.eventComment ? *provenance.eventComment
                                                     : optionalText(attribute(crm, "_ATN_CRM_COM")).value_or("");
            // Without a name of its own a marker goes by its comment.
            marker.name = optionalText(attribute(crm, "_ATN_CRM_MARKNAME")).value_or(marker.comment);
            provenance.commentMarkerColorRGB = readColor(*component, pids.color);
            provenance.commentMarkerColorExtendedRGB = readColor(*component, pids.colorExtended);
            const std::string* color = attribute(crm, "_ATN_CRM_COLOR_EXTENDED");
            if (!color) color = attribute(crm, "_ATN_CRM_COLOR");
            // An attribute's colour name is kept as written, even when empty; makeContext later
            // turns an empty colour into "Blue". Only without either attribute is a name worked
            // out from the stored levels, the plain colour before the extended one.
            if (color) {
                marker.color = *color;
            } else if (const auto& rgb = provenance.commentMarkerColorRGB ? provenance.commentMarkerColorRGB
                                                                          : provenance.commentMarkerColorExtendedRGB) {
                // Editors other than Media Composer store the colour only as
                // levels.
                marker.color = std::string(otio::MarkerColor::nearestAvidColor(rgb->red, rgb->green, rgb->blue));
            } else {
                marker.color = "Blue";
            }
            marker.kind = MarkerKind::locator;

            provenance.className = descriptive ? "DescriptiveMarker" : "CommentMarker";
            // Kept in the slot's own edit units, unlike marker.frameIn, which has been converted
            // to the timeline's rate.
            provenance.position = stored;
            if (const AAFProperty* described = property(*component, AAFPropertyPID::describedSlots)) {
                provenance.describedSlots = int32ListFromData(described->data);
            }
            std::int64_t physical = defaultTrack;
            if (!provenance.describedSlots.empty()) {
                // Of several described slots only the first decides the track; the full list
                // remains in the provenance.
                const std::int32_t first = provenance.describedSlots.front();
                provenance.attachedSlotID = first;
                // The list holds signed IDs while the table is keyed by unsigned ones, so the cast
                // is needed to match the key type.
                const auto entry = slotTable.find(static_cast<std::uint32_t>(first));
                if (entry != slotTable.end()) {
                    // A described slot without a number leaves the marker's own slot number, or 1,
                    // in place.
                    if (entry->second.physicalTrack) physical = *entry->second.physicalTrack;
                    provenance.describedTrackLabel = describedTrack(entry->second, physicalTrackNumber(*slot));
                }
            }
            provenance.attachedPhysicalTrackNumber = clampToInt32(physical);
            // The attribute wins over the described slot's label, and "V1" stands in when there is
            // neither. describedTrackLabel is kept separately, which lets makeContext tell a
            // recorded track from this default.
            provenance.trackLabel =
                optionalText(attribute(crm, "_ATN_CRM_TRK")).value_or(provenance.describedTrackLabel.value_or("V1"));
            provenance.source = "avid";
            provenance.externalId = optionalText(externalID);
            // Holds the resolved colour, so a name derived from levels or the default "Blue" is
            // recorded here as well.
            provenance.originalColor = marker.color;
            // User, date and time follow the same order: the marker's own property first, then the
            // attribute, which also fills in for a blank property.
            provenance.user = readText(*component, pids.user);
            if (!provenance.user) provenance.user = optionalText(attribute(crm, "_ATN_CRM_USER"));
            provenance.date = readText(*component, pids.date);
            if (!provenance.date) provenance.date = optionalText(attribute(crm, "_ATN_CRM_DATE"));
            provenance.time = readText(*component, pids.time);
            if (!provenance.time) provenance.time = optionalText(attribute(crm, "_ATN_CRM_TIME"));
            marker.provenance = std::move(provenance);
            markers.push_back(std::move(marker));
        }
    }
    // Sorting waits until all slots are read, because markers from different slots interleave on
    // the timeline. Being stable, it keeps markers on the same frame in slot order and, within a
    // slot, in component order.
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.frameIn < b.frameIn; });
    return markers;
}

}  // namespace tovrin::aaf::AAFDravis
