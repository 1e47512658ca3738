/*
 * Turns a marker's provenance into JSON and gives markers their raw kind texts and hashes. Data
 * flows one way: aafDescription gathers the stored fields into a JSON object, and encodeJSON
 * places that object in an envelope beside the track label, source, id, colour, user and date. A
 * marker's hash is built on its provenance's hash, so both have to agree with the field-by-field
 * equality of the two types.
 */
#include "aaf/exports/AAFDravis/Marker.hpp"

#include "aaf/mobgraph/AAFRecordHash.hpp"
#include "otio/MarkerProvenance.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "platform/TextEncoding.hpp"

namespace tovrin::aaf::AAFDravis {

namespace {

otio::Json colorObject(const RGB& color) {
    return {{"red", color.red}, {"green", color.green}, {"blue", color.blue}};
}

// Points into the map, so the result holds only while that entry lives. A key with empty text is
// still found; only a missing key gives null.
const std::string* find(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

std::string_view rawValue(MarkerKind kind) noexcept {
    return kind == MarkerKind::subCap ? "subCap" : "locator";
}

std::optional<MarkerKind> markerKindFromRaw(std::string_view text) noexcept {
    if (text == "locator") return MarkerKind::locator;
    if (text == "subCap") return MarkerKind::subCap;
    return std::nullopt;
}

// The comment is taken from the first source that qualifies. Only the event comment must hold
// text: an "_ATN_CRM_COM" attribute that is present but empty still ends the search before the
// user comments.
otio::Json MarkerProvenance::aafDescription() const {
    std::string comment;
    if (eventComment && !eventComment->empty()) {
        comment = *eventComment;
    } else if (const std::string* attribute = find(crm, "_ATN_CRM_COM")) {
        comment = *attribute;
    } else if (const std::string* userComment = find(userComments, "Comment")) {
        comment = *userComment;
    }
    // One text rather than a JSON array. The comma goes before each entry but the first, so no
    // slots give "[]".
    std::string slots = "[";
    for (std::size_t i = 0; i < describedSlots.size(); ++i) {
        if (i > 0) slots += ", ";
        slots += std::to_string(describedSlots[i]);
    }
    slots += "]";

    otio::Json description = otio::Json::object();
    description["ClassName"] = otio::jsonText(className);
    description["Comment"] = otio::jsonText(comment);
    description["CommentMarkerAttributeList"] = otio::attributeList(crm);
    description["DescribedSlots"] = slots;
    // The key is written either way, once as a number and once as a text, so a reader must accept
    // both types.
    if (componentLength) {
        description["Length"] = *componentLength;
    } else {
        description["Length"] = "<null>";
    }
    description["MediaKind"] = "DescriptiveMetadata";
    description["Name"] = otio::jsonText(className);
    description["Position"] = position;
    description["DataDefinition"] = otio::descriptiveMetadataDefinition();
    // From here on a key appears only when its value does; absence is never written as null.
    if (attachedSlotID) description["AttachedSlotID"] = *attachedSlotID;
    if (attachedPhysicalTrackNumber) description["AttachedPhysicalTrackNumber"] = *attachedPhysicalTrackNumber;
    if (date) description["CommentMarkerDate"] = otio::jsonText(*date);
    if (time) description["CommentMarkerTime"] = otio::jsonText(*time);
    if (user) description["CommentMarkerUser"] = otio::jsonText(*user);
    if (commentMarkerColorRGB) description["CommentMarkerColor"] = colorObject(*commentMarkerColorRGB);
    if (commentMarkerColorExtendedRGB) {
        description["CommentMarkerColorExtended"] = colorObject(*commentMarkerColorExtendedRGB);
    }
    if (!userComments.empty()) {
        otio::Json comments = otio::Json::object();
        // Keys are sanitized like the values. Two keys that become the same text leave one entry,
        // the later in map order.
        for (const auto& [key, value] : userComments) comments[platform::sanitizeUtf8(key)] = otio::jsonText(value);
        description["UserComments"] = std::move(comments);
    }
    return description;
}

std::string MarkerProvenance::encodeJSON() const {
    // Filled by position, so the values must keep the envelope's field order. The time and the
    // attributes travel only in the description.
    const otio::MarkerProvenanceEnvelope envelope{trackLabel, source, externalId, originalColor, user, date};
    return otio::markerProvenanceText(envelope, otio::OTIODravisKeys::provenanceVendorAAF, aafDescription());
}

}  // namespace tovrin::aaf::AAFDravis

using tovrin::aaf::recordhash::hashOf;

// The two colours take no part in a provenance's hash.
std::size_t std::hash<tovrin::aaf::AAFDravis::MarkerProvenance>::operator()(
    const tovrin::aaf::AAFDravis::MarkerProvenance& p) const noexcept {
    // Equality does compare the colours: two provenances that differ only there share a hash yet
    // stay unequal, which a hash table permits.
    return hashOf(p.trackLabel, p.source, p.externalId, p.originalColor, p.user, p.date, p.time, p.crm, p.userComments,
                  p.className, p.position, p.describedSlots, p.attachedSlotID, p.attachedPhysicalTrackNumber,
                  p.eventComment, p.componentLength, p.describedTrackLabel);
}

std::size_t std::hash<tovrin::aaf::AAFDravis::Marker>::operator()(
    const tovrin::aaf::AAFDravis::Marker& m) const noexcept {
    // An optional as its presence flag and its value, the provenance's hash.
    const auto provenance = static_cast<std::int64_t>(
        m.provenance ? std::hash<tovrin::aaf::AAFDravis::MarkerProvenance>{}(*m.provenance) : 0);
    // The presence flag keeps a marker without provenance apart from one whose provenance hashes
    // to 0.
    return hashOf(m.id, m.frameIn, m.length, m.name, m.comment, m.color, rawValue(m.kind), m.provenance.has_value(),
                  provenance);
}
