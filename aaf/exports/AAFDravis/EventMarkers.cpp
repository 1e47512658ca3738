#include "aaf/exports/AAFDravis/EventMarkers.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_map>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFProperties.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "otio/MarkerProvenance.hpp"

namespace tovrin::aaf::AAFDravis {

namespace {

constexpr std::uint16_t kMetaDefinitionName = 0x0006;
constexpr std::uint16_t kLocalIdentification = 0x000D;

// Where a file keeps the comment-marker properties; absent ones are not read.
struct CommentMarkerPids {
    std::optional<std::uint16_t> attributes;
    std::optional<std::uint16_t> time;
    std::optional<std::uint16_t> date;
    std::optional<std::uint16_t> user;
    std::optional<std::uint16_t> color;
    std::optional<std::uint16_t> colorExtended;
};

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The pids the file's property definitions give the comment-marker names.
// A name defined twice takes the definition at the smaller path.
CommentMarkerPids commentMarkerPids(const Ostrel& document) {
    static const std::array<std::pair<std::string_view, std::optional<std::uint16_t> CommentMarkerPids::*>, 6> names{{
        {"commentmarkerattributelist", &CommentMarkerPids::attributes},
        {"commentmarkertime", &CommentMarkerPids::time},
        {"commentmarkerdate", &CommentMarkerPids::date},
        {"commentmarkeruser", &CommentMarkerPids::user},
        {"commentmarkercolor", &CommentMarkerPids::color},
        {"commentmarkercolorextended", &CommentMarkerPids::colorExtended},
    }};
    std::map<std::string_view, std::pair<std::string_view, std::uint16_t>> defined;  // name → (path, pid)
    for (const auto& [path, object] : document.objects()) {
        const AAFProperty* name = property(object, kMetaDefinitionName);
        const AAFProperty* local = property(object, kLocalIdentification);
        if (!name || !local || local->data.size() < 2) continue;
        const std::string lower = asciiLower(AAFProperties::decodeUTF16String(name->data));
        for (const auto& [wanted, member] : names) {
            if (lower != wanted) continue;
            const auto pid = static_cast<std::uint16_t>(local->data[0] | (local->data[1] << 8));
            auto [entry, inserted] = defined.try_emplace(wanted, path, pid);
            if (!inserted && path < entry->second.first) entry->second = {path, pid};
        }
    }
    CommentMarkerPids pids;
    if (defined.empty()) {
        pids.attributes = AAFPropertyPID::commentMarkerAttributes;
        pids.time = AAFPropertyPID::commentMarkerTime;
        pids.date = AAFPropertyPID::commentMarkerDate;
        pids.user = AAFPropertyPID::commentMarkerUser;
        pids.color = AAFPropertyPID::commentMarkerColor;
        pids.colorExtended = AAFPropertyPID::commentMarkerColorExtended;
        return pids;
    }
    for (const auto& [wanted, member] : names) {
        if (auto found = defined.find(wanted); found != defined.end()) pids.*member = found->second.second;
    }
    return pids;
}

const std::string* attribute(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

std::optional<std::string> optionalText(const std::string* text) {
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// "_ATN_CRM_LENGTH" as a marker length: a decimal integer clamped to the
// 32-bit range; 1 when it is missing or not one, and for anything below 2.
std::int32_t markerLength(const std::string* text) {
    const auto value = text ? otio::parseDecimalInteger(*text, true) : std::nullopt;
    if (!value) return 1;
    const std::int32_t length = clampToInt32(*value);
    return length < 2 ? 1 : length;
}

struct SlotInfo {
    std::optional<std::uint32_t> physicalTrack;
};

}  // namespace

otio::Json attributeValue(std::string_view name, std::string_view text) {
    return otio::attributeValue(name, text);
}

std::optional<std::string> readStringProperty(const AAFObject& object, std::uint16_t pid) {
    const AAFProperty* found = property(object, pid);
    if (!found) return std::nullopt;
    std::string text = AAFProperties::decodeUTF16String(found->data);
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<RGB> readColorRGB(const AAFObject& object, std::uint16_t pid) {
    const AAFProperty* found = property(object, pid);
    const auto color = found ? rgbColorFromData(found->data) : std::nullopt;
    if (!color) return std::nullopt;
    return RGB{color->red, color->green, color->blue};
}

std::vector<Marker> collectEventMarkers(const Ostrel& document, std::string_view compositionPath) {
    AAFMobGraph graph(document);
    const std::vector<std::string>& slots = graph.childPaths(compositionPath, AAFPropertyPID::slots);
    if (slots.empty()) return {};
    const CommentMarkerPids pids = commentMarkerPids(document);

    std::unordered_map<std::uint32_t, SlotInfo> slotTable;
    for (const std::string& slotPath : slots) {
        const AAFObject* slot = document.findObject(slotPath);
        if (!slot) continue;
        const AAFProperty* id = property(*slot, AAFPropertyPID::slotID);
        const std::uint32_t slotID = id ? uint32FromData(id->data).value_or(0) : 0;
        slotTable.insert_or_assign(slotID, SlotInfo{physicalTrackNumber(*slot)});
    }

    auto readText = [](const AAFObject& object, std::optional<std::uint16_t> pid) -> std::optional<std::string> {
        return pid ? readStringProperty(object, *pid) : std::nullopt;
    };
    auto readColor = [](const AAFObject& object, std::optional<std::uint16_t> pid) -> std::optional<RGB> {
        return pid ? readColorRGB(object, *pid) : std::nullopt;
    };

    std::vector<Marker> markers;
    for (const std::string& slotPath : slots) {
        const AAFObject* slot = document.findObject(slotPath);
        if (!slot || !AAFClassIDs::matches(*slot, AAFClassIDs::eventMobSlot)) continue;
        const auto segmentPath = graph.slotSegmentPath(slotPath);
        if (!segmentPath) continue;
        const std::int64_t defaultTrack = physicalTrackNumber(*slot).value_or(1);
        std::vector<std::string> components{*segmentPath};
        if (AAFClassIDs::matches(*document.findObject(*segmentPath), AAFClassIDs::sequence)) {
            components = graph.childPaths(*segmentPath, AAFPropertyPID::components);
            if (components.empty()) continue;
        }
        for (std::size_t i = 0; i < components.size(); ++i) {
            const AAFObject* component = document.findObject(components[i]);
            if (!component) continue;
            const bool descriptive = AAFClassIDs::matches(*component, AAFClassIDs::descriptiveMarker);
            if (!descriptive && !AAFClassIDs::matches(*component, AAFClassIDs::commentMarker)) continue;

            MarkerProvenance provenance;
            provenance.crm = pids.attributes ? graph.taggedValues(components[i], *pids.attributes)
                                             : std::map<std::string, std::string>{};
            provenance.userComments = graph.taggedValues(components[i], AAFPropertyPID::userComments);
            const auto& crm = provenance.crm;

            Marker marker;
            const std::string* externalID = attribute(crm, "_ATN_CRM_ID");
            if (!externalID) externalID = attribute(provenance.userComments, "DatabaseID");
            marker.id = externalID ? *externalID : components[i] + "#" + std::to_string(i);
            const AAFProperty* position = property(*component, AAFPropertyPID::eventPosition);
            const auto frame = position ? integerFromData(position->data) : std::nullopt;
            marker.frameIn = frame ? clampToInt32(*frame) : 0;
            marker.length = markerLength(attribute(crm, "_ATN_CRM_LENGTH"));
            marker.name = optionalText(attribute(crm, "_ATN_CRM_MARKNAME")).value_or("");
            provenance.eventComment = readStringProperty(*component, AAFPropertyPID::eventComment);
            marker.comment = provenance.eventComment ? *provenance.eventComment
                                                     : optionalText(attribute(crm, "_ATN_CRM_COM")).value_or("");
            const std::string* color = attribute(crm, "_ATN_CRM_COLOR_EXTENDED");
            if (!color) color = attribute(crm, "_ATN_CRM_COLOR");
            marker.color = color ? *color : "Blue";
            marker.kind = MarkerKind::locator;

            provenance.trackLabel = optionalText(attribute(crm, "_ATN_CRM_TRK")).value_or("V1");
            provenance.source = "avid";
            provenance.externalId = optionalText(externalID);
            provenance.originalColor = marker.color;
            provenance.user = readText(*component, pids.user);
            if (!provenance.user) provenance.user = optionalText(attribute(crm, "_ATN_CRM_USER"));
            provenance.date = readText(*component, pids.date);
            if (!provenance.date) provenance.date = optionalText(attribute(crm, "_ATN_CRM_DATE"));
            provenance.time = readText(*component, pids.time);
            if (!provenance.time) provenance.time = optionalText(attribute(crm, "_ATN_CRM_TIME"));
            provenance.className = descriptive ? "DescriptiveMarker" : "CommentMarker";
            provenance.position = marker.frameIn;
            if (const AAFProperty* described = property(*component, AAFPropertyPID::describedSlots)) {
                provenance.describedSlots = int32ListFromData(described->data);
            }
            std::int64_t physical = defaultTrack;
            if (!provenance.describedSlots.empty()) {
                const std::int32_t first = provenance.describedSlots.front();
                provenance.attachedSlotID = first;
                const auto entry = slotTable.find(static_cast<std::uint32_t>(first));
                if (entry != slotTable.end() && entry->second.physicalTrack) physical = *entry->second.physicalTrack;
            }
            provenance.attachedPhysicalTrackNumber = clampToInt32(physical);
            provenance.commentMarkerColorRGB = readColor(*component, pids.color);
            provenance.commentMarkerColorExtendedRGB = readColor(*component, pids.colorExtended);
            marker.provenance = std::move(provenance);
            markers.push_back(std::move(marker));
        }
    }
    std::stable_sort(markers.begin(), markers.end(),
                     [](const Marker& a, const Marker& b) { return a.frameIn < b.frameIn; });
    return markers;
}

}  // namespace tovrin::aaf::AAFDravis
