// Segment flattening: a track's tree of segments laid out as one list of
// clip and gap segments, end to end, in edit units of the track.
#include <algorithm>
#include <cmath>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFClassNames.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFTransitionRule.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"
#include "otio/MarkerProvenance.hpp"

namespace tovrin::aaf {

namespace {

// Walks a tree of segments recursively and returns flat clips and gaps with start and length.
// flattenSegment looks an object up by path, flattenObject picks the treatment by class, and
// flattenSequence lays components one after another and trims them around transitions. The
// position passed by reference is the shared cursor: a segment starts at it and moves it on by its
// own length. Groups give their children a copy of the cursor, then let fitSegments force the
// result into the group's length. The constant bounds the nesting; below it flattenSegment returns
// nothing and leaves the cursor alone.
constexpr int kMaxFlattenDepth = 47;

bool containsIdentifier(std::span<const std::uint8_t> bytes, const AAFAuid& identifier) {
    // Compares raw bytes at any offset, so the identifier is found wherever it sits within the
    // property and the property's layout need not be parsed.
    return std::search(bytes.begin(), bytes.end(), identifier.bytes.begin(), identifier.bytes.end()) != bytes.end();
}

bool propertyContains(const AAFObject& object, std::uint16_t pid, const AAFAuid& identifier) {
    const AAFProperty* found = property(object, pid);
    return found && containsIdentifier(found->data, identifier);
}

AAFMobGraph::Segment gapSegment(std::string atomPath, std::int32_t start, std::int32_t length, std::string name,
                                std::vector<std::string> notes) {
    AAFMobGraph::Segment gap;
    gap.kind = AAFMobGraph::SegmentKind::gap;
    gap.atomPath = std::move(atomPath);
    gap.className = "Filler";
    gap.timelineStart = start;
    gap.lengthFrames = length;
    gap.name = std::move(name);
    gap.notes = std::move(notes);
    gap.status = AAFMobGraph::SegmentStatus::ok;
    // A gap has no media to look up, so it counts as resolved even when the caller flattens
    // without resolving.
    gap.mediaResolved = true;
    return gap;
}

// Cuts the segments of one Sequence component to the window that the
// transitions beside it leave visible. A segment cut by k frames at its head
// starts k later and is k shorter, and a clip's source start moves on by k
// (counted at the media rate when clip media converted its start); a gap
// left empty goes, a clip left empty stays with length 0.
void cutToWindow(std::vector<AAFMobGraph::Segment>& segments, std::int32_t windowStart, std::int32_t windowEnd,
                 double editRate) {
    // Large cuts on both sides can put the window's end before its start. std::clamp needs ordered
    // bounds, so the window then shrinks to the single point windowStart.
    const std::int32_t lastStart = std::max(windowStart, windowEnd);
    std::vector<AAFMobGraph::Segment> kept;
    kept.reserve(segments.size());
    for (AAFMobGraph::Segment& segment : segments) {
        // A negative length counts as zero here, so the end never lies before the start.
        const std::int32_t end = addFrames(segment.timelineStart, std::max(segment.lengthFrames, 0));
        const std::int32_t start = std::clamp(segment.timelineStart, windowStart, lastStart);
        // With a window of 110 to 150, a clip at 100 of length 30 ends at 130. It starts at 110,
        // keeps its end and is 20 long, with a head cut of 10.
        const std::int32_t cutEnd = std::max(std::min(end, windowEnd), start);
        const bool isClip = segment.kind == AAFMobGraph::SegmentKind::clip;
        if (!isClip && cutEnd == start) continue;
        // Taken in 64 bits because the difference of two 32-bit values can overflow. It is
        // negative for a segment beyond the window, which is pulled back to the window's end; its
        // source start must then stay as it is.
        const std::int64_t headCut = std::int64_t{start} - segment.timelineStart;
        if (isClip && headCut > 0) {
            segment.sourceStartFrames = addFrames(segment.sourceStartFrames,
                                                  convertedFrames(clampToInt32(headCut), segment.sourceFps, editRate));
        }
        segment.timelineStart = start;
        segment.lengthFrames = clampToInt32(std::int64_t{cutEnd} - start);
        kept.push_back(std::move(segment));
    }
    segments = std::move(kept);
}

}  // namespace

std::vector<AAFMobGraph::Segment> AAFMobGraph::flattenSegment(std::string_view path, std::int32_t& position,
                                                              bool resolve, int depth, double editRate) {
    // Checked before the lookup, so a path that is too deep yields an empty list even if its
    // object does not exist; at an allowed depth a missing object throws.
    if (depth > kMaxFlattenDepth) return {};
    const AAFObject* segment = object(path);
    if (!segment) throw AAFError::objectNotFound(std::string(path));
    return flattenObject(*segment, path, position, resolve, depth, editRate);
}

// Takes the object already found, which spares flattenSequence a second lookup. The depth is not
// checked here, so callers have to do that first.
std::vector<AAFMobGraph::Segment> AAFMobGraph::flattenObject(const AAFObject& found, std::string_view path,
                                                             std::int32_t& position, bool resolve, int depth,
                                                             double editRate) {
    const AAFObject* segment = &found;
    if (AAFClassIDs::matches(*segment, AAFClassIDs::sourceClip)) {
        Segment clip;
        clip.kind = SegmentKind::clip;
        clip.atomPath = std::string(path);
        clip.className = AAFClassNames::describe(segment->classID);
        clip.timelineStart = position;
        clip.lengthFrames = componentLength(*segment);
        // Without resolve no mob is touched: the clip gets a fixed name and its own start time,
        // and mediaResolved stays false to mark that.
        if (resolve) {
            ClipMedia media = clipMedia(*segment, editRate);
            clip.name = std::move(media.name);
            clip.materialUMID = std::move(media.materialUMID);
            clip.fileUMID = std::move(media.fileUMID);
            clip.sourceStartFrames = media.sourceStartFrames;
            clip.sourceFps = media.sourceFps;
            clip.mediaPath = std::move(media.mediaPath);
            clip.mediaDurationFrames = media.mediaDurationFrames;
            clip.masterPath = std::move(media.masterPath);
            clip.sourcePath = std::move(media.sourcePath);
            clip.notes = std::move(media.notes);
            clip.status = media.status;
            clip.hops = sourceClipHops(*segment, sourceMobSlotID(*segment));
            clip.mediaResolved = true;
        } else {
            clip.name = "SourceClip";
            clip.sourceStartFrames = int32Property(*segment, AAFPropertyPID::startTime);
            clip.notes = {"composition segment SourceClip"};
            clip.status = SegmentStatus::ok;
            clip.mediaResolved = false;
        }
        position = addFrames(position, clip.lengthFrames);
        std::vector<Segment> one;
        one.push_back(std::move(clip));
        return one;
    }

    if (AAFClassIDs::matches(*segment, AAFClassIDs::filler)) {
        const std::int32_t length = componentLength(*segment);
        // An empty filler adds no segment and leaves the position where it was.
        if (length < 1) return {};
        std::vector<Segment> gap;
        gap.push_back(gapSegment(std::string(path), position, length, "Filler", {}));
        position = addFrames(position, length);
        return gap;
    }

    if (AAFClassIDs::matches(*segment, AAFClassIDs::nestedScope)) {
        const auto& slots = childPaths(path, AAFPropertyPID::nestedScopeSlots);
        // Only the first slot is laid out. Without slots, control falls through to the gap at the
        // end of the method.
        if (!slots.empty()) return flattenSegment(slots.front(), position, resolve, depth + 1, editRate);
    } else if (AAFClassIDs::matches(*segment, AAFClassIDs::essenceGroup) ||
               AAFClassIDs::matches(*segment, AAFClassIDs::selector)) {
        // Kept because the chosen segment and the alternates run on copies of it. What they hold
        // cannot move the outer position.
        const std::int32_t outerStart = position;
        const std::int32_t outerLength = componentLength(*segment);
        const bool essence = AAFClassIDs::matches(*segment, AAFClassIDs::essenceGroup);
        const auto chosen = essence ? essenceGroupChoice(path) : selectorChoice(path);
        std::vector<Segment> inner;
        // With no choice, inner stays empty and fitSegments fills the selector's length with one
        // gap.
        if (chosen) {
            std::int32_t innerPosition = outerStart;
            inner = flattenSegment(*chosen, innerPosition, resolve, depth + 1, editRate);
        }
        // Media Composer mutes a clip by selecting a Filler in its place and
        // keeping the clip as the alternate; the cut still holds the clip.
        bool muted = false;
        // An essence group is never taken as muted, and neither is a selector whose choice already
        // holds a clip.
        if (!essence && !holdsClip(inner) && isMutedClip(path)) {
            for (const std::string& alternate : childPaths(path, AAFPropertyPID::alternates)) {
                // The chosen segment was flattened above and holds no clip, so trying it again
                // would be wasted work.
                if (chosen && alternate == *chosen) continue;
                std::int32_t innerPosition = outerStart;
                std::vector<Segment> flattened = flattenSegment(alternate, innerPosition, resolve, depth + 1, editRate);
                if (!holdsClip(flattened)) continue;
                inner = std::move(flattened);
                muted = true;
                break;
            }
        }
        // The selector's own length counts, not that of its content. With a length of 0 or less
        // the position stays and fitSegments returns nothing.
        position = outerLength > 0 ? addFrames(outerStart, outerLength) : outerStart;
        std::vector<Segment> fitted = fitSegments(std::move(inner), outerLength, std::string("SLCT"), outerStart);
        if (muted) {
            for (Segment& s : fitted) {
                // Gaps that pad the selector are not part of the muted clip and stay enabled.
                if (s.kind != SegmentKind::clip) continue;
                s.enabled = false;
                s.notes.insert(s.notes.begin(), "muted");
            }
        }
        return fitted;
    } else if (AAFClassIDs::matches(*segment, AAFClassIDs::operationGroup)) {
        const std::int32_t outerStart = position;
        const std::int32_t outerLength = componentLength(*segment);
        // The effect shows its primary input: the first that holds a clip of
        // the effect's own kind (the other inputs are mattes, fills, further
        // channels of the same source), else the first that holds any clip.
        const AAFDataKind kind = dataKind(*segment);
        std::optional<std::vector<Segment>> primary;
        std::optional<std::vector<Segment>> anyClip;
        for (const std::string& input : childPaths(path, AAFPropertyPID::inputSegments)) {
            // Inputs lie over one another in time, so each starts again at the group's start
            // instead of following the one before.
            std::int32_t inputPosition = outerStart;
            std::vector<Segment> flattened = flattenSegment(input, inputPosition, resolve, depth + 1, editRate);
            if (!holdsClip(flattened)) continue;
            const AAFObject* inputObject = object(input);
            // A group of unknown kind accepts the first input with a clip, since there is nothing
            // to compare with.
            const bool sameKind = kind == AAFDataKind::unknown || (inputObject && dataKind(*inputObject) == kind);
            if (sameKind) {
                primary = std::move(flattened);
                break;
            }
            // Keeps the first clip of another kind but goes on looking, because a later input may
            // still match the group's kind.
            if (!anyClip) anyClip = std::move(flattened);
        }
        std::vector<Segment> inputs;
        if (primary) {
            inputs = std::move(*primary);
        } else if (anyClip) {
            inputs = std::move(*anyClip);
        }
        std::string label = "OperationGroup";
        if (propertyContains(*segment, AAFPropertyPID::operationDefinition, AAFClassIDs::subCapEffect)) {
            label = "SubCap";
        } else if (propertyContains(*segment, AAFPropertyPID::operationDefinition, AAFClassIDs::motionEffect)) {
            label = "Motion";
        }
        // Must come before the next line, which moves label away. The label doubles as the effect
        // name when the dictionary has none.
        const std::string effect = effectName(*segment).value_or(label);
        std::vector<Segment> fitted = fitSegments(std::move(inputs), outerLength, std::move(label), outerStart);
        for (Segment& s : fitted) {
            // Nested groups are flattened first, so a clip inside two effects keeps the name the
            // inner one gave it.
            if (s.kind == SegmentKind::clip && !s.effectName) s.effectName = effect;
        }
        position = outerLength > 0 ? addFrames(outerStart, outerLength) : outerStart;
        return fitted;
    } else if (AAFClassIDs::matches(*segment, AAFClassIDs::sequence)) {
        // The depth is passed on unchanged, as flattenSequence adds the level for its components.
        return flattenSequence(path, position, resolve, depth, editRate);
    }

    // Any other class (a NestedScope without slots included) stands for the
    // time it takes. A ScopeReference shows what another track holds there,
    // no material of its own: a Filler, as the editor draws it.
    const std::int32_t length = componentLength(*segment);
    // Segments without a length, such as an empty scope, leave no gap and do not move the
    // position.
    if (length < 1) return {};
    const bool scope = AAFClassIDs::matches(*segment, AAFClassIDs::scopeReference);
    std::vector<Segment> gap;
    gap.push_back(gapSegment(std::string(path), position, length, scope ? "Filler" : segment->getDisplayName(),
                             {AAFClassNames::describe(segment->classID)}));
    position = addFrames(position, length);
    return gap;
}

// Neighbours overlap by the length of the transition between them, and each gives up its hidden
// part. Say A is 100 long, B is 50, and a cut of length 20 has tail 12 and head 8. A runs from 0
// to 100 and is cut to end at 88; the position goes back to 80, B runs from 80 to 130 and is cut
// to start at 88. The sequence ends at 130.
std::vector<AAFMobGraph::Segment> AAFMobGraph::flattenSequence(std::string_view path, std::int32_t& position,
                                                               bool resolve, int depth, double editRate) {
    const std::vector<std::string>& components = childPaths(path, AAFPropertyPID::components);
    std::vector<const AAFObject*> objects;
    objects.reserve(components.size());
    // Components that cannot be found are kept as null, so objects, components and the active
    // flags share one index.
    for (const std::string& component : components) objects.push_back(object(component));
    const std::vector<bool> active = AAFTransitionRule::activeTransitions(objects);

    const std::int32_t sequenceStart = position;
    std::vector<Segment> segments;
    std::int32_t headCut = 0;  // hidden at the head of the next component
    for (std::size_t i = 0; i < components.size(); ++i) {
        // A transition that counts moved the position back with the
        // component before it; one that does not takes no time at all.
        if (AAFTransitionRule::isTransition(objects[i])) continue;
        const std::int32_t start = position;
        // A null object or too great a depth goes through flattenSegment, which throws for the
        // first and returns an empty list for the second.
        std::vector<Segment> flattened =
            objects[i] && depth + 1 <= kMaxFlattenDepth
                ? flattenObject(*objects[i], components[i], position, resolve, depth + 1, editRate)
                : flattenSegment(components[i], position, resolve, depth + 1, editRate);
        // Recorded before the position moves back for a transition, because the window below is
        // measured from the uncut end.
        const std::int32_t end = position;
        std::int32_t tailCut = 0;
        std::int32_t nextHeadCut = 0;
        // The flag also vouches for the object, which is dereferenced without a null test, so
        // activeTransitions must mark existing transitions only.
        if (i + 1 < components.size() && active[i + 1]) {
            // The second argument is the time laid out since the start of the sequence, not the
            // absolute position.
            const auto cut = AAFTransitionRule::cut(*objects[i + 1], std::int64_t{end} - sequenceStart);
            tailCut = cut.tail();
            nextHeadCut = cut.head();
            position = addFrames(end, -std::int64_t{cut.length});
        }
        if (headCut > 0 || tailCut > 0) {
            cutToWindow(flattened, addFrames(start, headCut), addFrames(end, -std::int64_t{tailCut}), editRate);
        }
        // Stored for the component after the transition: the transition's own turn is skipped
        // before this line, so the value survives it.
        headCut = nextHeadCut;
        for (Segment& s : flattened) segments.push_back(std::move(s));
    }
    return segments;
}

// Makes the segments cover exactly outerLength frames from outerStart, by stretching, trimming or
// padding. A length of 0 or less gives an empty list, whatever was inside.
std::vector<AAFMobGraph::Segment> AAFMobGraph::fitSegments(std::vector<Segment> inner, std::int32_t outerLength,
                                                           std::optional<std::string> label, std::int32_t outerStart) {
    if (outerLength <= 0) return {};
    std::vector<std::string> labelNotes;
    if (label) labelNotes.push_back(*label);
    std::vector<Segment> fitted;
    if (inner.empty()) {
        // The path is empty because no object in the file stands for this gap.
        fitted.push_back(gapSegment("", outerStart, outerLength, "Filler", labelNotes));
        return fitted;
    }
    if (inner.size() == 1) {
        Segment only = std::move(inner.front());
        only.timelineStart = outerStart;
        // A single segment takes the whole outer length, longer or shorter, so a clip of 50 in a
        // group of 100 becomes 100 long. Its source start is not changed.
        only.lengthFrames = outerLength;
        // Nested groups may carry the same label; it is noted once.
        if (label && std::find(only.notes.begin(), only.notes.end(), *label) == only.notes.end()) {
            only.notes.insert(only.notes.begin(), *label);
        }
        fitted.push_back(std::move(only));
        return fitted;
    }
    std::int32_t used = 0;
    std::int32_t cursor = outerStart;
    for (Segment& segment : inner) {
        if (used >= outerLength) break;
        // Several segments are never stretched. For an outer length of 100, lengths 60 and 70
        // become 60 and 40, while 30 and 40 stay and leave 30 for the gap below.
        const std::int32_t take = std::min(outerLength - used, segment.lengthFrames);
        // Drops segments without a length, among them clips that cutToWindow kept at 0.
        if (take <= 0) continue;
        segment.timelineStart = cursor;
        segment.lengthFrames = take;
        fitted.push_back(std::move(segment));
        used += take;
        cursor = addFrames(cursor, take);
    }
    // In this branch the label goes only to the padding gap; the segments themselves get no label
    // note.
    if (used < outerLength) fitted.push_back(gapSegment("", cursor, outerLength - used, "Filler", labelNotes));
    return fitted;
}

bool AAFMobGraph::holdsClip(const std::vector<Segment>& segments) noexcept {
    return std::any_of(segments.begin(), segments.end(), [](const Segment& s) { return s.kind == SegmentKind::clip; });
}

// Reads the flag from the component's attribute list, whose property ID comes from the dictionary
// by name. An unknown property, a missing flag, text that is no integer and 0 all mean not muted.
bool AAFMobGraph::isMutedClip(std::string_view path) {
    const auto pid = dictionary_.propertyPid("ComponentAttributeList");
    if (!pid) return false;
    const auto values = taggedValues(path, *pid);
    const auto flag = values.find("_DISABLE_CLIP_FLAG");
    if (flag == values.end()) return false;
    const auto value = otio::parseDecimalInteger(flag->second, true);
    return value && *value != 0;
}

// Follows the group's weak reference to its operation definition and asks the dictionary for the
// name.
std::optional<std::string> AAFMobGraph::effectName(const AAFObject& group) {
    const AAFProperty* definition = property(group, AAFPropertyPID::operationDefinition);
    const auto key = definition ? weakReferenceKey(definition->data) : std::nullopt;
    auto name = key ? dictionary_.operationDefinitionName(*key) : std::nullopt;
    // An empty name counts as none, so that the caller's value_or falls back to the label.
    if (!name || name->empty()) return std::nullopt;
    return name;
}

}  // namespace tovrin::aaf
