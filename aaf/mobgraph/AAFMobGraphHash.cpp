#include <bit>

#include "aaf/AAFHash.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"

namespace tovrin::aaf {

namespace {

using Graph = AAFMobGraph;

void feed(AAFHasher& h, std::string_view text) noexcept {
    h.feed(static_cast<std::uint64_t>(text.size()));
    h.feed(text);
}
void feed(AAFHasher& h, std::int64_t value) noexcept {
    h.feed(static_cast<std::uint64_t>(value));
}
void feed(AAFHasher& h, bool value) noexcept {
    h.feed(std::uint64_t{value ? 1u : 0u});
}
void feed(AAFHasher& h, double value) noexcept {
    // Equal numbers hash alike: 0.0 and -0.0 compare equal.
    h.feed(std::bit_cast<std::uint64_t>(value == 0.0 ? 0.0 : value));
}
void feed(AAFHasher& h, Graph::SegmentKind kind) noexcept {
    feed(h, rawValue(kind));
}
void feed(AAFHasher& h, Graph::SegmentStatus status) noexcept {
    feed(h, rawValue(status));
}
template <class T>
void feed(AAFHasher& h, const std::optional<T>& value) noexcept;
template <class T>
void feed(AAFHasher& h, const std::vector<T>& values) noexcept;
void feed(AAFHasher& h, const std::string& text) noexcept {
    feed(h, std::string_view(text));
}
void feed(AAFHasher& h, std::int32_t value) noexcept {
    feed(h, std::int64_t{value});
}

void feed(AAFHasher& h, const Graph::Hop& hop) noexcept {
    feed(h, hop.step);
    feed(h, hop.label);
    feed(h, hop.fromPath);
    feed(h, hop.toPath);
    feed(h, hop.detail);
}
void feed(AAFHasher& h, const Graph::Segment& s) noexcept {
    feed(h, s.kind);
    feed(h, s.atomPath);
    feed(h, s.className);
    feed(h, s.timelineStart);
    feed(h, s.lengthFrames);
    feed(h, s.name);
    feed(h, s.materialUMID);
    feed(h, s.fileUMID);
    feed(h, s.sourceStartFrames);
    feed(h, s.sourceFps);
    feed(h, s.mediaPath);
    feed(h, s.mediaDurationFrames);
    feed(h, s.masterPath);
    feed(h, s.sourcePath);
    feed(h, s.notes);
    feed(h, s.status);
    feed(h, s.hops);
    feed(h, s.mediaResolved);
}
void feed(AAFHasher& h, const Graph::ClipMedia& m) noexcept {
    feed(h, m.name);
    feed(h, m.durationFrames);
    feed(h, m.sourceStartFrames);
    feed(h, m.sourceFps);
    feed(h, m.mediaPath);
    feed(h, m.materialUMID);
    feed(h, m.fileUMID);
    feed(h, m.mediaDurationFrames);
    feed(h, m.masterPath);
    feed(h, m.sourcePath);
    feed(h, m.status);
    feed(h, m.notes);
}
void feed(AAFHasher& h, const Graph::DescriptorNode& n) noexcept {
    feed(h, n.path);
    feed(h, n.className);
    feed(h, n.role);
    feed(h, n.detail);
}
void feed(AAFHasher& h, const Graph::Peer& p) noexcept {
    feed(h, p.path);
    feed(h, p.className);
    feed(h, p.rank);
    feed(h, p.name);
}
void feed(AAFHasher& h, const Graph::CompositionTiming& t) noexcept {
    feed(h, t.timecodePath);
    feed(h, t.fps);
    feed(h, t.dropFrame);
    feed(h, t.startFrames);
    feed(h, t.lengthFrames);
}
void feed(AAFHasher& h, const Graph::TrackResolve& r) noexcept {
    feed(h, r.compositionPath);
    feed(h, r.trackIndex);
    feed(h, r.segmentPath);
    feed(h, r.slotPath);
    feed(h, r.mediaKindLabel);
    feed(h, r.segments);
    feed(h, r.hops);
    feed(h, r.descriptors);
    feed(h, r.peers);
    feed(h, r.timing);
    feed(h, r.editFps);
}
void feed(AAFHasher& h, const Graph::TrackChoice& c) noexcept {
    feed(h, c.index);
    feed(h, c.slotPath);
    feed(h, c.segmentPath);
    feed(h, c.name);
    feed(h, c.kind);
    feed(h, c.segmentCount);
}

template <class T>
void feed(AAFHasher& h, const std::optional<T>& value) noexcept {
    feed(h, value.has_value());
    if (value) feed(h, *value);
}
template <class T>
void feed(AAFHasher& h, const std::vector<T>& values) noexcept {
    feed(h, static_cast<std::int64_t>(values.size()));
    for (const T& value : values) feed(h, value);
}

template <class Record>
std::size_t hashOf(const Record& record) noexcept {
    AAFHasher h;
    feed(h, record);
    return h.result();
}

}  // namespace

}  // namespace tovrin::aaf

using tovrin::aaf::AAFMobGraph;

std::size_t std::hash<AAFMobGraph::Hop>::operator()(const AAFMobGraph::Hop& r) const noexcept {
    return tovrin::aaf::hashOf(r);
}
std::size_t std::hash<AAFMobGraph::Segment>::operator()(const AAFMobGraph::Segment& r) const noexcept {
    return tovrin::aaf::hashOf(r);
}
std::size_t std::hash<AAFMobGraph::ClipMedia>::operator()(const AAFMobGraph::ClipMedia& r) const noexcept {
    return tovrin::aaf::hashOf(r);
}
std::size_t std::hash<AAFMobGraph::DescriptorNode>::operator()(const AAFMobGraph::DescriptorNode& r) const noexcept {
    return tovrin::aaf::hashOf(r);
}
std::size_t std::hash<AAFMobGraph::Peer>::operator()(const AAFMobGraph::Peer& r) const noexcept {
    return tovrin::aaf::hashOf(r);
}
std::size_t std::hash<AAFMobGraph::CompositionTiming>::operator()(
    const AAFMobGraph::CompositionTiming& r) const noexcept {
    return tovrin::aaf::hashOf(r);
}
std::size_t std::hash<AAFMobGraph::TrackResolve>::operator()(const AAFMobGraph::TrackResolve& r) const noexcept {
    return tovrin::aaf::hashOf(r);
}
std::size_t std::hash<AAFMobGraph::TrackChoice>::operator()(const AAFMobGraph::TrackChoice& r) const noexcept {
    return tovrin::aaf::hashOf(r);
}
