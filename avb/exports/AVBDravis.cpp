/*
 * Implements the value types of the Dravis export and the list of compositions it can start from.
 * listCompositions filters and sorts a bin's compositions into choices; the factories build
 * segments, and a marker's provenance turns itself into JSON text. The conversions between kinds
 * and text come in pairs that must stay inverse to each other. The hashes at the end cover the
 * same fields that the defaulted equality operators compare, with nested types hashed through
 * their own specializations, so a field added to a type belongs in its hash as well.
 */
#include "avb/exports/AVBDravis.hpp"

#include <algorithm>

#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/mob_graph/AVBChunkReader.hpp"
#include "otio/MarkerProvenance.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "platform/Hash.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::avb::AVBDravis {

std::string CompositionChoice::label() const {
    // The two escaped bytes are the UTF-8 form of the middle dot, spelled out so the result does
    // not depend on the source file's encoding. "Reel 1" at index 12 gives "Reel 1", the dot and
    // "#12".
    return name + " \xC2\xB7 #" + std::to_string(index);
}

std::string_view rawValue(SegmentKind kind) noexcept {
    return kind == SegmentKind::gap ? "gap" : "clip";
}

// The match is exact and case-sensitive, so "Gap" gives no value; the caller has to decide what an
// unknown word means.
std::optional<SegmentKind> segmentKindFromRaw(std::string_view text) noexcept {
    if (text == "gap") return SegmentKind::gap;
    if (text == "clip") return SegmentKind::clip;
    return std::nullopt;
}

std::string_view rawValue(MarkerKind kind) noexcept {
    return kind == MarkerKind::subCap ? otio::OTIODravisKeys::markerKindSubCap
                                      : otio::OTIODravisKeys::markerKindLocator;
}

// Compares against the same shared constants that rawValue returns, so a change to either word
// keeps both directions in agreement.
std::optional<MarkerKind> markerKindFromRaw(std::string_view text) noexcept {
    if (text == otio::OTIODravisKeys::markerKindLocator) return MarkerKind::locator;
    if (text == otio::OTIODravisKeys::markerKindSubCap) return MarkerKind::subCap;
    return std::nullopt;
}

Segment Segment::makeClip(std::string name, std::int32_t durationFrames, std::int32_t sourceStartFrames,
                          std::optional<double> sourceFps, std::optional<std::string> mediaPath,
                          std::optional<std::string> mediaFileUUID, std::optional<std::string> mediaGroupUUID,
                          std::optional<std::int32_t> mediaDurationFrames, std::optional<std::string> note) {
    // The values are matched to the members by position, so they must follow the declaration order
    // in Segment. The last member, enabled, is not listed and keeps its default of true; a muted
    // clip has to be marked after this call.
    return Segment{SegmentKind::clip,   std::move(name),      durationFrames,           sourceStartFrames,
                   sourceFps,           std::move(mediaPath), std::move(mediaFileUUID), std::move(mediaGroupUUID),
                   mediaDurationFrames, std::move(note)};
}

// The source start stays 0 and the source rate and media fields stay unset, since a gap refers to
// no media.
Segment Segment::makeGap(std::string name, std::int32_t durationFrames, std::optional<std::string> note) {
    Segment gap;
    gap.kind = SegmentKind::gap;
    gap.name = std::move(name);
    gap.durationFrames = durationFrames;
    gap.note = std::move(note);
    return gap;
}

std::int32_t Marker::otioDurationFrames() const noexcept {
    // With length 5 both kinds give 5. At length 1, or at 0 and below, a SubCap marker gives 1 and
    // a locator 0.
    if (length >= 2) return length;
    return kind == MarkerKind::subCap ? 1 : 0;
}

namespace {

// The levels are written as stored, without scaling or clamping.
otio::Json colorLevels(const std::array<std::int32_t, 3>& rgb) {
    return {{"red", rgb[0]}, {"green", rgb[1]}, {"blue", rgb[2]}};
}

// The marker as an AAF DescriptiveMarker on the composition's first slot
// would describe it.
otio::Json descriptiveMarker(const MarkerProvenance& provenance) {
    // Uses find because the map is const and the comment may be missing; an absent comment becomes
    // an empty text in both places below.
    const auto found = provenance.crm.find("_ATN_CRM_COM");
    const std::string comment = found == provenance.crm.end() ? std::string() : found->second;
    otio::Json description = otio::Json::object();
    description["AttachedPhysicalTrackNumber"] = 1;
    description["AttachedSlotID"] = 1;
    description["ClassName"] = "DescriptiveMarker";
    description["Comment"] = otio::jsonText(comment);
    description["CommentMarkerAttributeList"] = otio::attributeList(provenance.crm);
    description["DescribedSlots"] = "[1]";
    // This is the literal text "<null>", not a JSON null.
    description["Length"] = "<null>";
    description["MediaKind"] = "DescriptiveMetadata";
    description["Name"] = "DescriptiveMarker";
    description["Position"] = provenance.position;
    // A missing external id is written as an empty text, so DatabaseID is present in either case.
    description["UserComments"] = {{"Comment", otio::jsonText(comment)},
                                   {"DatabaseID", otio::jsonText(provenance.externalId.value_or(""))}};
    description["DataDefinition"] = otio::descriptiveMetadataDefinition();
    // User, date and colour are left out entirely when unknown, unlike the comment and DatabaseID,
    // which fall back to empty texts.
    if (provenance.user) description["CommentMarkerUser"] = otio::jsonText(*provenance.user);
    if (provenance.date) description["CommentMarkerDate"] = otio::jsonText(*provenance.date);
    if (provenance.rgb) {
        // The provenance holds a single set of levels, so the plain and the extended colour
        // receive the same one.
        description["CommentMarkerColor"] = colorLevels(*provenance.rgb);
        description["CommentMarkerColorExtended"] = colorLevels(*provenance.rgb);
    }
    return description;
}

}  // namespace

std::string MarkerProvenance::encodeJSON() const {
    // Filled by position, so the order here must match the members of the envelope; most of them
    // are texts, and a swap could compile unnoticed.
    const otio::MarkerProvenanceEnvelope envelope{trackLabel, source, externalId, originalColor, user, date};
    return otio::markerProvenanceText(envelope, otio::OTIODravisKeys::provenanceVendorAAF, descriptiveMarker(*this));
}

std::vector<CompositionChoice> listCompositions(const Kelmar& document) {
    const AVBChunkReader reader(document);
    std::vector<CompositionChoice> choices;
    for (const AVBChunk& stored : document.chunks()) {
        // The class is tested on the stored chunk first, so the reader is asked for compositions
        // and nothing else.
        if (stored.classId != AVBClassId("CMPO")) continue;
        const AVBChunk* chunk = reader.find(stored.index);
        // A composition the reader cannot supply is skipped, and the rest of the list is still
        // returned.
        if (!chunk) continue;
        const AVBPropertyMap& properties = chunk->properties;
        // Both filters take `int` values only: a `uint` or a string is no match.
        if (intValue(properties, "mob_type_id") != compositionMobTypeID) continue;
        // A missing property holds no value and so differs from 0 as well: a composition without a
        // usage code is left out, not taken as ordinary.
        if (intValue(properties, "usage_code") != compositionUsageCode) continue;
        const auto name = textValue(properties, "name");
        // The fallback name is settled before sorting, so unnamed compositions are ordered by
        // their "CMPO #" text among the others.
        choices.push_back(
            {stored.index, name && !name->empty() ? std::string(*name) : "CMPO #" + std::to_string(stored.index)});
    }
    std::stable_sort(choices.begin(), choices.end(), [](const CompositionChoice& a, const CompositionChoice& b) {
        const int order = platform::localizedCaseInsensitiveCompare(a.name, b.name);
        // Names that differ just in case compare as equal, and the index then decides: "Reel" at
        // index 4 comes before "reel" at index 9.
        return order != 0 ? order < 0 : a.index < b.index;
    });
    return choices;
}

}  // namespace tovrin::avb::AVBDravis

namespace {

using namespace tovrin::avb::AVBDravis;
using tovrin::platform::hashCombine;

template <typename T>
void combineAll(std::size_t& seed, const std::vector<T>& values) {
    // The size goes in first, so an empty list still contributes and the point where one list ends
    // and the next begins affects the result.
    hashCombine(seed, values.size());
    for (const T& value : values) hashCombine(seed, value);
}

}  // namespace

// These definitions stand in the global namespace because a member of a std specialization must be
// defined in a namespace that encloses it, which tovrin does not.
std::size_t std::hash<CompositionChoice>::operator()(const CompositionChoice& choice) const noexcept {
    return tovrin::platform::hashValues(choice.index, choice.name);
}

std::size_t std::hash<Segment>::operator()(const Segment& s) const noexcept {
    return tovrin::platform::hashValues(s.kind, s.name, s.durationFrames, s.sourceStartFrames, s.sourceFps, s.mediaPath,
                                        s.mediaFileUUID, s.mediaGroupUUID, s.mediaDurationFrames, s.note, s.enabled);
}

std::size_t std::hash<MarkerProvenance>::operator()(const MarkerProvenance& p) const noexcept {
    std::size_t seed =
        tovrin::platform::hashValues(p.trackLabel, p.source, p.externalId, p.originalColor, p.user, p.date);
    hashCombine(seed, p.crm.size());
    // std::map iterates in key order, so equal maps feed the same sequence into the seed however
    // they were filled.
    for (const auto& [name, value] : p.crm) {
        hashCombine(seed, name);
        hashCombine(seed, value);
    }
    hashCombine(seed, p.position);
    // Hashing the presence flag first separates a marker with no colour from one whose three
    // levels are 0.
    hashCombine(seed, p.rgb.has_value());
    if (p.rgb) {
        for (std::int32_t level : *p.rgb) hashCombine(seed, level);
    }
    return seed;
}

std::size_t std::hash<Marker>::operator()(const Marker& m) const noexcept {
    return tovrin::platform::hashValues(m.id, m.frameIn, m.length, m.name, m.comment, m.color, m.kind, m.provenance);
}

std::size_t std::hash<Track>::operator()(const Track& t) const noexcept {
    std::size_t seed = tovrin::platform::hashValues(t.sourceTrackIndex, t.name, t.kind, t.trackOffsetFrames);
    // Elements are combined one after another, segments before markers, so each list's order
    // counts, as it does in the equality of vectors.
    combineAll(seed, t.segments);
    combineAll(seed, t.markers);
    return seed;
}

std::size_t std::hash<Timeline>::operator()(const Timeline& t) const noexcept {
    // The track goes in through its own hash, which brings in its segments and markers, so the
    // cost grows with the length of the timeline.
    return tovrin::platform::hashValues(t.compositionIndex, t.name, t.fps, t.startTimecode, t.isDropFrame,
                                        t.startFrames, t.track);
}
