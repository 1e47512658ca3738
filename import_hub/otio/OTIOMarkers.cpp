/*
 * Converts one OTIO marker object into the hub's marker, reading Avid's AAF metadata and the
 * companion metadata beside the marker's own members. convertMarkers first resolves those places
 * into a MarkerSources, then fills each field from the first place that has a usable value, with a
 * fixed or built default at the end, so incomplete input still yields a marker. A provenance
 * stored in the companion metadata decides alone; without one, an AAF object leads to
 * avidProvenance, which gathers the Avid attributes into JSON text and falls back on avidDateText
 * for a date.
 */
#include <chrono>

#include "import_hub/otio/OTIODocument.hpp"
#include "import_hub/otio/OTIOReaderSupport.hpp"
#include "otio/OTIOAvidKeys.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "platform/JsonWriter.hpp"
#include "platform/PlatformError.hpp"

namespace tovrin::hub {

using namespace otioReader;
namespace Avid = otio::OTIOAvidKeys;
namespace Keys = otio::OTIODravisKeys;

namespace {

// The first of the texts that is present.
std::optional<std::string> firstText(std::initializer_list<const Json*> values) {
    // An empty text counts as present and ends the search, unlike with nonEmptyText; a null
    // pointer is passed over.
    for (const Json* value : values) {
        if (auto text = OTIODocument::stringValue(value)) return text;
    }
    return std::nullopt;
}

std::optional<std::string> compactJson(const Json& value) {
    // A failed write becomes an absent text, so the caller drops that one piece and the conversion
    // goes on.
    try {
        return platform::writeJson(value, platform::JsonStyle::compact);
    } catch (const platform::PlatformError&) {
        return std::nullopt;
    }
}

// The places a marker's fields come from; each null when missing or not an
// object.
struct MarkerSources {
    // These point into the marker's JSON and own nothing, so the marker must outlive them. Their
    // order matters: members are initialised as declared, and companion, aaf and attributes are
    // each read from a pointer above them.
    const Json* metadata;
    const Json* companion;   // metadata → "dravis"
    const Json* aaf;         // metadata → "AAF"
    const Json* attributes;  // AAF → "CommentMarkerAttributeList"
    const Json* range;       // "marked_range"

    explicit MarkerSources(const Json& marker)
        : metadata(objectOrNull(OTIODocument::member(&marker, "metadata"))),
          companion(OTIODocument::dravisMetadata(metadata)),
          aaf(objectOrNull(OTIODocument::member(metadata, Avid::metadataKey))),
          attributes(objectOrNull(OTIODocument::member(aaf, Avid::commentMarkerAttributeList))),
          range(objectOrNull(OTIODocument::member(&marker, "marked_range"))) {}

    const Json* attribute(std::string_view name) const { return OTIODocument::member(attributes, name); }
    const Json* aafField(std::string_view name) const { return OTIODocument::member(aaf, name); }
};

// Built from the Avid attributes: who, when, on which track and in what colour
// the marker was made, and the attributes themselves as their own JSON text.
std::optional<std::string> avidProvenance(const MarkerSources& from, const platform::TimeZone& zone) {
    Json provenance = Json::object();
    // Set unconditionally, so a marker with an AAF object gets a provenance naming its source even
    // when it has no usable attribute.
    provenance[std::string(Keys::provenanceSource)] = Avid::provenanceSourceValue;
    if (auto user = firstText({from.attribute(Avid::attributeUser), from.aafField(Avid::commentMarkerUser)})) {
        provenance[std::string(Avid::provenanceUser)] = *user;
    }
    auto date = OTIODocument::stringValue(from.attribute(Avid::attributeDate));
    // A date already written as text wins. The numeric times are tried only after it, creation
    // before modification; a creation time of 0 yields no date and so lets the modification time
    // through.
    if (!date)
        date = OTIODocument::avidDateText(OTIODocument::intValue(from.attribute(Avid::attributeLongCreateDate)), zone);
    if (!date)
        date = OTIODocument::avidDateText(OTIODocument::intValue(from.attribute(Avid::attributeLongModDate)), zone);
    if (date) provenance[std::string(Avid::provenanceDate)] = *date;
    auto trackLabel = OTIODocument::stringValue(from.attribute(Avid::attributeTrack));
    if (!trackLabel) {
        // Track number 3 becomes "V3"; 0 and negative numbers give no label.
        const auto track = OTIODocument::intValue(from.aafField(Avid::attachedPhysicalTrackNumber));
        if (track && *track >= 1) trackLabel = "V" + std::to_string(*track);
    }
    if (trackLabel) provenance[std::string(Keys::provenanceTrackLabel)] = *trackLabel;
    if (auto id = OTIODocument::stringValue(from.attribute(Avid::attributeID))) {
        provenance[std::string(Keys::provenanceExternalId)] = *id;
    }
    if (auto color = firstText({from.attribute(Avid::attributeColorExtended), from.attribute(Avid::attributeColor)})) {
        provenance[std::string(Avid::provenanceOriginalColor)] = *color;
    }

    Json vendor = Json::object();
    if (from.attributes != nullptr) {
        for (const auto& [key, value] : from.attributes->items()) {
            if (!std::string_view(key).starts_with(Avid::attributePrefix)) continue;
            // A timecode held as a number is stored as its text; the other prefixed attributes
            // keep their JSON type.
            const auto timecode = key == Avid::attributeTimecode ? OTIODocument::stringValue(&value) : std::nullopt;
            vendor[key] = timecode ? Json(*timecode) : value;
        }
    }
    if (!vendor.empty()) {
        if (auto text = compactJson(vendor)) {
            // The nested braces make an object with one member. Its value is a string holding the
            // attributes' JSON, not a nested object.
            provenance[std::string(Keys::provenanceVendorNamespaces)] = {
                {std::string(Avid::vendorNamespaceCRM), *text}};
        }
    }
    return compactJson(provenance);
}

}  // namespace

DravisModel::Marker OTIODocument::convertMarkers(const Json& marker, double fps, const platform::TimeZone& zone) {
    const MarkerSources from(marker);
    DravisModel::Marker result;

    // The AAF position is used as a frame count without rescaling to fps, and it wins over the
    // range: position 100 beside a range start of 40 gives 100. buildTimeline relies on this when
    // it leaves AAF markers unshifted.
    if (const auto position = intValue(from.aafField(Avid::position))) {
        result.frameIn = saturatedFrames(*position);
    } else {
        result.frameIn = rationalFrames(member(from.range, "start_time"), fps);
    }

    result.length = rationalFrames(member(from.range, "duration"), fps);
    // A missing, zero or negative duration becomes 1. The Avid length can then only lengthen the
    // marker: a range of 5 frames with an attribute of 12 gives 12, but with an attribute of 3 it
    // stays 5.
    if (result.length < 2) result.length = 1;
    if (const auto length = intValue(from.attribute(Avid::attributeLength)); length && *length > result.length) {
        result.length = saturatedFrames(*length);
    }

    // The AAF comment stands in for an empty name and comment alike.
    const auto aafComment = stringValue(from.aafField(Avid::comment));
    // Empty texts are skipped here, so a blank Avid name does not hide the marker's own name.
    auto name = nonEmptyText(from.attribute(Avid::attributeMarkName));
    if (!name) name = nonEmptyText(member(&marker, "name"));
    if (!name) name = aafComment;
    result.name = name.value_or("");
    auto comment = nonEmptyText(from.attribute(Avid::attributeComment));
    if (!comment) comment = nonEmptyText(member(&marker, "comment"));
    if (!comment) comment = aafComment;
    result.comment = comment.value_or("");
    // Taken as written, even when empty: no case or name mapping.
    result.color = firstText({from.attribute(Avid::attributeColorExtended), from.attribute(Avid::attributeColor),
                              member(from.companion, Keys::markerColor), member(&marker, "color")})
                       .value_or("red");
    // Needs the final name and frameIn, so it follows both: a marker "Note" at frame 120 without a
    // stored id gets "Note-120".
    result.id = firstText({member(from.companion, Keys::markerId), from.attribute(Avid::attributeID)})
                    .value_or(result.name + "-" + std::to_string(result.frameIn));
    result.kind = DravisModel::MarkerKind::locator;

    // A stored value of another type, such as a number, matches neither branch below and assigns
    // no provenance.
    if (const Json* stored = member(from.companion, Keys::markerProvenance)) {
        // A stored provenance is used as it is; the AAF metadata is then not
        // looked at.
        if (stored->is_string()) {
            result.provenanceJSON = stored->get<std::string>();
        } else if (stored->is_object() || stored->is_array()) {
            result.provenanceJSON = compactJson(*stored);
        }
    } else if (from.aaf != nullptr) {
        result.provenanceJSON = avidProvenance(from, zone);
    }
    return result;
}

// Tests presence rather than type, whereas MarkerSources accepts only an object as its AAF source.
bool OTIODocument::hasAAFMetadata(const Json& marker) {
    return member(member(&marker, "metadata"), Avid::metadataKey) != nullptr;
}

std::optional<std::string> OTIODocument::avidDateText(std::optional<std::int64_t> seconds,
                                                      const platform::TimeZone& zone) {
    if (!seconds || *seconds < 1) return std::nullopt;
    // Beyond what a time point holds (about the year 2262 in nanoseconds) the
    // date is not computed.
    using namespace std::chrono;
    // The check must come before the conversion to a TimePoint, which could overflow. The two days
    // held back leave room for a time zone's offset.
    constexpr std::int64_t kLatest =
        duration_cast<std::chrono::seconds>(platform::TimePoint::duration::max()).count() - 2 * 86400;
    if (*seconds > kLatest) return std::nullopt;
    // Month, day and year, two slashes between them, as Avid's own lists.
    return platform::formatTime(platform::TimePoint(std::chrono::seconds(*seconds)), "%m//%d//%Y", zone);
}

}  // namespace tovrin::hub
