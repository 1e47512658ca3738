#pragma once

#include <string_view>

// The key vocabulary of the companion project ("dravis" metadata blocks), in
// one place for the three writers (AVB, AAF, xmeml) and the import hub, which
// reads the same texts back. Keys are grouped by the metadata block that holds
// them; a writer that does not write a key simply leaves it out.
namespace tovrin::otio::OTIODravisKeys {

// The member of a "metadata" object that holds the companion metadata (root,
// track, segment, marker).
inline constexpr std::string_view metadataKey = "dravis";

// Root (project) metadata.
inline constexpr std::string_view projectType = "projectType";
inline constexpr std::string_view projectTypeValue = "Dravis project";
inline constexpr std::string_view projectProtocolVersion = "projectProtocolVersion";
// Written as the double 1.0; the hub accepts the integer 1 as the same version.
inline constexpr int protocolVersionValue = 1;
inline constexpr std::string_view note = "note";
inline constexpr std::string_view selectedTrackIndex = "selectedTrackIndex";
inline constexpr std::string_view referenceFPS = "referenceFPS";
inline constexpr std::string_view playheadRefFrame = "playheadRefFrame";
inline constexpr std::string_view mediaPoolSchemaVersion = "mediaPoolSchemaVersion";
// The media pool: a JSON text for the AVB and AAF writers, an object for xmeml.
inline constexpr std::string_view mediaPool = "mediaPool";
inline constexpr std::string_view sourceFormat = "sourceFormat";
inline constexpr std::string_view sourceFormatXMEML = "XMEML";
inline constexpr std::string_view sourceFormatAAF = "AAF";
inline constexpr std::string_view sequenceId = "sequenceId";
inline constexpr std::string_view compositionPath = "compositionPath";

// Track metadata.
inline constexpr std::string_view trackId = "trackId";
inline constexpr std::string_view frameRate = "frameRate";
inline constexpr std::string_view isDropFrame = "isDropFrame";
inline constexpr std::string_view trackOffsetFrames = "trackOffsetFrames";
inline constexpr std::string_view sourceTrackIndex = "sourceTrackIndex";
inline constexpr std::string_view startTimecode = "startTimecode";

// Segment (gap and clip) metadata.
inline constexpr std::string_view segmentId = "segmentId";
inline constexpr std::string_view timelineDurationFrames = "timelineDurationFrames";
inline constexpr std::string_view diffKind = "diffKind";
inline constexpr std::string_view diffKindUnknown = "unknown";
inline constexpr std::string_view segmentColor = "segmentColor";
inline constexpr std::string_view segmentColorGray = "gray";
inline constexpr std::string_view mediaPath = "mediaPath";
// The effect a clip is seen through, by the name its file gives it.
inline constexpr std::string_view effectName = "effectName";
// "note" (above) is also the segment's optional note.

// Marker metadata.
inline constexpr std::string_view markerId = "markerId";
inline constexpr std::string_view markerColor = "markerColor";
inline constexpr std::string_view markerKind = "markerKind";
inline constexpr std::string_view markerKindLocator = "locator";
inline constexpr std::string_view markerKindSubCap = "subCap";
inline constexpr std::string_view markerProvenance = "markerProvenance";

// The Resolve block every companion marker carries beside "dravis".
inline constexpr std::string_view resolveMetadataKey = "Resolve_OTIO";
inline constexpr std::string_view resolveNote = "Note";
inline constexpr std::string_view resolveKeywords = "Keywords";

// Marker provenance texts (the JSON carried under markerProvenance).
inline constexpr std::string_view provenanceTrackLabel = "trackLabel";
inline constexpr std::string_view provenanceSource = "source";
inline constexpr std::string_view provenanceVendorNamespaces = "vendorNamespaces";
inline constexpr std::string_view provenanceExternalId = "externalId";
inline constexpr std::string_view provenanceOriginalColor = "originalColor";
inline constexpr std::string_view provenanceUser = "user";
inline constexpr std::string_view provenanceDate = "date";
// The vendor namespace of the AAF-style marker description (AVB and AAF).
inline constexpr std::string_view provenanceVendorAAF = "AAF";

}  // namespace tovrin::otio::OTIODravisKeys
