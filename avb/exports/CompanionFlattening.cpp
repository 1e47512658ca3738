/*
 * Turns one track of a composition into a flat list of clips and gaps, and lists the tracks that
 * can be chosen. readCompositionTracks sorts the composition's rows into media tracks and the
 * first timecode. walkSegments then descends a track's component tree: walk handles one component
 * by its class, walkSequence lays members end to end and applies transitions, and fitSegments
 * forces an effect's or selector's content to its declared length. flattenTrack must set the rate
 * in the shared builder state before it walks, because media lookup and head cuts read it there.
 * makeTrackChoices uses the same walk without media lookup.
 */
#include <algorithm>
#include <array>

#include "avb/AVBEnumerations.hpp"
#include "avb/AVBError.hpp"
#include "avb/AVBLevel.hpp"
#include "avb/Kelmar.hpp"
#include "avb/exports/AVBSubCap.hpp"
#include "avb/exports/CompanionBuilder.hpp"
#include "avb/exports/CompositionTiming.hpp"
#include "avb/mob_graph/AVBTransitionRule.hpp"
#include "platform/Hash.hpp"

namespace tovrin::avb::AVBOTIOExport {

namespace {

using AVBDravis::Segment;
using mobgraph::int32Of;
using mobgraph::refOf;

// Serves two purposes: it lets a track without a labelled kind count as media, and it picks the
// effect branch in walk. "SLCT" is listed for the first; walk tests for it earlier and handles it
// on its own.
constexpr std::array<std::string_view, 11> kEffectClassCodes = {"TKFX", "PVOL", "ASPI", "EQMB", "WARP", "MASK",
                                                                "STRB", "SPED", "REPT", "SLCT", "RSET"};
// Bounds the recursion of walk. Passing it is an error, unlike the caption walk, which just stops
// looking deeper.
constexpr std::int64_t kMaxNesting = 1024;
constexpr std::string_view kVideo = "Video";
constexpr std::string_view kAudio = "Audio";

// A null pointer and an empty function both mean that the operation cannot be cancelled.
void consult(const CancelTest* cancel) {
    if (cancel && *cancel && (*cancel)()) throw AVBError::cancelled();
}

void report(const ProgressCallback& progress, std::string_view stage, int completed, int total) {
    if (progress) progress(stage, completed, total);
}

// Builds the chain of enclosing effects from the outside in: a selector inside a "TKFX" gives
// "TKFX+SLCT".
std::optional<std::string> extendedNote(const std::optional<std::string>& note, std::string_view code) {
    return note ? *note + "+" + std::string(code) : std::string(code);
}

// Sums from `first` because the list may already hold the segments of earlier members. The total
// is 64-bit, so many long segments cannot overflow it.
std::int64_t totalDuration(const std::vector<Segment>& segments, std::size_t first) {
    std::int64_t total = 0;
    for (std::size_t i = first; i < segments.size(); ++i) total += segments[i].durationFrames;
    return total;
}

// Cuts the segments of one sequence member, which starts at `start`, to the
// frames of it that stay visible. A segment cut by k frames at its head
// starts k further into its source (counted at its source's rate); an
// emptied gap goes, an emptied clip stays with length 0 at the nearest edge
// (as the mob graph shows it).
void cutToWindow(std::vector<Segment>& segments, std::size_t first, std::int64_t start,
                 AVBTransitionRule::Window window, double fps) {
    // Cuts from both sides can cross on a short member. The window then collapses to an empty one
    // at its start, which keeps the bounds of std::clamp below in order.
    if (window.end < window.start) window.end = window.start;
    std::int64_t position = start;
    // Survivors are moved forward over dropped gaps and the tail is erased at the end. Segments
    // before `first` stay untouched.
    auto kept = segments.begin() + static_cast<std::ptrdiff_t>(first);
    for (auto it = kept; it != segments.end(); ++it) {
        Segment& segment = *it;
        // For a clip of 50 frames starting at 100 and a window of 110 to 140, the clip keeps 30
        // frames and its head loses 10. Positions use the uncut duration, so earlier cuts do not
        // shift later segments.
        const std::int64_t from = position, to = position + segment.durationFrames;
        position = to;
        std::int64_t newFrom = std::max(from, window.start), newTo = std::min(to, window.end);
        // A segment that had no length to begin with and lies inside the window has not been
        // emptied by the cut, so it stays, even when it is a gap.
        if (newTo <= newFrom && !(segment.durationFrames == 0 && from >= window.start && from <= window.end)) {
            if (segment.kind == AVBDravis::SegmentKind::gap) continue;
            newFrom = std::clamp(from, window.start, window.end);
            newTo = newFrom;
        }
        newTo = std::max(newTo, newFrom);
        // An emptied clip can lie wholly outside the window, so the head is held to its own
        // length. Ten frames at 0 with a window from 20 move the source start by 10, not 20; a
        // clip past the window does not move it at all.
        const std::int64_t head = std::clamp<std::int64_t>(newFrom - from, 0, segment.durationFrames);
        segment.durationFrames = mobgraph::saturate(newTo - newFrom);
        if (segment.kind == AVBDravis::SegmentKind::clip)
            segment.sourceStartFrames = mobgraph::addSaturating(
                segment.sourceStartFrames, AVBOTIOAvidExport::sourceFrames(head, fps, segment.sourceFps));
        // The test avoids moving a segment onto itself, which could leave its strings empty.
        if (kept != it) *kept = std::move(segment);
        ++kept;
    }
    segments.erase(kept, segments.end());
}

// "V" and the number of video tracks up to this one, or "A" and the number
// of other tracks: the name the track list shows.
std::string choiceName(const std::vector<Builder::MediaTrack>& tracks, std::size_t position) {
    const bool video = tracks[position].kind == kVideo;
    std::int64_t count = 0;
    for (std::size_t i = 0; i <= position; ++i)
        if ((tracks[i].kind == kVideo) == video) ++count;
    return (video ? "V" : "A") + std::to_string(count);
}

// A clip cut or read down to length 0 still counts, because only the kind is looked at.
bool holdsClip(const std::vector<Segment>& segments) {
    return std::any_of(segments.begin(), segments.end(),
                       [](const Segment& segment) { return segment.kind == AVBDravis::SegmentKind::clip; });
}

}  // namespace

bool Builder::isMutedSelector(const AVBChunk& selector) {
    const auto attributes = refOf(selector.properties, "attributes");
    if (!attributes) return false;
    // The attribute list is optional: one that cannot be read mutes nothing.
    const AVBChunk* list = reader.find(*attributes);
    if (!list || list->classId != AVBClassId("ATTR")) return false;
    // A missing flag counts as 0, and any other value mutes.
    return int32Of(list->properties, "_DISABLE_CLIP_FLAG").value_or(0) != 0;
}

bool isEffectClassCode(std::string_view classId) noexcept {
    return std::find(kEffectClassCodes.begin(), kEffectClassCodes.end(), classId) != kEffectClassCodes.end();
}

std::string DravisTrackChoice::displayLabel() const {
    // The separator is a middle dot written as its UTF-8 bytes, so the label does not depend on
    // the encoding of the source.
    return name + " \xC2\xB7 " + kind + " \xC2\xB7 " + std::to_string(segmentCount) +
           (segmentCount == 1 ? " seg" : " segs");
}

// Rows without a component are skipped, but a component that cannot be read throws. Each
// MediaTrack keeps a pointer to its row, so the result must not outlive the composition's property
// map.
Builder::CompositionTracks Builder::readCompositionTracks(const AVBChunk& composition) {
    const auto* rows = listValue(composition.properties, "tracks");
    if (!rows) throw AVBError::invalidPropertyValue("CMPO has no tracks");
    CompositionTracks tracks;
    for (const AVBPropertyMap& row : *rows) {
        const auto component = refOf(row, "component");
        if (!component) continue;
        const AVBChunk& chunk = reader.get(*component);
        const AVBPropertyMap& properties = chunk.properties;
        if (chunk.classId == AVBClassId("TCCP")) {
            // The first timecode track, as the marker positions are read against.
            if (!tracks.timecode)
                tracks.timecode = CompositionTimecode{int32Of(properties, "fps").value_or(25),
                                                      int32Of(properties, "start").value_or(0),
                                                      int32Of(properties, "flags").value_or(0) != 0};
            continue;
        }
        const auto kind = int32Of(properties, "media_kind_id");
        std::string_view trackKind;
        if (kind == 1) {
            trackKind = kVideo;
        } else if (kind == 2) {
            trackKind = kAudio;
        } else if (kind && *kind != 0 && AVBPropertyEnum::label("media_kind_id", *kind)) {
            // Timecode, edge code, attributes, effect data, descriptive
            // metadata and data essence are neither picture nor sound.
            continue;
        } else {
            // A missing kind, 0 or a value without a label leaves the decision to the component's
            // class. Tracks accepted this way count as video, which also affects their "V" number.
            const std::string code = AVBChunkReader::classCode(chunk);
            if (code != "SEQU" && code != "SCLP" && !isEffectClassCode(code)) continue;
            trackKind = kVideo;
        }
        tracks.media.push_back({&row, std::string(trackKind), *component});
    }
    return tracks;
}

// Media Composer writes every track of a sequence as long as the sequence; a
// track that stops short still runs to the composition's end in a Filler, as
// the AAF export of the same sequence does.
void Builder::padToEnd(std::vector<Segment>& segments, const AVBChunk& composition) {
    // Negative durations count as nothing. With a composition length of 240 and 200 frames
    // covered, a Filler of 40 is added; an empty track becomes one Filler of the full length.
    std::int64_t covered = 0;
    for (const Segment& segment : segments) covered += std::max(segment.durationFrames, 0);
    if (const std::int32_t end = int32Of(composition.properties, "length").value_or(0); end > covered)
        segments.push_back(Segment::makeGap("Filler", static_cast<std::int32_t>(end - covered), std::nullopt));
}

std::int32_t Builder::trackMediaKind(const MediaTrack& track) {
    // This is the row's value, whereas readCompositionTracks classifies by the component's, so the
    // two can differ.
    if (const auto own = int32Of(*track.row, "media_kind_id")) return *own;
    return track.kind == kVideo ? 1 : 2;
}

std::vector<DravisTrackChoice> Builder::makeTrackChoices(std::uint32_t index, const AVBChunk& composition,
                                                         const ProgressCallback& progress, const CancelTest& cancel) {
    // Must be set before walking, since the walk's size error names the composition.
    composition_ = index;
    const CompositionTracks tracks = readCompositionTracks(composition);
    const int count = static_cast<int>(tracks.media.size());
    report(progress, "Listing tracks", 0, count);
    std::vector<DravisTrackChoice> choices;
    for (int i = 0; i < count; ++i) {
        consult(&cancel);
        const MediaTrack& track = tracks.media[static_cast<std::size_t>(i)];
        const std::string name = choiceName(tracks.media, static_cast<std::size_t>(i));
        // Listing needs only the number of segments, so media is not resolved. The walk gets no
        // cancel test here; cancellation is noticed between tracks.
        auto segments = walkSegments(track.component, std::nullopt, trackMediaKind(track), false, nullptr);
        // The padding is part of the count, as flattenTrack adds the same Filler to the track it
        // exports.
        padToEnd(segments, composition);
        choices.push_back({i, name, track.kind, static_cast<std::int64_t>(segments.size())});
        report(progress, "Listing tracks", i + 1, count);
    }
    return choices;
}

AVBDravis::Timeline Builder::flattenTrack(std::uint32_t index, const AVBChunk& composition, std::string name,
                                          std::int64_t selectedTrackIndex, bool includeSubCaps,
                                          const ProgressCallback& progress, const CancelTest& cancel) {
    composition_ = index;
    consult(&cancel);
    report(progress, "Flattening track", 1, 4);
    const CompositionTracks tracks = readCompositionTracks(composition);

    AVBDravis::Timeline timeline;
    timeline.compositionIndex = index;
    timeline.name = std::move(name);
    // A missing timecode track or a rate of 0 or less falls back to 25.
    const std::int32_t wholeFps = tracks.timecode && tracks.timecode->fps > 0 ? tracks.timecode->fps : 25;
    // An NTSC composition counts at n×1000/1001 while its timecode keeps the
    // whole rate n.
    state.fps = AVBOTIOAvidExport::exportRate(wholeFps, AVBMobGraph::editRate(composition.properties));
    if (tracks.timecode) {
        state.startTimecode = formatTimecode(tracks.timecode->start, tracks.timecode->fps, tracks.timecode->drop);
        timeline.isDropFrame = tracks.timecode->drop;
        timeline.startFrames = tracks.timecode->start;
    }
    timeline.fps = state.fps;
    timeline.startTimecode = state.startTimecode;

    consult(&cancel);
    report(progress, "Collecting markers", 2, 4);
    std::vector<AVBDravis::Marker> markers = collectMarkers(index, composition);
    if (includeSubCaps) {
        for (AVBSubCap::Caption& caption : AVBSubCap::extractCaptions(state.doc, index)) {
            AVBDravis::Marker marker;
            // The id comes from the caption's content and not from the random source, so repeated
            // exports give it the same id: "Hello" at frame 48 for 24 frames is
            // "subcap:48:24:Hello". It has to be built before the text is moved into the comment.
            marker.id =
                "subcap:" + std::to_string(caption.frameIn) + ":" + std::to_string(caption.length) + ":" + caption.text;
            marker.frameIn = caption.frameIn;
            marker.length = caption.length;
            marker.comment = std::move(caption.text);
            marker.color = "cyan";
            marker.kind = AVBDravis::MarkerKind::subCap;
            markers.push_back(std::move(marker));
        }
        // Captions were appended behind the collected markers. As the sort is stable, a caption
        // follows a marker at the same frame.
        sortMarkersByFrameIn(markers);
    }

    const std::int64_t count = static_cast<std::int64_t>(tracks.media.size());
    // With three tracks, 7 selects index 2 and -1 selects index 0. Zero tracks are handled apart
    // because the upper bound would be -1, below the lower one.
    const std::int64_t chosen = count == 0 ? 0 : std::clamp<std::int64_t>(selectedTrackIndex, 0, count - 1);
    consult(&cancel);
    report(progress, "Resolving media", 3, 4);

    AVBDravis::Track& track = timeline.track;
    if (count > 0) {
        const MediaTrack& media = tracks.media[static_cast<std::size_t>(chosen)];
        track.segments = walkSegments(media.component, std::nullopt, trackMediaKind(media), true, &cancel);
        padToEnd(track.segments, composition);
        // Stores the clamped index, so the timeline names the track actually used, not the one
        // asked for.
        track.sourceTrackIndex = chosen;
        track.name = choiceName(tracks.media, static_cast<std::size_t>(chosen));
        track.kind = media.kind;
        track.trackOffsetFrames = int32Of(*media.row, "start_pos").value_or(0);
    } else {
        // Without a track to carry them the markers get a clip that reaches
        // the last of them.
        if (!markers.empty()) {
            // One frame more than the last marker's position makes that frame part of the clip: a
            // marker at 99 gives 100 frames. A marker at 0 gives 2, the shortest clip made here.
            std::int32_t last = 0;
            for (const AVBDravis::Marker& marker : markers) last = std::max(last, marker.frameIn);
            track.segments.push_back(Segment::makeClip("Markers", mobgraph::addSaturating(std::max(last, 1), 1), 0,
                                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                                       std::nullopt, std::nullopt));
        }
        track.sourceTrackIndex = 0;
        track.name = "V1";
        track.kind = kVideo;
    }
    // The moved list was still needed above to size the stand-alone marker clip, so this comes
    // after both branches.
    track.markers = std::move(markers);
    consult(&cancel);
    report(progress, "Ready", 4, 4);
    return timeline;
}

// State of a single walkSegments call. `onPath` holds the components from the root down to the
// current one, which is how a cycle is told from a harmless repeat.
struct Builder::Walk {
    std::int32_t mediaKind = 1;
    bool resolveMedia = false;
    const CancelTest* cancel = nullptr;
    mobgraph::WorkBudget budget;
    std::unordered_set<std::uint32_t> onPath;
};

std::vector<Segment> Builder::walkSegments(std::uint32_t component, const std::optional<std::string>& note,
                                           std::int32_t mediaKind, bool resolveMedia, const CancelTest* cancel) {
    // The budget starts afresh for each track, so one large track does not use up the allowance of
    // the next.
    Walk state{mediaKind, resolveMedia, cancel, mobgraph::WorkBudget(reader.chunkCount()), {}};
    std::vector<Segment> segments;
    walk(component, note, 0, state, segments);
    return segments;
}

void Builder::walk(std::uint32_t component, const std::optional<std::string>& note, std::int64_t depth, Walk& w,
                   std::vector<Segment>& out) {
    consult(w.cancel);
    // The depth limit protects the call stack. The budget covers trees that are shallow but list
    // the same components over and over, which the cycle test below does not catch.
    if (depth > kMaxNesting || !w.budget.take())
        throw AVBError::invalidPropertyValue("Component tree under #" + std::to_string(composition_) +
                                             " is too large to walk");
    // Only an ancestor still being walked counts as a cycle. The same component may appear again
    // beside itself, since its entry is removed when its walk ends.
    if (!w.onPath.insert(component).second)
        throw AVBError::invalidPropertyValue("Component #" + std::to_string(component) + " contains itself");
    const AVBChunk& chunk = reader.get(component);
    const std::string code = AVBChunkReader::classCode(chunk);
    const AVBPropertyMap& properties = chunk.properties;

    if (code == "SEQU") {
        walkSequence(chunk, note, depth, w, out);
    } else if (code == "FILL") {
        const std::int32_t length = int32Of(properties, "length").value_or(0);
        // A filler without a positive length makes no segment, while a clip of length 0 is kept.
        if (length > 0) out.push_back(Segment::makeGap("Filler", length, note));
    } else if (code == "SCLP") {
        if (w.resolveMedia) {
            AVBMobGraph::ClipMedia media = state.graph.clipMedia(component, w.mediaKind, state.fps);
            // The clip keeps its own name; the effects it lies in are its note.
            std::string name = std::move(media.name);
            std::optional<double> sourceFps;
            if (media.sourceFps) sourceFps = AVBOTIOAvidExport::exactRate(*media.sourceFps);
            out.push_back(Segment::makeClip(std::move(name), media.durationFrames, media.sourceStartFrames, sourceFps,
                                            std::move(media.mediaPath), std::move(media.fileUMID),
                                            std::move(media.materialUMID), media.mediaDurationFrames, note));
        } else {
            out.push_back(makeComponentSegment(chunk, "SourceClip", note, std::nullopt));
        }
    } else if (code == "CLIP") {
        out.push_back(makeComponentSegment(chunk, "Clip", note, std::nullopt));
    } else if (code == "TRKR") {
        // Passes a note even when there is none, so a bare reference is shown as "TrackRef
        // (TRKR)".
        out.push_back(makeComponentSegment(chunk, "TrackRef", note ? *note : std::string("TRKR"), std::nullopt));
    } else if (code == "TNFX") {
        // A transition the sequence rule does not absorb (one heading a
        // track, or first or last in its sequence) stands as a clip.
        out.push_back(makeComponentSegment(chunk, "Transition", extendedNote(note, "TNFX"), transitionLength(chunk)));
    } else if (code == "SLCT") {
        const auto inner = extendedNote(note, "SLCT");
        const std::int32_t length = int32Of(properties, "length").value_or(0);
        const std::int32_t selected = int32Of(properties, "selected").value_or(0);
        const auto* rows = listValue(properties, "tracks");
        std::optional<std::uint32_t> chosen;
        // A selected index outside the rows, or a row without a component, leaves `chosen` empty.
        // The selector then stands as one clip of its own length.
        if (rows && selected >= 0 && static_cast<std::size_t>(selected) < rows->size())
            chosen = refOf((*rows)[static_cast<std::size_t>(selected)], "component");
        if (chosen) {
            std::vector<Segment> segments;
            walk(*chosen, inner, depth + 1, w, segments);
            // Media Composer mutes a clip by selecting a Filler in its place and
            // keeping the clip as another track; the cut still holds the clip.
            bool muted = false;
            // The flag matters only when the selected track holds no clip. A selector whose
            // selection does hold one keeps it enabled, flag or not.
            if (!holdsClip(segments) && isMutedSelector(chunk)) {
                for (const AVBPropertyMap& row : *rows) {
                    const auto other = refOf(row, "component");
                    // Compares component references, not row positions, so another row naming the
                    // selected component is passed over as well.
                    if (!other || other == chosen) continue;
                    std::vector<Segment> alternate;
                    walk(*other, inner, depth + 1, w, alternate);
                    if (!holdsClip(alternate)) continue;
                    segments = std::move(alternate);
                    muted = true;
                    break;
                }
            }
            // Only clips are switched off; gaps in the muted alternate stay enabled. The fit to
            // the selector's length applies to muted and plain content alike.
            for (Segment& segment : fitSegments(std::move(segments), length, *inner)) {
                if (muted && segment.kind == AVBDravis::SegmentKind::clip) segment.enabled = false;
                out.push_back(std::move(segment));
            }
        } else {
            out.push_back(makeComponentSegment(chunk, "SLCT", inner, std::max(length, 0)));
        }
    } else if (isEffectClassCode(code)) {
        const auto inner = extendedNote(note, code);
        const std::int32_t length = int32Of(properties, "length").value_or(0);
        // The effect shows its primary input: the first that holds a clip of
        // the effect's own kind (the other inputs are mattes, fills, further
        // channels of the same source), else the first that holds any clip,
        // else the first that takes any time.
        const auto kind = int32Of(properties, "media_kind_id");
        // Suppose a picture effect has three inputs: a filler, a sound clip and a picture clip.
        // The first goes to `anyTime`, the second to `anyClip`, and the third becomes `primary`
        // and ends the search, so inputs after it are not walked.
        std::optional<std::vector<Segment>> primary, anyClip, anyTime;
        if (const auto* rows = listValue(properties, "tracks")) {
            for (const AVBPropertyMap& row : *rows) {
                const auto member = refOf(row, "component");
                if (!member) continue;
                std::vector<Segment> segments;
                walk(*member, inner, depth + 1, w, segments);
                if (segments.empty()) continue;
                if (!holdsClip(segments)) {
                    if (!anyTime) anyTime = std::move(segments);
                    continue;
                }
                const auto memberKind = int32Of(reader.get(*member).properties, "media_kind_id");
                // An effect without a kind of its own accepts the first input that holds a clip.
                if (!kind || memberKind == kind) {
                    primary = std::move(segments);
                    break;
                }
                if (!anyClip) anyClip = std::move(segments);
            }
        }
        std::optional<std::vector<Segment>>& shown = primary ? primary : anyClip ? anyClip : anyTime;
        if (shown) {
            for (Segment& segment : fitSegments(std::move(*shown), length, *inner)) out.push_back(std::move(segment));
        } else {
            // No input produced a segment, so the effect itself becomes a clip named after its
            // class and keeps its place in time.
            out.push_back(makeComponentSegment(chunk, code, inner, std::max(length, 0)));
        }
    } else {
        // A class not handled above still becomes a clip of its declared length, so the members
        // after it keep their positions.
        out.push_back(makeComponentSegment(chunk, code, note, std::nullopt));
    }
    // Without this, a component used twice in one sequence would be reported as containing itself.
    // A throw skips it, but the walk state is discarded then anyway.
    w.onPath.erase(component);
}

// The members follow one another. A transition between two members that are
// not transitions makes no segment: it overlaps both, the member after it
// starts its length earlier, and each side is cut where the transition cuts
// (AVBTransitionRule); a clip cut at its head starts further into its source.
void Builder::walkSequence(const AVBChunk& sequence, const std::optional<std::string>& note, std::int64_t depth,
                           Walk& w, std::vector<Segment>& out) {
    const auto* references = refsValue(sequence.properties, "components");
    if (!references) return;
    std::vector<std::uint32_t> members;
    std::vector<bool> isTransition;
    for (const std::uint32_t reference : *references) {
        if (reference == 0) continue;
        members.push_back(reference);
        // A member that cannot be read throws here, where the caption walk passes over it.
        isTransition.push_back(reader.get(reference).classId == AVBClassId("TNFX"));
    }
    const std::vector<bool> applies = AVBTransitionRule::applyingTransitions(isTransition);
    std::int64_t position = 0;
    std::int64_t cutBefore = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (applies[i]) continue;
        // Marks where this member's segments begin in the shared list, so that measuring and
        // cutting leave earlier members alone.
        const std::size_t first = out.size();
        walk(members[i], note, depth + 1, w, out);
        const std::int64_t start = position;
        // The end comes from the segments actually made, not from the member's declared length, so
        // positions match the output.
        const std::int64_t end = start + totalDuration(out, first);
        AVBTransitionRule::Overlap after;
        if (i + 1 < members.size() && applies[i + 1])
            after = AVBTransitionRule::clampOverlap(AVBTransitionRule::overlapOf(reader.get(members[i + 1]).properties),
                                                    end, 0);
        // A `cutBefore` of 0 puts the cut at this member's start, and a cutpoint equal to the
        // overlap's length puts it at this member's end. When both hold there is nothing to trim.
        if (cutBefore != 0 || after.length != after.cutpoint)
            cutToWindow(out, first, start, AVBTransitionRule::visibleWindow(start, end, cutBefore, after), state.fps);
        // For a member ending at 100 and a transition of length 20 with cutpoint 10, the next
        // member starts at 80 and carries 10 into its own cut. Without a transition both values of
        // `after` are zero and it starts at 100, uncut.
        position = end - after.length;
        cutBefore = after.cutpoint;
    }
}

Segment Builder::makeComponentSegment(const AVBChunk& chunk, std::string_view name,
                                      const std::optional<std::string>& note, std::optional<std::int32_t> length) {
    const std::int32_t frames = length ? *length : int32Of(chunk.properties, "length").value_or(0);
    const std::int32_t start = int32Of(chunk.properties, "start_time").value_or(0);
    // With the note "TKFX+SLCT" a source clip is shown as "SourceClip (TKFX+SLCT)" and keeps the
    // chain as its note. Without one, the plain name serves as both.
    std::string shown = note ? std::string(name) + " (" + *note + ")" : std::string(name);
    return Segment::makeClip(std::move(shown), std::max(frames, 0), start, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, std::nullopt, note ? *note : std::string(name));
}

std::int32_t Builder::transitionLength(const AVBChunk& chunk) {
    const AVBPropertyMap& p = chunk.properties;
    // The cast makes the whole sum 64-bit before it is brought back into range. A length of 0 with
    // 12 frames on either side gives 24.
    return mobgraph::saturate(static_cast<std::int64_t>(int32Of(p, "length").value_or(0)) +
                              int32Of(p, "left_length").value_or(0) + int32Of(p, "right_length").value_or(0));
}

std::vector<Segment> Builder::fitSegments(std::vector<Segment> segments, std::int32_t length, const std::string& note) {
    // An owner with no positive length shows nothing, whatever its content holds.
    if (length <= 0) return {};
    if (segments.empty()) return {Segment::makeGap("Filler", length, note)};
    if (segments.size() == 1) {
        // A lone segment takes the full length, longer or shorter than before: a 30-frame clip
        // under a 50-frame effect becomes 50 frames, with no Filler added. Its own note wins over
        // the one passed in.
        Segment& only = segments.front();
        if (only.kind == AVBDravis::SegmentKind::gap)
            return {Segment::makeGap(std::move(only.name), length, only.note ? only.note : note)};
        only.durationFrames = length;
        if (!only.note) only.note = note;
        return segments;
    }
    std::vector<Segment> fitted;
    std::int64_t sum = 0;
    // Several segments are cut from the end, not stretched. Two of 40 frames fitted to 60 become
    // 40 and 20; fitted to 100 they stay whole and a Filler of 20 follows.
    for (Segment& segment : segments) {
        if (sum >= length) break;
        const std::int64_t cut = std::min<std::int64_t>(segment.durationFrames, length - sum);
        // Segments without length are dropped here, unlike in the single-segment case above.
        if (cut <= 0) continue;
        segment.durationFrames = static_cast<std::int32_t>(cut);
        fitted.push_back(std::move(segment));
        sum += cut;
    }
    if (sum < length) fitted.push_back(Segment::makeGap("Filler", static_cast<std::int32_t>(length - sum), note));
    return fitted;
}

}  // namespace tovrin::avb::AVBOTIOExport

// Covers the same four fields as the defaulted equality, so equal choices hash alike.
std::size_t std::hash<tovrin::avb::AVBOTIOExport::DravisTrackChoice>::operator()(
    const tovrin::avb::AVBOTIOExport::DravisTrackChoice& choice) const noexcept {
    return tovrin::platform::hashValues(choice.index, choice.name, choice.kind, choice.segmentCount);
}
