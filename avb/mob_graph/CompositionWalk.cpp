// A composition's tracks, its timing, and one track's component tree
// flattened into segments, as skeletons or resolved.
#include <algorithm>

#include "avb/AVBEnumerations.hpp"
#include "avb/AVBError.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"
#include "avb/mob_graph/AVBTransitionRule.hpp"

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::nameOf;
using mobgraph::refOf;

namespace {

// Depth counts from 0 at the component a walk starts with and rises by one only where walkSequence
// descends, so levels 0 to 31 are walked. Anything nested deeper adds no segment and no time, and
// raises no error.
constexpr std::int64_t kMaxSequenceDepth = 31;
constexpr std::string_view kSkeletonNote = "skeleton \u2014 click to resolve";

// A kind without a label still gets readable text: an unlisted 99 comes out as "media_kind_id 99".
std::string mediaKindLabel(std::int32_t kind) {
    return AVBPropertyEnum::label("media_kind_id", kind).value_or("media_kind_id " + std::to_string(kind));
}

// An absent length counts as 0, and a stored negative one is passed on as it is. Callers therefore
// either clamp with std::max or skip on length <= 0, so that the timeline never runs backwards.
std::int32_t lengthOf(const AVBChunk& chunk) {
    return int32Of(chunk.properties, "length").value_or(0);
}

// Cuts a segment to the frames of its member that stay visible. A segment cut
// by k frames at its head starts k later and, if a clip, k further into its
// source; an emptied gap goes, an emptied clip stays with length 0 at the
// nearest edge of the window.
bool cutToWindow(AVBMobGraph::Segment& segment, AVBTransitionRule::Window window) {
    // A window turned inside out collapses to an empty one at its start, which also keeps the
    // bounds of the later std::clamp calls in order.
    if (window.end < window.start) window.end = window.start;
    const std::int64_t start = segment.timelineStart, end = start + segment.lengthFrames;
    std::int64_t newStart = std::max(start, window.start), newEnd = std::min(end, window.end);
    // A segment that already had length 0 is left alone when it lies within the window, edges
    // included. Without that exception a zero-length gap there would be dropped as if the cut had
    // emptied it.
    if (newEnd <= newStart && !(segment.lengthFrames == 0 && start >= window.start && start <= window.end)) {
        if (segment.kind == AVBMobGraph::SegmentKind::gap) return false;
        newStart = std::clamp(start, window.start, window.end);
        newEnd = newStart;
    }
    newEnd = std::max(newEnd, newStart);
    // For a segment at 100 with length 50 and a window of 110 to 140, head is 10: the segment
    // moves to 110, keeps 30 frames and, if a clip, starts 10 further into its source. The clamp
    // matters for emptied clips. One lying wholly after the window has a negative difference and
    // gets head 0, and one wholly before it gets at most its own length.
    const std::int64_t head = std::clamp<std::int64_t>(newStart - start, 0, segment.lengthFrames);
    segment.timelineStart = mobgraph::saturate(newStart);
    segment.lengthFrames = mobgraph::saturate(newEnd - newStart);
    if (segment.kind == AVBMobGraph::SegmentKind::clip)
        segment.sourceStartFrames = mobgraph::addSaturating(segment.sourceStartFrames, head);
    return true;
}

}  // namespace

// The state of one traversal, handed by reference through walkSegments and walkSequence. `frame`
// is the timeline position at which the next segment starts, and `root` serves only the error
// message. The struct is filled by position in segmentCount and resolveComponent, so a change to
// the field order must be made there too.
struct AVBMobGraph::Walk {
    std::int32_t kind = 1;
    bool resolve = false;
    std::uint32_t root = 0;
    std::int32_t frame = 0;
    std::vector<Segment> segments;
    std::vector<Hop> hops;
    // One budget covers the entire tree. The depth limit alone would not bound the work, since
    // sequences that list the same children repeatedly can multiply the visits at each level.
    mobgraph::WorkBudget budget;

    void hop(std::string label, std::optional<std::uint32_t> from, std::optional<std::uint32_t> to,
             std::string detail) {
        // The step number is the list size before the push, so steps run 0, 1, 2 without gaps.
        hops.push_back({static_cast<std::int64_t>(hops.size()), std::move(label), from, to, std::move(detail)});
    }
};

// Builds the list from which defaultTrackIndex picks. Each entry costs a skeleton walk of its
// component, because segmentCount has to flatten the tree to count it.
std::vector<AVBMobGraph::TrackChoice> AVBMobGraph::trackChoices(std::uint32_t composition) {
    const AVBChunk& chunk = reader_.get(composition);
    if (chunk.classId != "CMPO")
        throw AVBError::invalidPropertyValue("Expected CMPO, got " + AVBChunkReader::classCode(chunk));
    std::vector<TrackChoice> choices;
    const auto* rows = mobgraph::rowsOf(chunk.properties);
    if (!rows) return choices;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const auto& row = (*rows)[i];
        const auto component = refOf(row, "component");
        // Rows without a component are left out, but the others keep their row position: if row 0
        // has none, the first choice carries index 1. That position is what trackRowOf expects
        // later.
        if (row.empty() || !component) continue;
        TrackChoice choice;
        choice.index = static_cast<std::int64_t>(i);
        // A component without a known kind is listed as kind 1, so defaultTrackIndex can pick it
        // as picture. resolveTrack uses the same fallback, which keeps the listed and the resolved
        // kind in step.
        choice.mediaKindId = mediaKindId(*component).value_or(1);
        choice.mediaKindLabel = mediaKindLabel(choice.mediaKindId);
        choice.name = "Track " + std::to_string(i);
        // The row's own "index" property may differ from its position. It appears only in the name
        // and is not what selects the track.
        if (auto index = intValue(row, "index")) choice.name += " \u00B7 index=" + std::to_string(*index);
        choice.componentIndex = *component;
        choice.segmentCount = segmentCount(*component);
        choices.push_back(std::move(choice));
    }
    return choices;
}

// Counts what a skeleton walk yields, gaps included. A tree that cannot be walked counts as 0
// rather than spoiling the whole track list, and segments gathered before the failure are not
// counted.
std::int64_t AVBMobGraph::segmentCount(std::uint32_t component) {
    // A skeleton walk: the kind only matters once segments are resolved.
    Walk walk{1, false, component, 0, {}, {}, mobgraph::WorkBudget(reader_.chunkCount())};
    try {
        walkSegments(component, 0, walk);
        return static_cast<std::int64_t>(walk.segments.size());
    } catch (const AVBError& error) {
        // Cancellation has to reach the caller. Swallowed here, it would look like an empty track
        // and trackChoices would carry on with the next row.
        if (error.errorCase() == AVBError::Case::cancelled) throw;
        return 0;
    }
}

// Returns the row position stored in the choice, not its place in `choices`. Sound accepts kind 2
// alone, while picture tries kind 1 first and then kind 0. With kinds 2, 0, 1 in that order, the
// picture answer is the third choice.
std::optional<std::int64_t> AVBMobGraph::defaultTrackIndex(const std::vector<TrackChoice>& choices, bool preferSound) {
    const auto first = [&](std::int32_t kind) -> std::optional<std::int64_t> {
        for (const auto& choice : choices)
            if (choice.mediaKindId == kind) return choice.index;
        return std::nullopt;
    };
    if (preferSound) return first(2);
    if (auto picture = first(1)) return picture;
    return first(0);
}

// Takes the timing from the first row whose component is a TCCP chunk and ignores later ones.
// Missing data gives no timing instead of an error, so resolveTrack still succeeds for a
// composition without a timecode track.
std::optional<AVBMobGraph::CompositionTiming> AVBMobGraph::compositionTiming(std::uint32_t composition) {
    const AVBChunk* chunk = find(composition);
    if (!chunk || chunk->classId != "CMPO") return std::nullopt;
    const auto* rows = mobgraph::rowsOf(chunk->properties);
    if (!rows) return std::nullopt;
    for (const auto& row : *rows) {
        const auto component = refOf(row, "component");
        const AVBChunk* timecode = component ? find(*component) : nullptr;
        if (!timecode || timecode->classId != "TCCP") continue;
        CompositionTiming timing;
        timing.tccpIndex = *component;
        timing.fps = int32Of(timecode->properties, "fps").value_or(25);
        // Any non-zero flags value counts as drop frame; single bits are not told apart.
        timing.dropFrame = int32Of(timecode->properties, "flags").value_or(0) != 0;
        timing.startFrames = int32Of(timecode->properties, "start").value_or(0);
        timing.lengthFrames = std::max(0, lengthOf(*timecode));
        return timing;
    }
    return std::nullopt;
}

// `track` is the zero-based row position, as in TrackChoice::index. The result refers into the
// chunk's properties and is not a copy.
const AVBPropertyMap& AVBMobGraph::trackRowOf(std::uint32_t composition, std::int64_t track) {
    const AVBChunk& chunk = reader_.get(composition);
    const auto* rows = mobgraph::rowsOf(chunk.properties);
    if (!rows || track < 0 || static_cast<std::uint64_t>(track) >= rows->size())
        throw AVBError::invalidPropertyValue("track " + std::to_string(track) + " missing on #" +
                                             std::to_string(composition));
    return (*rows)[static_cast<std::size_t>(track)];
}

// Flattens one component from frame 0. The composition, track and timing fields are left for
// resolveTrack to fill, and unlike in segmentCount a failed walk throws to the caller.
AVBMobGraph::TrackResolve AVBMobGraph::resolveComponent(std::uint32_t component, std::int32_t mediaKind, bool resolve) {
    // ensureIndex runs before the walk starts, and only when resolving; a skeleton walk goes
    // without it.
    if (resolve) ensureIndex();
    Walk walk{mediaKind, resolve, component, 0, {}, {}, mobgraph::WorkBudget(reader_.chunkCount())};
    walkSegments(component, 0, walk);
    TrackResolve result;
    result.componentIndex = component;
    result.mediaKindId = mediaKind;
    result.mediaKindLabel = mediaKindLabel(mediaKind);
    result.segments = std::move(walk.segments);
    if (resolve) result.hops = std::move(walk.hops);
    return result;
}

AVBMobGraph::TrackResolve AVBMobGraph::resolveTrack(std::uint32_t composition, std::int64_t track, bool resolve) {
    const auto component = refOf(trackRowOf(composition, track), "component");
    if (!component) throw AVBError::invalidPropertyValue("Track " + std::to_string(track) + " has no component");
    TrackResolve result = resolveComponent(*component, mediaKindId(*component).value_or(1), resolve);
    result.compositionIndex = composition;
    result.trackIndex = track;
    result.timing = compositionTiming(composition);
    return result;
}

// The picture choice may also land on a track of kind 0. Listing the choices already walks each
// track once in skeleton form, so the chosen track is walked a second time here.
AVBMobGraph::TrackResolve AVBMobGraph::resolveDefaultTrack(std::uint32_t composition, bool preferSound, bool resolve) {
    const auto track = defaultTrackIndex(trackChoices(composition), preferSound);
    if (!track)
        throw AVBError::invalidPropertyValue(std::string("No ") + (preferSound ? "sound" : "picture") +
                                             " track on CMPO #" + std::to_string(composition));
    return resolveTrack(composition, *track, resolve);
}

// Fills a segment from the clip's own properties without following the mob it names, hence the
// note. A negative length becomes 0, and such a clip still yields a segment.
AVBMobGraph::Segment AVBMobGraph::skeletonClipSegment(const AVBChunk& clip, std::int32_t frame) {
    Segment segment;
    segment.atomIndex = clip.index;
    segment.classId = "SCLP";
    segment.timelineStart = frame;
    segment.lengthFrames = std::max(0, lengthOf(clip));
    segment.name = nameOf(clip.properties, "name").value_or("SourceClip");
    segment.sourceStartFrames = int32Of(clip.properties, "start_time").value_or(0);
    segment.notes = {std::string(kSkeletonNote)};
    return segment;
}

AVBMobGraph::Segment AVBMobGraph::skeletonCompositionSegment(const AVBChunk& component, std::int32_t frame,
                                                             const std::string& name) {
    Segment segment;
    segment.atomIndex = component.index;
    segment.classId = AVBChunkReader::classCode(component);
    segment.timelineStart = frame;
    segment.lengthFrames = std::max(0, lengthOf(component));
    // The effect's own name wins; the caller's `name` is the fallback, such as "Pan Volume" or the
    // class code.
    segment.name = effectNameOf(component).value_or(name);
    segment.notes = {"composition segment " + segment.classId, std::string(kSkeletonNote)};
    return segment;
}

// Stands in for a class that walkSegments has no branch for, so that its time still counts on the
// timeline. It is the same in both modes: marked warn, and marked resolved with no skeleton note,
// as there is nothing further to look up.
AVBMobGraph::Segment AVBMobGraph::opaqueSegment(const AVBChunk& component, std::int32_t frame) {
    Segment segment;
    segment.atomIndex = component.index;
    segment.classId = AVBChunkReader::classCode(component);
    segment.timelineStart = frame;
    segment.lengthFrames = std::max(0, lengthOf(component));
    segment.name = segment.classId;
    segment.sourceStartFrames = int32Of(component.properties, "start_time").value_or(0);
    segment.notes = {segment.classId};
    segment.status = SegmentStatus::warn;
    segment.mediaResolved = true;
    return segment;
}

// Appends the segments of one component at walk.frame and moves the frame past them. Only SEQU
// recurses, through walkSequence; the other classes yield at most one segment.
void AVBMobGraph::walkSegments(std::uint32_t component, std::int64_t depth, Walk& walk) {
    // Too deep ends quietly with nothing added, while a spent budget throws. A caller can thus get
    // a shortened result from the first but not from the second.
    if (depth > kMaxSequenceDepth) return;
    if (!walk.budget.take())
        throw AVBError::invalidPropertyValue("Component tree under #" + std::to_string(walk.root) +
                                             " is too large to walk");
    const AVBChunk& chunk = reader_.get(component);
    const std::string classId = AVBChunkReader::classCode(chunk);
    const std::int32_t length = lengthOf(chunk);
    const auto append = [&](Segment segment) {
        // The length must be read before the segment is moved away. A segment of 40 frames
        // appended at 100 leaves the frame at 140, where the next one starts.
        walk.frame = mobgraph::addSaturating(walk.frame, segment.lengthFrames);
        walk.segments.push_back(std::move(segment));
    };
    const auto skipZero = [&] {
        if (walk.resolve) walk.hop("skip " + classId + "0", component, std::nullopt, "zero length");
    };
    const auto compositionHop = [&] {
        // Reads the length back from the segment just added, so it has to run after append.
        walk.hop(classId, std::nullopt, component,
                 "composition segment len=" + std::to_string(walk.segments.back().lengthFrames));
    };

    if (chunk.classId == "SEQU") {
        if (walk.resolve) walk.hop("SEQU", component, std::nullopt, "components");
        walkSequence(chunk, depth, walk);
    } else if (chunk.classId == "TNFX") {
        // A transition makes no segment and takes no time here. Its overlap is applied by
        // walkSequence, which sees the neighbours on both sides.
        if (walk.resolve) walk.hop("skip TNFX", component, std::nullopt, "ignored");
    } else if (chunk.classId == "FILL") {
        if (length <= 0) return skipZero();
        Segment gap;
        gap.kind = SegmentKind::gap;
        gap.atomIndex = component;
        gap.classId = "FILL";
        gap.timelineStart = walk.frame;
        gap.lengthFrames = length;
        gap.name = "Filler";
        if (walk.resolve)
            gap.mediaResolved = true;
        else
            gap.notes = {std::string(kSkeletonNote)};
        append(std::move(gap));
    } else if (chunk.classId == "SCLP") {
        // There is no length test for source clips: one of length 0 stays in the list, where an
        // empty filler or effect would be skipped.
        append(walk.resolve ? resolveSegment(chunk, walk.kind, walk.frame) : skeletonClipSegment(chunk, walk.frame));
    } else if (chunk.classId == "PVOL") {
        // PVOL is a track group but not among effectSegmentClasses, so it needs its own branch;
        // without it, it would end up as an opaque segment.
        if (length <= 0) return skipZero();
        if (!walk.resolve) return append(skeletonCompositionSegment(chunk, walk.frame, "Pan Volume"));
        append(resolveCompositionSegment(chunk, walk.kind, walk.frame, "Pan Volume"));
        compositionHop();
    } else if (chunk.classId == "SLCT") {
        // A selector is handled like an effect except that no composition hop is recorded for it
        // here.
        if (length <= 0) return skipZero();
        append(walk.resolve ? resolveSelector(chunk, walk.kind, walk.frame)
                            : skeletonCompositionSegment(chunk, walk.frame, "Selector"));
    } else if (effectSegmentClasses().contains(classId)) {
        if (length <= 0) return skipZero();
        if (!walk.resolve) return append(skeletonCompositionSegment(chunk, walk.frame, classId));
        append(resolveCompositionSegment(chunk, walk.kind, walk.frame, classId));
        compositionHop();
    } else {
        append(opaqueSegment(chunk, walk.frame));
    }
}

// The members follow one another, and a transition between two of them
// overlaps both: the member after it starts its length earlier, and the
// segments of both are cut where the transition cuts (AVBTransitionRule).
void AVBMobGraph::walkSequence(const AVBChunk& sequence, std::int64_t depth, Walk& walk) {
    const auto* references = refsValue(sequence.properties, "components");
    if (!references || depth + 1 > kMaxSequenceDepth) return;
    std::vector<std::uint32_t> members;
    std::vector<bool> isTransition;
    for (auto c : *references) {
        // Null references are dropped before either vector grows, so members[i], isTransition[i]
        // and applies[i] speak of the same member.
        if (c == 0) continue;
        members.push_back(c);
        isTransition.push_back(reader_.get(c).classId == "TNFX");
    }
    const auto applies = AVBTransitionRule::applyingTransitions(isTransition);
    // Frames here are absolute, so the overlap is clamped against the frame at which this sequence
    // began. startThroughComponent counts from 0 and passes 0 instead.
    const std::int64_t sequenceStart = walk.frame;
    std::int64_t cutBefore = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (isTransition[i]) {
            walkSegments(members[i], depth + 1, walk);  // no time; its hop when resolving
            continue;
        }
        const std::int64_t start = walk.frame;
        // Kept as an index, not an iterator, because the walk below pushes into the vector and may
        // reallocate it. A nested sequence can add many segments, and everything from here on
        // belongs to this member.
        const std::size_t first = walk.segments.size();
        walkSegments(members[i], depth + 1, walk);
        const std::int64_t end = walk.frame;
        AVBTransitionRule::Overlap after;
        // Only a transition directly after the member can overlap its end.
        if (i + 1 < members.size() && applies[i + 1])
            after = AVBTransitionRule::clampOverlap(
                AVBTransitionRule::overlapOf(reader_.get(members[i + 1]).properties), end, sequenceStart);
        // Nothing needs cutting when no cut is carried over from the transition before and the
        // overlap after has no frames beyond its cutpoint.
        if (cutBefore != 0 || after.length != after.cutpoint) {
            const auto window = AVBTransitionRule::visibleWindow(start, end, cutBefore, after);
            // Compacts in place: surviving segments slide down over dropped gaps in their old
            // order, and the leftover tail is erased. Segments of earlier members lie before
            // `first` and are not touched.
            auto kept = walk.segments.begin() + static_cast<std::ptrdiff_t>(first);
            for (auto it = kept; it != walk.segments.end(); ++it) {
                if (!cutToWindow(*it, window)) continue;
                if (kept != it) *kept = std::move(*it);
                ++kept;
            }
            walk.segments.erase(kept, walk.segments.end());
        }
        // The next member starts inside this one. If this one ends at 200 and the overlap is 20
        // long with cutpoint 12, the frame goes back to 180 and the 12 is carried over as the next
        // member's cutBefore.
        walk.frame = mobgraph::saturate(end - after.length);
        cutBefore = after.cutpoint;
    }
}

}  // namespace tovrin::avb
