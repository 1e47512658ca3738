#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The plain records the mob-graph resolver answers in (AAFMobGraph::Segment
// and the others): copied as values, compared field by field, hashed over
// every field in declaration order, with no reference to the document.
namespace tovrin::aaf::mobgraph {

enum class SegmentKind : std::uint8_t { clip, gap };
enum class SegmentStatus : std::uint8_t { ok, warn, fail };

// One step of a hop trail.
struct Hop {
    std::int64_t step = 0;  // 0 for the first hop of a trail
    std::string label;
    std::optional<std::string> fromPath;
    std::optional<std::string> toPath;
    std::string detail;

    // step "|" from "|" to "|" label, "-" for an absent path.
    std::string id() const;
    friend bool operator==(const Hop&, const Hop&) = default;
};

// One atom of a flattened track, in edit units of the track.
struct Segment {
    SegmentKind kind = SegmentKind::gap;
    std::string atomPath;
    std::string className;
    std::int32_t timelineStart = 0;
    std::int32_t lengthFrames = 0;
    std::string name;
    std::optional<std::string> materialUMID;
    std::optional<std::string> fileUMID;
    std::int32_t sourceStartFrames = 0;
    std::optional<double> sourceFps;
    std::optional<std::string> mediaPath;
    std::optional<std::int32_t> mediaDurationFrames;
    std::optional<std::string> masterPath;
    std::optional<std::string> sourcePath;
    std::vector<std::string> notes;
    SegmentStatus status = SegmentStatus::ok;
    std::vector<Hop> hops;
    bool mediaResolved = false;
    // False for a clip the editor muted: it stays in the cut but does not
    // play.
    bool enabled = true;
    // The name of the effect the clip is seen through (the innermost, for
    // effects within effects), by the file's operation definition.
    std::optional<std::string> effectName;

    // timelineStart "|" atomPath "|" kind "|" lengthFrames.
    std::string id() const;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// What one source clip resolves to, before it becomes a Segment.
struct ClipMedia {
    std::string name;
    std::int32_t durationFrames = 0;
    std::int32_t sourceStartFrames = 0;
    std::optional<double> sourceFps;
    std::optional<std::string> mediaPath;
    std::optional<std::string> materialUMID;
    std::optional<std::string> fileUMID;
    std::optional<std::int32_t> mediaDurationFrames;
    std::optional<std::string> masterPath;
    std::optional<std::string> sourcePath;
    SegmentStatus status = SegmentStatus::ok;
    std::vector<std::string> notes;

    friend bool operator==(const ClipMedia&, const ClipMedia&) = default;
};

// One object of a mob's descriptor tree.
struct DescriptorNode {
    std::string path;
    std::string className;
    std::string role;  // "locator", "media" or "other"
    std::optional<std::string> detail;

    const std::string& id() const noexcept { return path; }
    friend bool operator==(const DescriptorNode&, const DescriptorNode&) = default;
};

// Another object that carries the same MobID.
struct Peer {
    std::string path;
    std::string className;
    std::int64_t rank = 0;
    std::optional<std::string> name;

    const std::string& id() const noexcept { return path; }
    friend bool operator==(const Peer&, const Peer&) = default;
};

// The timecode of a composition.
struct CompositionTiming {
    std::string timecodePath;
    double fps = 24.0;
    bool dropFrame = false;
    std::int32_t startFrames = 0;
    std::int32_t lengthFrames = 0;

    // "30 fps · len 96f · start 900f": the rate rounded half away from
    // zero and raised to at least 1, "?" for a rate that is not finite.
    std::string summary() const;
    friend bool operator==(const CompositionTiming&, const CompositionTiming&) = default;
};

// Everything the mob-graph sheet shows for one track, segment or mob.
struct TrackResolve {
    std::optional<std::string> compositionPath;
    std::optional<std::int64_t> trackIndex;
    std::string segmentPath;
    std::optional<std::string> slotPath;
    std::string mediaKindLabel;
    std::vector<Segment> segments;
    std::vector<Hop> hops;
    std::vector<DescriptorNode> descriptors;
    std::vector<Peer> peers;
    std::optional<CompositionTiming> timing;
    double editFps = 24.0;

    friend bool operator==(const TrackResolve&, const TrackResolve&) = default;
};

// One selectable track of a composition.
struct TrackChoice {
    std::int64_t index = 0;
    std::string slotPath;
    std::string segmentPath;
    std::string name;  // "V1", "A2"...
    std::string kind;  // "Video" or "Audio"
    std::int64_t segmentCount = 0;
    std::int32_t lengthFrames = 0;  // where the flattened track ends, at the slot's rate

    std::int64_t id() const noexcept { return index; }
    // "V1 · Video · 12 segs", "A3 · Audio · 1 seg".
    std::string title() const;
    friend bool operator==(const TrackChoice&, const TrackChoice&) = default;
};

std::string_view rawValue(SegmentKind kind) noexcept;
std::string_view rawValue(SegmentStatus status) noexcept;
// Exact, case-sensitive matches of the raw values.
std::optional<SegmentKind> segmentKindFromRaw(std::string_view text) noexcept;
std::optional<SegmentStatus> segmentStatusFromRaw(std::string_view text) noexcept;

}  // namespace tovrin::aaf::mobgraph

namespace tovrin::aaf {
using mobgraph::segmentKindFromRaw;
using mobgraph::segmentStatusFromRaw;
}  // namespace tovrin::aaf

// An optional feeds a presence flag and its value, an enumeration its raw
// text, a list its count and its elements.
template <>
struct std::hash<tovrin::aaf::mobgraph::Hop> {
    std::size_t operator()(const tovrin::aaf::mobgraph::Hop& hop) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::mobgraph::Segment> {
    std::size_t operator()(const tovrin::aaf::mobgraph::Segment& segment) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::mobgraph::ClipMedia> {
    std::size_t operator()(const tovrin::aaf::mobgraph::ClipMedia& media) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::mobgraph::DescriptorNode> {
    std::size_t operator()(const tovrin::aaf::mobgraph::DescriptorNode& node) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::mobgraph::Peer> {
    std::size_t operator()(const tovrin::aaf::mobgraph::Peer& peer) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::mobgraph::CompositionTiming> {
    std::size_t operator()(const tovrin::aaf::mobgraph::CompositionTiming& timing) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::mobgraph::TrackResolve> {
    std::size_t operator()(const tovrin::aaf::mobgraph::TrackResolve& resolve) const noexcept;
};
template <>
struct std::hash<tovrin::aaf::mobgraph::TrackChoice> {
    std::size_t operator()(const tovrin::aaf::mobgraph::TrackChoice& choice) const noexcept;
};
