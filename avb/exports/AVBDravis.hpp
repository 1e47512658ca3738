#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "otio/ExportResult.hpp"
#include "platform/Random.hpp"

// The AVB side of the export to the companion application Dravis: the
// single-track timeline one composition ("CMPO") of a bin flattens into, and
// the list of compositions such an export can start from. The flattening and
// the project writer are in AVBOTIOExport.hpp; the import hub maps a Timeline
// field by field into its own model.
namespace tovrin::avb {
class Kelmar;
}

namespace tovrin::avb::AVBDravis {

// The filters of the composition list: a composition mob in ordinary use.
inline constexpr std::int32_t compositionMobTypeID = 1;
inline constexpr std::int32_t compositionUsageCode = 0;

struct CompositionChoice {
    std::uint32_t index = 0;  // the "CMPO" chunk; also the choice's identifier
    std::string name;         // its "name", or "CMPO #" and the index

    // The name, " · #" and the index.
    std::string label() const;
    std::uint32_t id() const noexcept { return index; }
    friend bool operator==(const CompositionChoice&, const CompositionChoice&) = default;
};

enum class SegmentKind { gap, clip };
std::string_view rawValue(SegmentKind kind) noexcept;
std::optional<SegmentKind> segmentKindFromRaw(std::string_view text) noexcept;

// One piece of the flattened track, in timeline order.
struct Segment {
    SegmentKind kind = SegmentKind::clip;
    std::string name;
    std::int32_t durationFrames = 0;     // timeline frames
    std::int32_t sourceStartFrames = 0;  // first frame used within the source; 0 for gaps
    std::optional<double> sourceFps;     // the source's rate where it differs from the timeline's
    std::optional<std::string> mediaPath;
    std::optional<std::string> mediaFileUUID;   // the media file's UMID text
    std::optional<std::string> mediaGroupUUID;  // the material's UMID text
    std::optional<std::int32_t> mediaDurationFrames;
    std::optional<std::string> note;  // the effects, selectors and transitions it lies in
    // False for a clip the editor muted.
    bool enabled = true;

    static Segment makeClip(std::string name, std::int32_t durationFrames, std::int32_t sourceStartFrames,
                            std::optional<double> sourceFps, std::optional<std::string> mediaPath,
                            std::optional<std::string> mediaFileUUID, std::optional<std::string> mediaGroupUUID,
                            std::optional<std::int32_t> mediaDurationFrames, std::optional<std::string> note);
    static Segment makeGap(std::string name, std::int32_t durationFrames, std::optional<std::string> note);

    friend bool operator==(const Segment&, const Segment&) = default;
};

enum class MarkerKind { locator, subCap };
std::string_view rawValue(MarkerKind kind) noexcept;
std::optional<MarkerKind> markerKindFromRaw(std::string_view text) noexcept;

// Where a locator came from, so that an exporter can describe it again as the
// bin held it.
struct MarkerProvenance {
    std::string trackLabel;                          // _ATN_CRM_TRK, else its component's track, else "V1"
    std::string source;                              // "avid" for markers read from a bin
    std::optional<std::string> externalId;           // _ATN_CRM_ID
    std::optional<std::string> originalColor;        // as the collection settles it
    std::optional<std::string> user;                 // _ATN_CRM_USER
    std::optional<std::string> date;                 // _ATN_CRM_DATE
    std::map<std::string, std::string> crm;          // every _ATN_CRM_* attribute, numbers as decimal text
    std::int32_t position = 0;                       // frames on the composition's timeline
    std::optional<std::array<std::int32_t, 3>> rgb;  // red, green, blue levels

    // The compact, key-sorted JSON text the project carries under
    // "markerProvenance": the outer object with an AAF DescriptiveMarker
    // description as a second JSON text. Never fails ("{}" at worst).
    std::string encodeJSON() const;

    friend bool operator==(const MarkerProvenance&, const MarkerProvenance&) = default;
};

struct Marker {
    std::string id;  // also its identifier in lists
    std::int32_t frameIn = 0;
    std::int32_t length = 1;
    std::string name;
    std::string comment;
    std::string color;  // as found ("Blue", "Red"; "cyan" for SubCap markers)
    MarkerKind kind = MarkerKind::locator;
    std::optional<MarkerProvenance> provenance;  // for markers read from the bin

    // The OTIO marker's length: `length` from 2 up, else 1 for a SubCap marker
    // and 0 for a locator.
    std::int32_t otioDurationFrames() const noexcept;

    friend bool operator==(const Marker&, const Marker&) = default;
};

struct Track {
    std::int64_t sourceTrackIndex = 0;  // position in the composition's media-track list
    std::string name;                   // "V1" or "A1"
    std::string kind;                   // "Video" or "Audio"
    std::int32_t trackOffsetFrames = 0;
    std::vector<Segment> segments;
    std::vector<Marker> markers;

    friend bool operator==(const Track&, const Track&) = default;
};

struct Timeline {
    std::uint32_t compositionIndex = 0;
    std::string name;
    double fps = 25.0;
    std::optional<std::string> startTimecode;
    bool isDropFrame = false;
    std::int32_t startFrames = 0;
    Track track;

    friend bool operator==(const Timeline&, const Timeline&) = default;
};

// Every composition mob in ordinary use ("mob_type_id" and "usage_code" both
// stored as `int`, 1 and 0), sorted by name case-insensitively in the
// locale's collation, ties by index. Never fails: chunks that cannot be read
// are left out.
std::vector<CompositionChoice> listCompositions(const Kelmar& document);

}  // namespace tovrin::avb::AVBDravis

template <>
struct std::hash<tovrin::avb::AVBDravis::CompositionChoice> {
    std::size_t operator()(const tovrin::avb::AVBDravis::CompositionChoice& choice) const noexcept;
};
template <>
struct std::hash<tovrin::avb::AVBDravis::Segment> {
    std::size_t operator()(const tovrin::avb::AVBDravis::Segment& segment) const noexcept;
};
template <>
struct std::hash<tovrin::avb::AVBDravis::MarkerProvenance> {
    std::size_t operator()(const tovrin::avb::AVBDravis::MarkerProvenance& provenance) const noexcept;
};
template <>
struct std::hash<tovrin::avb::AVBDravis::Marker> {
    std::size_t operator()(const tovrin::avb::AVBDravis::Marker& marker) const noexcept;
};
template <>
struct std::hash<tovrin::avb::AVBDravis::Track> {
    std::size_t operator()(const tovrin::avb::AVBDravis::Track& track) const noexcept;
};
template <>
struct std::hash<tovrin::avb::AVBDravis::Timeline> {
    std::size_t operator()(const tovrin::avb::AVBDravis::Timeline& timeline) const noexcept;
};
