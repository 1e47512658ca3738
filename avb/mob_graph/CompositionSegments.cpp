// Pan-volume, effect and selector components shown as one segment carrying
// their inner clip's media, and skeleton segments resolved one at a time.
#include <algorithm>

#include "avb/AVBClassNames.hpp"
#include "avb/mob_graph/AVBMobGraph.hpp"

namespace tovrin::avb {

using mobgraph::int32Of;
using mobgraph::refOf;

namespace {

// dropSkeletonNote matches the whole text, so the wording has to equal the note that skeletons
// carry.
constexpr std::string_view kSkeletonNote = "skeleton \u2014 click to resolve";

AVBMobGraph::Segment failureSegment(const AVBChunk& chunk, std::string classId, std::int32_t frame, std::int32_t length,
                                    std::string name, std::vector<std::string> notes,
                                    std::vector<AVBMobGraph::Hop> hops) {
    // The status is warn, not fail, and mediaResolved is true so that enrichSegment does not
    // search again for a clip that was not found. The media fields keep their defaults.
    AVBMobGraph::Segment segment;
    segment.kind = AVBMobGraph::SegmentKind::clip;
    segment.atomIndex = chunk.index;
    segment.classId = std::move(classId);
    segment.timelineStart = frame;
    segment.lengthFrames = length;
    segment.name = std::move(name);
    segment.notes = std::move(notes);
    segment.status = AVBMobGraph::SegmentStatus::warn;
    segment.hops = std::move(hops);
    segment.mediaResolved = true;
    return segment;
}

// The resolved inner clip's media under the component's own identity.
AVBMobGraph::Segment carrying(AVBMobGraph::Segment clip, const AVBChunk& chunk, std::string classId, std::int32_t frame,
                              std::int32_t length, std::string name, std::vector<std::string> notes,
                              std::vector<AVBMobGraph::Hop> hops) {
    // Identity, position, length and name come from the component; what is not overwritten here,
    // such as status, source start and media path, stays the inner clip's.
    AVBMobGraph::Segment segment = std::move(clip);
    segment.atomIndex = chunk.index;
    segment.classId = std::move(classId);
    segment.timelineStart = frame;
    segment.lengthFrames = length;
    segment.name = std::move(name);
    // The component's notes come first. The clip's are copied out of the segment before
    // segment.notes is overwritten, and the hops below need the same order.
    notes.insert(notes.end(), segment.notes.begin(), segment.notes.end());
    segment.notes = std::move(notes);
    hops.insert(hops.end(), segment.hops.begin(), segment.hops.end());
    segment.hops = std::move(hops);
    segment.mediaResolved = true;
    return segment;
}

void dropSkeletonNote(std::vector<std::string>& notes) {
    notes.erase(std::remove(notes.begin(), notes.end(), kSkeletonNote), notes.end());
}

}  // namespace

std::optional<std::string> AVBMobGraph::effectNameOf(const AVBChunk& chunk) {
    static const AVBPropertyMap none;
    const AVBPropertyMap* attributes = attributeList(chunk);
    return AVBClassNames::effectNameFromProperties(AVBChunkReader::classCode(chunk), chunk.properties,
                                                   attributes ? *attributes : none);
}

// The inner track of a track group, chosen as the inner clip search chooses it.
std::optional<std::uint32_t> AVBMobGraph::innerTrackOf(const AVBChunk& group, std::int32_t mediaKind,
                                                       bool& highestRule) {
    const auto* rows = mobgraph::rowsOf(group.properties);
    highestRule = highestIndexClasses().contains(AVBChunkReader::classCode(group));
    if (!rows) return std::nullopt;
    if (!highestRule) return pickInnerTrack(*rows, mediaKind);
    // Asks for the wanted kind, then kind 1, then no particular kind, so a group with no track of
    // the wanted kind can still give one.
    auto track = highestIndexTrack(mediaKind, *rows);
    if (!track && mediaKind != 1) track = highestIndexTrack(1, *rows);
    if (!track) track = highestIndexTrack(std::nullopt, *rows);
    return track;
}

// Goes from the component to an inner track, from there to a clip, and puts that clip's resolution
// under the component's identity. If either step finds nothing, a warn segment comes back with the
// hops made so far.
AVBMobGraph::Segment AVBMobGraph::resolveCompositionSegment(const AVBChunk& component, std::int32_t mediaKind,
                                                            std::int32_t frame, const std::string& fallbackName) {
    const std::string classId = AVBChunkReader::classCode(component);
    const std::int32_t length = std::max(0, int32Of(component.properties, "length").value_or(0));
    std::vector<Hop> hops = {{0, classId, std::nullopt, component.index, "len=" + std::to_string(length)}};
    const std::string name = effectNameOf(component).value_or(fallbackName);
    const std::string compositionNote = "composition segment " + classId;

    bool highestRule = false;
    const auto track = innerTrackOf(component, mediaKind, highestRule);
    if (!track)
        return failureSegment(component, classId, frame, length, name, {compositionNote, "no inner track"},
                              std::move(hops));
    // Kind 2 under the highest-index rule gives "kind=2 max-index", used in the hop and, with
    // "inner " in front, in the notes.
    const std::string detail = "kind=" + std::to_string(mediaKind) + (highestRule ? " max-index" : "");
    const AVBChunk* trackChunk = find(*track);
    hops.push_back({1, classId + "\u2192component", component.index, *track,
                    detail + " \u2192 " + (trackChunk ? AVBChunkReader::classCode(*trackChunk) : "?")});

    const auto clip = findInnerClip(*track, mediaKind, 0);
    const AVBChunk* clipChunk = clip ? find(*clip) : nullptr;
    if (!clipChunk)
        return failureSegment(component, classId, frame, length, name,
                              {compositionNote, "inner " + detail, "no inner SCLP"}, std::move(hops));
    return carrying(resolveSegment(*clipChunk, mediaKind, frame), component, classId, frame, length, name,
                    {compositionNote, "inner " + detail}, std::move(hops));
}

// The selector's own choice decides the row; mediaKind plays no part until the clip search inside
// the chosen component. A missing "selected" counts as 0, the first row.
AVBMobGraph::Segment AVBMobGraph::resolveSelector(const AVBChunk& selector, std::int32_t mediaKind,
                                                  std::int32_t frame) {
    const std::int32_t length = std::max(0, int32Of(selector.properties, "length").value_or(0));
    const std::int32_t selected = int32Of(selector.properties, "selected").value_or(0);
    const std::string selectedNote = "selected=" + std::to_string(selected);
    std::vector<Hop> hops = {
        {0, "SLCT", std::nullopt, selector.index, selectedNote + " len=" + std::to_string(length)}};
    const std::string name = effectNameOf(selector).value_or("Selector");
    const auto failure = [&](std::vector<Hop> trail) {
        return failureSegment(selector, "SLCT", frame, length, name,
                              {"composition segment SLCT", selectedNote, "no inner SCLP"}, std::move(trail));
    };

    const auto* rows = mobgraph::rowsOf(selector.properties);
    // The order matters: rows is tested before it is used, and the sign before the cast to an
    // unsigned type. With three rows, 0 to 2 are in range and 3 leads to the "missing selected"
    // hop.
    const bool inRange = rows && selected >= 0 && static_cast<std::size_t>(selected) < rows->size();
    // A row without a component reference ends the same way as an index out of range.
    const auto inner = inRange ? refOf((*rows)[static_cast<std::size_t>(selected)], "component") : std::nullopt;
    if (!inner) {
        hops.push_back({1, "SLCT", selector.index, std::nullopt, "missing selected"});
        return failure(std::move(hops));
    }
    const AVBChunk* innerChunk = find(*inner);
    hops.push_back(
        {1, "SLCT\u2192component", selector.index, *inner, innerChunk ? AVBChunkReader::classCode(*innerChunk) : "?"});
    const auto clip = findInnerClip(*inner, mediaKind, 0);
    const AVBChunk* clipChunk = clip ? find(*clip) : nullptr;
    if (!clipChunk) {
        hops.push_back({2, "SLCT", *inner, std::nullopt, "no inner SCLP"});
        return failure(std::move(hops));
    }
    return carrying(resolveSegment(*clipChunk, mediaKind, frame), selector, "SLCT", frame, length, name,
                    {"composition segment SLCT", selectedNote}, std::move(hops));
}

// A skeleton carries in its source start the frames a transition cut from
// its head (beyond its clip's "start_time"); the resolution is made uncut and
// the cut applied after, as the walk does in resolution mode.
AVBMobGraph::Segment AVBMobGraph::enrichSegment(const Segment& segment, std::int32_t mediaKind) {
    // A segment already resolved comes back unchanged, so a second call cannot apply the cut
    // twice.
    if (segment.mediaResolved) return segment;
    ensureIndex();
    // Gaps are handled before the atom test below, since a gap may have atom index 0; that index
    // becomes an empty end in the hop. No media is looked up for them.
    if (segment.kind == SegmentKind::gap || segment.classId == "FILL") {
        Segment gap = segment;
        gap.hops = {{0, "FILL", std::nullopt,
                     segment.atomIndex ? std::optional<std::uint32_t>(segment.atomIndex) : std::nullopt,
                     "gap len=" + std::to_string(segment.lengthFrames)}};
        dropSkeletonNote(gap.notes);
        gap.mediaResolved = true;
        return gap;
    }
    // Index 0 means no atom here, so this test has to stand before reader_.get.
    if (segment.atomIndex == 0) {
        Segment bare = segment;
        bare.notes.push_back("no atom");
        bare.mediaResolved = true;
        return bare;
    }
    const AVBChunk& chunk = reader_.get(segment.atomIndex);
    const std::string classId = AVBChunkReader::classCode(chunk);
    // The difference is taken in 64 bits so that it cannot overflow, and a negative one counts as
    // 0. A skeleton starting at 112 whose clip has start_time 100 was cut by 12 frames.
    const auto cutFrom = [&](std::int32_t uncutStart) {
        return std::max<std::int64_t>(0, static_cast<std::int64_t>(segment.sourceStartFrames) - uncutStart);
    };
    const auto startOf = [](const AVBChunk& clip) { return int32Of(clip.properties, "start_time").value_or(0); };

    std::optional<Segment> resolved;
    std::int64_t cut = 0;
    if (chunk.classId == "SCLP") {
        resolved = resolveSegment(chunk, mediaKind, segment.timelineStart);
        cut = cutFrom(startOf(chunk));
    } else if (chunk.classId == "PVOL" || effectSegmentClasses().contains(classId)) {
        // The skeleton's name is only a fallback here, as effectNameOf is asked first; for a
        // selector, below, it replaces the resolved name.
        const std::string fallback = !segment.name.empty()     ? segment.name
                                     : chunk.classId == "PVOL" ? "Pan Volume"
                                                               : classId;
        resolved = resolveCompositionSegment(chunk, mediaKind, segment.timelineStart, fallback);
        // No start_time is subtracted for a component, so the skeleton's whole source start is the
        // cut: 12 stays 12.
        cut = cutFrom(0);
    } else if (chunk.classId == "SLCT") {
        resolved = resolveSelector(chunk, mediaKind, segment.timelineStart);
        if (!segment.name.empty()) resolved->name = segment.name;
        cut = cutFrom(0);
    } else {
        const auto clip = findInnerClip(segment.atomIndex, mediaKind, 0);
        const AVBChunk* clipChunk = clip ? find(*clip) : nullptr;
        if (clipChunk && clipChunk->classId == "SCLP") {
            resolved = resolveSegment(*clipChunk, mediaKind, segment.timelineStart);
            // The outer atom and class are put back over the inner clip's, so the segment still
            // points at the chunk it was made from.
            resolved->atomIndex = segment.atomIndex;
            resolved->classId = segment.classId;
            if (!segment.name.empty()) resolved->name = segment.name;
            cut = cutFrom(startOf(chunk));
        } else {
            // With no inner clip the skeleton keeps its fields, gets a warning, and is marked
            // resolved so that it is not searched again.
            Segment undug = segment;
            undug.hops = {{0, classId, std::nullopt, segment.atomIndex, "no media dig"}};
            undug.notes.push_back("no media dig");
            dropSkeletonNote(undug.notes);
            undug.status = SegmentStatus::warn;
            undug.mediaResolved = true;
            return undug;
        }
    }
    // The skeleton's position and length win over the resolved ones, which come from the chunk's
    // uncut length.
    resolved->timelineStart = segment.timelineStart;
    resolved->lengthFrames = segment.lengthFrames;
    // The cut is added last, once the resolution has worked out the uncut start: a resolved start
    // of 50 and a cut of 12 give 62. The sum saturates instead of overflowing.
    resolved->sourceStartFrames = mobgraph::addSaturating(resolved->sourceStartFrames, cut);
    return *resolved;
}

}  // namespace tovrin::avb
