#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "aaf/exports/AAFDravis/Marker.hpp"

namespace tovrin::aaf {
class Ostrel;
}

// The single-track companion timeline of an AAF composition: the document's
// top-level compositions, the picture and sound tracks of one, and one track
// flattened into consecutive gap and clip segments with their media, plus the
// composition's event markers and, on request, its SubCap captions as
// markers. Each operation builds its own mob-graph resolver and drops it
// before it returns; the document is only read.
//
//     auto tracks = AAFDravis::listTracks(document, path);
//     AAFDravis::Timeline timeline = AAFDravis::buildTimeline(document, path, {0, true, false});
namespace tovrin::aaf::AAFDravis {

// Called on the caller's thread with a stage text, the completed count and
// the total, which these operations always give.
using ProgressCallback = std::function<void(std::string_view stage, int completed, std::optional<int> total)>;
// Polled at fixed points; a true answer ends the operation with
// AAFError::cancelled().
using CancelTest = std::function<bool()>;

struct Options {
    std::int64_t selectedTrackIndex = 0;
    bool includeEventMarkers = true;
    bool includeSubCapAsMarkers = false;
    friend bool operator==(const Options&, const Options&) = default;
};

struct SubCapInfo {
    std::int64_t count = 0;
    friend bool operator==(const SubCapInfo&, const SubCapInfo&) = default;
};

struct CompositionChoice {
    std::string path;  // object path of the CompositionMob
    std::string name;
    const std::string& id() const noexcept { return path; }
    friend bool operator==(const CompositionChoice&, const CompositionChoice&) = default;
};

struct TrackChoice {
    std::int64_t index = 0;
    std::string slotPath;
    std::string segmentPath;
    std::string name;  // "V1", "A2"...
    std::string kind;  // "Video" or "Audio"
    std::int64_t segmentCount = 0;

    std::int64_t id() const noexcept { return index; }
    // "V1 · Video · 12 segs"; the suffix stays " segs" for one segment.
    std::string displayLabel() const;
    friend bool operator==(const TrackChoice&, const TrackChoice&) = default;
};

// Not the mob graph's SegmentKind, whose cases come in the other order: the
// two convert through their raw texts only.
enum class SegmentKind : std::uint8_t { gap, clip };
std::string_view rawValue(SegmentKind kind) noexcept;
// "gap" or "clip", exactly; none for any other text.
std::optional<SegmentKind> segmentKindFromRaw(std::string_view text) noexcept;

// A segment carries no timeline position: its place is its order in the list.
struct Segment {
    SegmentKind kind = SegmentKind::gap;
    std::string name;
    std::int32_t durationFrames = 0;
    std::int32_t sourceStartFrames = 0;
    std::optional<double> sourceFps;
    std::optional<std::string> mediaPath;
    std::optional<std::string> mediaFileUUID;
    std::optional<std::string> mediaGroupUUID;
    std::optional<std::int32_t> mediaDurationFrames;
    std::optional<std::string> note;
    // False for a clip the editor muted.
    bool enabled = true;
    // The effect the clip is seen through, by the name the file gives it.
    std::optional<std::string> effectName;

    // A gap: source start 0 and no media.
    static Segment makeGap(std::string name, std::int32_t durationFrames, std::optional<std::string> note);
    static Segment makeClip(std::string name, std::int32_t durationFrames, std::int32_t sourceStartFrames,
                            std::optional<double> sourceFps, std::optional<std::string> mediaPath,
                            std::optional<std::string> mediaFileUUID, std::optional<std::string> mediaGroupUUID,
                            std::optional<std::int32_t> mediaDurationFrames, std::optional<std::string> note);
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Track {
    std::int64_t sourceTrackIndex = 0;
    std::string name;
    std::string kind;
    std::int32_t trackOffsetFrames = 0;
    std::vector<Segment> segments;
    std::vector<Marker> markers;  // by frameIn, stable
    friend bool operator==(const Track&, const Track&) = default;
};

struct Timeline {
    std::string compositionPath;
    std::string name;
    double fps = 24.0;  // the track's edit rate: what its segments and markers count in
    std::optional<std::string> startTimecode;
    bool isDropFrame = false;
    std::int32_t startFrames = 0;  // in frames of `timecodeFps`
    Track track;
    // The composition's frame rate: its timecode's; without a timecode its
    // first picture track's, else the track's own rate when that is a frame
    // rate (at most 120), else 25. A sound track counted at its sample rate
    // keeps a video timecode this way.
    double timecodeFps = 24.0;
    friend bool operator==(const Timeline&, const Timeline&) = default;
};

// The top-level CompositionMobs (a UsageCode whose last 16 bytes are the
// top-level usage), named by their mob name or the last component of their
// path, sorted by name without regard to case in the user's collation, then
// by path bytes. Never fails.
std::vector<CompositionChoice> listCompositions(const Ostrel& document);

// The composition's picture and sound tracks, reporting ("Listing tracks",
// n, n). Throws AAFError::cancelled() and the mob graph's errors
// (AAFError::objectNotFound for a path that is no CompositionMob).
std::vector<TrackChoice> listTracks(const Ostrel& document, std::string_view compositionPath,
                                    const ProgressCallback& progress = {}, const CancelTest& cancel = {});

// The chosen track (its index clamped into the list) flattened with media
// from the slot's Origin at the slot's edit rate, with markers as the flags
// ask (counted at that rate too), the start timecode at the composition's
// frame rate and the composition's name. Reports
// "Resolving composition" 0/4, "Listing tracks" n/n, "Flattening track" 2/4,
// "Collecting markers" 3/4 and "Ready" 4/4. Throws AAFError::cancelled(),
// AAFError::objectNotFound (the composition or the slot),
// AAFError::noTracks() ("No picture or sound tracks in this composition") and
// the mob graph's errors. Nothing partial is returned.
Timeline flattenTrack(const Ostrel& document, std::string_view compositionPath, std::int64_t selectedTrackIndex,
                      bool includeEventMarkers, bool includeSubCapAsMarkers, const ProgressCallback& progress = {},
                      const CancelTest& cancel = {});
Timeline buildTimeline(const Ostrel& document, std::string_view compositionPath, const Options& options,
                       const ProgressCallback& progress = {}, const CancelTest& cancel = {});

struct StartTimecode {
    std::string text;
    bool drop = false;
    std::int32_t startFrames = 0;
    double fps = 24.0;  // the frame rate the start and the text count in
    friend bool operator==(const StartTimecode&, const StartTimecode&) = default;
};

// The first Timecode that is a slot's segment: its Start, its Drop (one to
// three bytes are drop frame when any is set; four or more read as a 32-bit
// number) and its text, all at the timecode slot's own rate when that is a
// frame rate. A timecode slot counted at another rate (an audio sample rate)
// gives its start in frames of the Timecode's FPS, or, without one, of
// `frameRate`. None without a Timecode.
std::optional<StartTimecode> readStartTimecode(const Ostrel& document, std::string_view compositionPath,
                                               double frameRate);

// Whether a rate counts video frames: above 0 and at most 120 (119.88 fps
// included); an audio sample rate does not.
bool isFrameRate(double rate) noexcept;

// The timecode text at `fps` rounded half away from zero (below 2, or not a
// number, counting 1): negative frames count as 0, and with `drop` at 30, 60
// or 120 the frames are counted as drop frame.
std::string formatTimecode(std::int32_t frames, bool drop, double fps);

}  // namespace tovrin::aaf::AAFDravis

template <>
struct std::hash<tovrin::aaf::AAFDravis::CompositionChoice> {
    std::size_t operator()(const tovrin::aaf::AAFDravis::CompositionChoice& choice) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFDravis::TrackChoice> {
    std::size_t operator()(const tovrin::aaf::AAFDravis::TrackChoice& choice) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFDravis::Segment> {
    std::size_t operator()(const tovrin::aaf::AAFDravis::Segment& segment) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFDravis::Track> {
    std::size_t operator()(const tovrin::aaf::AAFDravis::Track& track) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::AAFDravis::Timeline> {
    std::size_t operator()(const tovrin::aaf::AAFDravis::Timeline& timeline) const noexcept;
};
