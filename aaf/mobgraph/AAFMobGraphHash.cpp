/*
 * Gives the mob-graph records their std::hash operators. The feed overloads write a record to a
 * platform::Hasher member by member, and the operators hand either a whole record or its separate
 * members to hashOf. Records nest: a TrackResolve holds segments, which in turn hold hops, and
 * each level is reached through the overload for its element type.
 */
#include "aaf/mobgraph/AAFMobGraphRecords.hpp"
#include "aaf/mobgraph/AAFRecordHash.hpp"

namespace tovrin::aaf::mobgraph {

// Record overloads live in the records' namespace, so that the list and
// optional overloads find them by argument-dependent lookup.
using recordhash::feed;

// Feeds the text rather than the enumerator's number, so reordering SegmentKind leaves hashes
// alone while changing a raw text alters them.
static void feed(platform::Hasher& h, SegmentKind kind) noexcept {
    feed(h, rawValue(kind));
}
static void feed(platform::Hasher& h, SegmentStatus status) noexcept {
    feed(h, rawValue(status));
}
static void feed(platform::Hasher& h, const Hop& hop) noexcept {
    feed(h, hop.step);
    feed(h, hop.label);
    feed(h, hop.fromPath);
    feed(h, hop.toPath);
    feed(h, hop.detail);
}
static void feed(platform::Hasher& h, const DescriptorNode& n) noexcept {
    feed(h, n.path);
    feed(h, n.className);
    feed(h, n.role);
    feed(h, n.detail);
}
static void feed(platform::Hasher& h, const Peer& p) noexcept {
    feed(h, p.path);
    feed(h, p.className);
    feed(h, p.rank);
    feed(h, p.name);
}
static void feed(platform::Hasher& h, const CompositionTiming& t) noexcept {
    feed(h, t.timecodePath);
    feed(h, t.fps);
    feed(h, t.dropFrame);
    feed(h, t.startFrames);
    feed(h, t.lengthFrames);
}
// The members fed here are those the defaulted operator== compares, so equal segments hash alike.
// Feeding something that equality ignores would break that rule. As this is no template, the
// SegmentKind and SegmentStatus overloads must be declared above it.
static void feed(platform::Hasher& h, const Segment& s) noexcept {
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
    // Goes through the list overload, which finds the Hop overload by its argument's namespace.
    feed(h, s.hops);
    feed(h, s.mediaResolved);
    feed(h, s.enabled);
    feed(h, s.effectName);
}

}  // namespace tovrin::aaf::mobgraph

namespace mobgraph = tovrin::aaf::mobgraph;
using tovrin::aaf::recordhash::hashOf;

std::size_t std::hash<mobgraph::Hop>::operator()(const mobgraph::Hop& r) const noexcept {
    return hashOf(r);
}
std::size_t std::hash<mobgraph::Segment>::operator()(const mobgraph::Segment& r) const noexcept {
    return hashOf(r);
}
// ClipMedia has no feed overload, so its members are passed one by one, with the status already
// turned into its raw text.
std::size_t std::hash<mobgraph::ClipMedia>::operator()(const mobgraph::ClipMedia& m) const noexcept {
    return hashOf(m.name, m.durationFrames, m.sourceStartFrames, m.sourceFps, m.mediaPath, m.materialUMID, m.fileUMID,
                  m.mediaDurationFrames, m.masterPath, m.sourcePath, rawValue(m.status), m.notes);
}
std::size_t std::hash<mobgraph::DescriptorNode>::operator()(const mobgraph::DescriptorNode& r) const noexcept {
    return hashOf(r);
}
std::size_t std::hash<mobgraph::Peer>::operator()(const mobgraph::Peer& r) const noexcept {
    return hashOf(r);
}
std::size_t std::hash<mobgraph::CompositionTiming>::operator()(const mobgraph::CompositionTiming& r) const noexcept {
    return hashOf(r);
}
// The lists and the optional timing hold records, so they depend on the feed overloads above.
std::size_t std::hash<mobgraph::TrackResolve>::operator()(const mobgraph::TrackResolve& r) const noexcept {
    return hashOf(r.compositionPath, r.trackIndex, r.segmentPath, r.slotPath, r.mediaKindLabel, r.segments, r.hops,
                  r.descriptors, r.peers, r.timing, r.editFps);
}
std::size_t std::hash<mobgraph::TrackChoice>::operator()(const mobgraph::TrackChoice& c) const noexcept {
    return hashOf(c.index, c.slotPath, c.segmentPath, c.name, c.kind, c.segmentCount);
}
