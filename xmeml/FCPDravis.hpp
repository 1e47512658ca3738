#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xmeml/FCPDocument.hpp"

// The single-track timeline of an xmeml sequence, the shape the companion
// application takes: the sequences as compositions, their tracks as V1.../A1...
// choices, and one track flattened into clip and "Filler" gap segments that
// cover the sequence from frame 0 to its duration, with the sequence's and the
// track's clip markers, de-duplicated and sorted, each with its provenance.
namespace tovrin::xmeml::FCPDravis {

struct Options {
    int selectedTrackIndex = 0;  // index into the track choices
    bool includeSequenceMarkers = true;
    bool includeClipMarkers = true;

    friend bool operator==(const Options&, const Options&) = default;
};

struct CompositionChoice {
    std::string id;  // the sequence id
    std::string name;

    friend bool operator==(const CompositionChoice&, const CompositionChoice&) = default;
};

struct TrackChoice {
    int index = 0;     // over all video tracks, then all audio tracks
    std::string name;  // "V1", "A2", ...
    std::string kind;  // "Video" or "Audio"
    int segmentCount = 0;

    friend bool operator==(const TrackChoice&, const TrackChoice&) = default;
};

enum class SegmentKind { gap, clip };
const char* rawValue(SegmentKind kind) noexcept;  // "gap", "clip"

struct Segment {
    SegmentKind kind = SegmentKind::gap;
    std::string name;
    std::int32_t durationFrames = 0;
    std::int32_t sourceStartFrames = 0;
    std::optional<double> sourceFps;  // only when the media rate differs from the sequence's
    std::optional<std::string> mediaPath;
    std::optional<std::string> note;  // always absent for xmeml

    friend bool operator==(const Segment&, const Segment&) = default;
};

enum class MarkerKind { locator };
const char* rawValue(MarkerKind kind) noexcept;  // "locator"

struct MarkerProvenance {
    std::string trackLabel;
    std::string source;  // "premiere"
    std::int32_t inFrame = 0;
    std::int32_t outFrame = -1;
    std::optional<std::string> clipID;
    std::string scope;  // "sequence" or "clip"

    // Compact, key-sorted JSON: {"externalId"?, "source", "trackLabel",
    // "vendorNamespaces": {"XMEML": "<inner JSON text>"}} where the inner text
    // is {"clipId"?, "in", "out", "scope"}. "{}" when it cannot be written.
    std::string jsonString() const;

    friend bool operator==(const MarkerProvenance&, const MarkerProvenance&) = default;
};

struct Marker {
    std::string id;
    std::int32_t frameIn = 0;  // sequence frames
    std::int32_t length = 1;   // frames, at least 1
    std::string name;
    std::string comment;
    std::string color;  // the xmeml colour text, "Green" when it has none
    MarkerKind kind = MarkerKind::locator;
    std::optional<MarkerProvenance> provenance;

    friend bool operator==(const Marker&, const Marker&) = default;
};

struct Track {
    int sourceTrackIndex = 0;
    std::string name;
    std::string kind;
    std::int32_t trackOffsetFrames = 0;
    std::vector<Segment> segments;
    std::vector<Marker> markers;

    friend bool operator==(const Track&, const Track&) = default;
};

struct Timeline {
    std::string sequenceID;
    std::string name;
    double fps = 25.0;
    std::optional<std::string> startTimecode;
    bool isDropFrame = false;
    std::int32_t startFrames = 0;
    Track track;

    friend bool operator==(const Timeline&, const Timeline&) = default;
};

// One choice per sequence, in document order.
std::vector<CompositionChoice> compositions(const FCPDocument& document);

// Throws FCPError::sequenceNotFound.
std::vector<TrackChoice> trackList(const FCPDocument& document, std::string_view sequenceID);

// Flattens the chosen track. Throws FCPError::sequenceNotFound and
// FCPError::trackIndexOutOfRange.
Timeline timeline(const FCPDocument& document, std::string_view sequenceID, const Options& options);

// The sequence's frame rate: its rate's fps (25.0 for a timebase of 0 or below).
double sequenceFPS(const FCPSequence& sequence);

// A clip item's sequence frames with the -1 of an edge that meets a
// transition filled in where the track tells it: from the transition beside
// it (its start for the incoming clip, its end for the outgoing one), or
// else from the other edge and the clip's own length (out - in). An edge
// that nothing resolves stays -1.
struct ClipEdges {
    std::int32_t start = 0;
    std::int32_t end = 0;

    friend bool operator==(const ClipEdges&, const ClipEdges&) = default;
};

// Every clip item's edges, in the track's order.
std::vector<ClipEdges> resolvedEdges(const FCPTrack& track);

// One clip item's edges, as the whole track's would give them; {0, 0} for
// an index past the end.
ClipEdges resolvedEdges(const FCPTrack& track, std::size_t clipIndex);

// The flattening of one track's clip items, exposed for the track choices
// and for tests.
//
// Each item's edges are resolved as `resolvedEdges` gives them. The items
// are then sorted by start (stable), and a running position walks them:
//
//     items   [0 ------ 100)                   position
//                   [50 ------- 150)
//     result  [clip 100     )[clip 50]         0 -> 100 -> 150
//                              ^ head trimmed by 50, source start + 50
//
// A gap fills every hole before an item; an item with end <= start adds
// nothing more; an item that starts before the position is trimmed at its
// head (skipped when nothing remains), so the position never moves back; a
// last gap reaches the sequence duration.
std::vector<Segment> buildSegments(const FCPTrack& track, std::int32_t sequenceDuration, double sequenceFPS);

}  // namespace tovrin::xmeml::FCPDravis
