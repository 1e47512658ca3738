// A composition's tracks: their list, the composition's timecode, and the
// resolution of a track, a lone segment or one segment on demand.
#include <algorithm>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/AAFPropertyPID.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFValueReaders.hpp"

namespace tovrin::aaf {

namespace {

// The edit rate of track listings, lone segments and slots without one.
constexpr double kDefaultEditRate = 24.0;

// Drop frame of a Timecode. AAF stores Drop as a one-byte Boolean, so a value
// of 1 to 3 bytes is drop frame when any byte is set; 4 bytes or more are
// read as a 32-bit number.
bool isDropFrame(const AAFObject& timecode) {
    const AAFProperty* drop = property(timecode, AAFPropertyPID::drop);
    if (!drop) return false;
    if (drop->data.size() >= 4) return uint32FromData(drop->data).value_or(0) != 0;
    return std::any_of(drop->data.begin(), drop->data.end(), [](std::uint8_t b) { return b != 0; });
}

}  // namespace

// Lists the picture, sound and timecode tracks of the timeline slots, numbering each kind by
// itself in slot order. A picture slot with a NestedScope of three segments and then a plain
// picture slot give V1 to V4, the first three sharing one slot path.
std::vector<AAFMobGraph::TrackSegment> AAFMobGraph::trackSegments(std::string_view mobPath) {
    std::vector<TrackSegment> tracks;
    std::int64_t pictures = 0;
    std::int64_t sounds = 0;
    std::int64_t timecodes = 0;
    for (const std::string& slotPath : childPaths(mobPath, AAFPropertyPID::slots)) {
        const AAFObject* slot = object(slotPath);
        if (!slot || !AAFClassIDs::matches(*slot, AAFClassIDs::timelineMobSlot)) continue;
        const auto segmentPath = slotSegmentPath(slotPath);
        if (!segmentPath) continue;
        // Dereferenced without a test, so this relies on slotSegmentPath returning only paths that
        // object() can find.
        const AAFObject& segment = *object(*segmentPath);
        const AAFDataKind kind = dataKind(segment);
        std::int64_t* counter = kind == AAFDataKind::picture    ? &pictures
                                : kind == AAFDataKind::sound    ? &sounds
                                : kind == AAFDataKind::timecode ? &timecodes
                                                                : nullptr;
        // A slot of another kind gives no track and uses up no number.
        if (!counter) continue;
        const std::string_view prefix = kind == AAFDataKind::picture ? "V" : kind == AAFDataKind::sound ? "A" : "TC";
        std::vector<std::string> segments{*segmentPath};
        if (kind != AAFDataKind::timecode && AAFClassIDs::matches(segment, AAFClassIDs::nestedScope)) {
            const auto& nested = childPaths(*segmentPath, AAFPropertyPID::nestedScopeSlots);
            // Copied because the loop below moves the strings out, which must not empty the list
            // held by childPaths. An empty scope stays a single track made of the scope itself.
            if (!nested.empty()) segments = nested;
        }
        for (std::string& trackSegment : segments) {
            tracks.push_back(
                {slotPath, kind, std::move(trackSegment), std::string(prefix) + std::to_string(++*counter)});
        }
    }
    return tracks;
}

// Offers only picture and sound tracks, and throws when the path isn't a composition. Each track
// is flattened without media, which gives its segment count and end position without looking up
// clip media.
std::vector<AAFMobGraph::TrackChoice> AAFMobGraph::listTracks(std::string_view compositionPath) {
    const AAFObject* composition = object(compositionPath);
    if (!composition || !AAFClassIDs::matches(*composition, AAFClassIDs::compositionMob)) {
        throw AAFError::objectNotFound(std::string(compositionPath));
    }
    std::vector<TrackChoice> choices;
    for (TrackSegment& track : trackSegments(compositionPath)) {
        if (track.kind != AAFDataKind::picture && track.kind != AAFDataKind::sound) continue;
        std::int32_t position = 0;
        // Has to run before the moves below empty track.segmentPath. It also advances position
        // from 0, and the value it leaves is stored with the choice.
        const auto count = flattenSegment(track.segmentPath, position, false, 0, kDefaultEditRate).size();
        // The index is the place in this list, not in trackSegments: V1, TC1, A1 become V1 at 0
        // and A1 at 1. resolveTrack relies on this when it uses the index as a subscript.
        choices.push_back(TrackChoice{static_cast<std::int64_t>(choices.size()), std::move(track.slotPath),
                                      std::move(track.segmentPath), std::move(track.name),
                                      std::string(mediaKindText(track.kind)), static_cast<std::int64_t>(count),
                                      std::max(position, 0)});
    }
    return choices;
}

// Unlike listTracks, this keeps timecode tracks. A slot holding a NestedScope gets several labels,
// in track order, such as V1 and V2.
std::unordered_map<std::string, std::vector<std::string>> AAFMobGraph::slotTrackLabels(std::string_view mobPath) {
    std::unordered_map<std::string, std::vector<std::string>> labels;
    for (TrackSegment& track : trackSegments(mobPath))
        labels[std::move(track.slotPath)].push_back(std::move(track.name));
    return labels;
}

std::optional<std::int64_t> AAFMobGraph::defaultTrackIndex(const std::vector<TrackChoice>& choices, bool preferSound) {
    if (choices.empty()) return std::nullopt;
    // Must match the text that mediaKindText stores in the choice; with another spelling the loop
    // would find nothing and the first track would be taken.
    const std::string_view wanted = preferSound ? "Audio" : "Video";
    for (const TrackChoice& choice : choices) {
        if (choice.kind == wanted) return choice.index;
    }
    // With no track of the wanted kind the first one is used, so a composition with sound alone
    // still gets a default when video is asked for.
    return choices.front().index;
}

// Uses the first slot whose segment is itself a Timecode. Slots needn't be timeline slots here,
// and a Timecode inside a Sequence or another container isn't looked for.
std::optional<AAFMobGraph::CompositionTiming> AAFMobGraph::compositionTiming(std::string_view compositionPath) {
    for (const std::string& slotPath : childPaths(compositionPath, AAFPropertyPID::slots)) {
        const auto segmentPath = slotSegmentPath(slotPath);
        if (!segmentPath) continue;
        const AAFObject& segment = *object(*segmentPath);
        if (!AAFClassIDs::matches(segment, AAFClassIDs::timecode)) continue;
        return CompositionTiming{*segmentPath, editRate(*object(slotPath)), isDropFrame(segment),
                                 int32Property(segment, AAFPropertyPID::timecodeStart),
                                 std::max(componentLength(segment), 0)};
    }
    return std::nullopt;
}

// Builds the track list anew on each call, so trackIndex must come from listTracks or
// defaultTrackIndex for the same composition.
AAFMobGraph::TrackResolve AAFMobGraph::resolveTrack(std::string_view compositionPath, std::int64_t trackIndex,
                                                    bool resolveMedia) {
    const std::vector<TrackChoice> choices = listTracks(compositionPath);
    // Tested while still signed: a negative index cast to an unsigned size would turn into a huge
    // one.
    if (trackIndex < 0 || trackIndex >= static_cast<std::int64_t>(choices.size())) {
        throw AAFError::corruptProperties("track index " + std::to_string(trackIndex) + " out of range");
    }
    const TrackChoice& choice = choices[static_cast<std::size_t>(trackIndex)];
    const AAFObject* slot = object(choice.slotPath);
    const double rate = slot ? editRate(*slot) : kDefaultEditRate;
    // Flattening starts at the slot's Origin and uses the slot's own rate, whereas listTracks
    // starts at 0 with the default rate, so positions from the two can differ.
    std::int32_t position = slot ? slotOrigin(*slot) : 0;
    TrackResolve resolve;
    resolve.compositionPath = std::string(compositionPath);
    resolve.trackIndex = trackIndex;
    resolve.segmentPath = choice.segmentPath;
    resolve.slotPath = choice.slotPath;
    resolve.mediaKindLabel = choice.kind;
    resolve.segments = flattenSegment(choice.segmentPath, position, resolveMedia, 0, rate);
    resolve.timing = compositionTiming(compositionPath);
    resolve.editFps = rate;
    return resolve;
}

AAFMobGraph::TrackResolve AAFMobGraph::resolveFirstTrack(std::string_view compositionPath, bool preferSound,
                                                         bool resolveMedia) {
    const auto index = defaultTrackIndex(listTracks(compositionPath), preferSound);
    // The list leaves timecode tracks out, so a composition with nothing but timecode also ends
    // here.
    if (!index) throw AAFError::noTracks();
    return resolveTrack(compositionPath, *index, resolveMedia);
}

// Flattens a segment outside any track: the composition, slot, track index and timing keep their
// default values, and the label is passed on as given.
AAFMobGraph::TrackResolve AAFMobGraph::resolveSegmentPath(std::string_view segmentPath, std::string_view label,
                                                          bool resolveMedia) {
    TrackResolve resolve;
    resolve.segmentPath = std::string(segmentPath);
    resolve.mediaKindLabel = std::string(label);
    std::int32_t position = 0;
    resolve.segments = flattenSegment(segmentPath, position, resolveMedia, 0, kDefaultEditRate);
    resolve.editFps = kDefaultEditRate;
    return resolve;
}

// Returns a copy with the clip's media filled in, for segments flattened without it. Gaps come
// back unchanged; an atom that isn't a SourceClip comes back marked as failed, with a note added
// to those it had.
AAFMobGraph::Segment AAFMobGraph::enrichSegment(const Segment& segment, double editRate) {
    if (segment.kind == SegmentKind::gap) return segment;
    const AAFObject* clip = object(segment.atomPath);
    if (!clip || !AAFClassIDs::matches(*clip, AAFClassIDs::sourceClip)) {
        Segment failed = segment;
        failed.notes.push_back("not a SourceClip");
        failed.status = SegmentStatus::fail;
        // A failure counts as resolved too: the lookup has been made, and its outcome is in the
        // status.
        failed.mediaResolved = true;
        return failed;
    }
    // A flattening without media leaves the frames a transition hides at the
    // clip's head in its source start (StartTime + k): the same cut applies
    // to what clip media gives, counted as clip media counts a start.
    std::int32_t headCut = 0;
    // Only an unresolved segment still holds StartTime + k. With StartTime 100 and a source start
    // of 112 the cut is 12, so at equal rates a media start of 1000 becomes 1012. A start before
    // StartTime cuts nothing.
    if (!segment.mediaResolved) {
        headCut = clampToInt32(std::max<std::int64_t>(
            0, std::int64_t{segment.sourceStartFrames} - int32Property(*clip, AAFPropertyPID::startTime)));
    }
    ClipMedia media = clipMedia(*clip, editRate);
    // Starting from a copy keeps the fields that media doesn't decide. The notes below are
    // replaced by those of the media, not added to.
    Segment enriched = segment;
    enriched.name = std::move(media.name);
    enriched.materialUMID = std::move(media.materialUMID);
    enriched.fileUMID = std::move(media.fileUMID);
    enriched.sourceStartFrames =
        addFrames(media.sourceStartFrames, convertedFrames(headCut, media.sourceFps, editRate));
    enriched.sourceFps = media.sourceFps;
    enriched.mediaPath = std::move(media.mediaPath);
    enriched.mediaDurationFrames = media.mediaDurationFrames;
    enriched.masterPath = std::move(media.masterPath);
    enriched.sourcePath = std::move(media.sourcePath);
    enriched.status = media.status;
    enriched.notes = std::move(media.notes);
    enriched.hops = sourceClipHops(*clip, sourceMobSlotID(*clip));
    enriched.mediaResolved = true;
    return enriched;
}

}  // namespace tovrin::aaf
