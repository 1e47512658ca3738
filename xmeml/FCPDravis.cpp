/*
 * Flattens one track of an xmeml sequence into a gapless run of clip and gap segments plus a
 * sorted list of markers. timeline() is the full path: it looks up the sequence, turns the track
 * index into a track, then calls buildSegments and collectMarkers. Both of those take clip edges
 * from resolvedEdges, so markers and segments agree on where a clip starts. Frame arithmetic is
 * mostly done in 64 bits and narrowed after a range check or clamp. Unknown sequences and track
 * indexes end in an FCPError.
 */
#include "xmeml/FCPDravis.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "otio/OTIOBuilders.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "otio/OTIOSchema.hpp"
#include "platform/Hash.hpp"
#include "platform/JsonWriter.hpp"
#include "xmeml/FCPError.hpp"
#include "xmeml/TextKey.hpp"

namespace tovrin::xmeml::FCPDravis {

namespace {

constexpr std::int64_t int32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t int32Max = std::numeric_limits<std::int32_t>::max();

// Lets a caller test a 64-bit result before narrowing it.
bool fitsInt32(std::int64_t value) {
    return value >= int32Min && value <= int32Max;
}

// For values that may leave the range: they stick at the nearest limit instead of changing sign.
std::int32_t saturateInt32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp(value, int32Min, int32Max));
}

// Marker frame arithmetic wraps in 32 bits, as the format's readers expect.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    // Goes through unsigned because signed overflow is undefined in C++, while unsigned arithmetic
    // wraps.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t wrappingSubtract(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The edges of one item, given what the transitions beside it say.
ClipEdges resolveItem(const FCPClipItem& item, std::optional<std::int32_t> startFromTransition,
                      std::optional<std::int32_t> endFromTransition) {
    // -1 marks an edge still to be found. A transition's value is tried first, the clip's own
    // length second, and an edge given in the file is never replaced.
    std::int32_t start = item.start;
    std::int32_t end = item.end;
    if (start == -1 && startFromTransition) {
        start = *startFromTransition;
    }
    if (end == -1 && endFromTransition) {
        end = *endFromTransition;
    }
    // In and out include the part under a transition, so the clip's own
    // length gives the missing edge as well.
    const std::int64_t length = std::int64_t{item.sourceOut} - item.sourceIn;
    // With in 10, out 60 and end 100 a missing start becomes 100 - 50 = 50. If both edges are
    // still -1, or the result would not fit 32 bits, the edge stays -1. A clip with both at -1 has
    // no length and is later dropped by buildSegments.
    if (length > 0) {
        if (start == -1 && end != -1 && fitsInt32(end - length)) {
            start = static_cast<std::int32_t>(end - length);
        } else if (end == -1 && start != -1 && fitsInt32(start + length)) {
            end = static_cast<std::int32_t>(start + length);
        }
    }
    return {start, end};
}

// The cast relies on the caller passing a length within 0 ... INT32_MAX, which the position kept
// by buildSegments ensures.
Segment gapSegment(std::int64_t frames) {
    Segment gap;
    gap.kind = SegmentKind::gap;
    gap.name = "Filler";
    gap.durationFrames = static_cast<std::int32_t>(frames);
    return gap;
}

// Timeline frames of the sequence as source frames of the clip: multiplied
// by the clip rate, divided by the sequence rate, halves rounded away from
// zero; frames the clip has no rate of its own for stay as they are.
void setSourceStart(Segment& segment, const FCPClipItem& item, std::int64_t sourceFrames, double sequenceRate) {
    // A clip without a rate is taken to run at the sequence's rate, so no conversion follows for
    // it.
    const double clipRate = item.mediaRate ? item.mediaRate->fps() : sequenceRate;
    // A sequence rate that is not a positive number (only a direct caller can
    // pass one) leaves the frames unconverted rather than dividing by it.
    const bool convertible = sequenceRate > 0.0 && std::isfinite(sequenceRate) && clipRate > 0.0;
    // The tolerance treats 29.97 and 29.97002997 as one rate, while 23.976 against 24 is
    // converted.
    if (convertible && std::fabs(clipRate - sequenceRate) > 0.001) {
        // Three frames of a 50 fps sequence for a 25 fps clip give 3 * 25 / 50 = 1.5, rounded to
        // 2. The result stays a double until it has been checked, as casting one outside the
        // 32-bit range is undefined.
        const double converted = std::round(static_cast<double>(sourceFrames) * clipRate / sequenceRate);
        // Beyond the 32-bit range (a timebase in the billions) the start is
        // held at the nearest end of it.
        segment.sourceStartFrames = converted >= static_cast<double>(int32Max)   ? static_cast<std::int32_t>(int32Max)
                                    : converted <= static_cast<double>(int32Min) ? static_cast<std::int32_t>(int32Min)
                                                                                 : static_cast<std::int32_t>(converted);
        // Set only when the start was converted, since the frame number now counts at the clip's
        // rate.
        segment.sourceFps = clipRate;
    } else {
        // The source in point plus the trimmed head is a 64-bit sum and may pass the 32-bit range.
        segment.sourceStartFrames = saturateInt32(sourceFrames);
    }
}

// The choice at `index` (over every video track, then every audio track),
// worked out from the index alone; none past the last track.
std::optional<TrackChoice> choiceAt(const FCPSequence& sequence, std::size_t index) {
    // The index runs on from video to audio, while names count from 1 within their kind: with two
    // video tracks index 2 is "A1". segmentCount is left for trackList to fill in.
    const std::size_t videoCount = sequence.videoTracks.size();
    if (index >= videoCount + sequence.audioTracks.size()) return std::nullopt;
    const bool isVideo = index < videoCount;
    TrackChoice choice;
    choice.index = static_cast<int>(index);
    choice.name = (isVideo ? 'V' : 'A') + std::to_string((isVideo ? index : index - videoCount) + 1);
    choice.kind = isVideo ? otio::OTIOSchema::videoKind : otio::OTIOSchema::audioKind;
    return choice;
}

// Undoes the numbering of choiceAt. There is no range check, so the choice must have come from
// choiceAt for this same sequence.
const FCPTrack& trackOf(const FCPSequence& sequence, const TrackChoice& choice) {
    const std::size_t index = static_cast<std::size_t>(choice.index);
    const std::size_t videoCount = sequence.videoTracks.size();
    return index < videoCount ? sequence.videoTracks[index] : sequence.audioTracks[index - videoCount];
}

// Turns the null of a failed lookup into an exception, so callers can use the reference without a
// test. It refers into the document.
const FCPSequence& lookUp(const FCPDocument& document, std::string_view sequenceID) {
    const FCPSequence* sequence = document.sequence(sequenceID);
    if (sequence == nullptr) {
        throw FCPError::sequenceNotFound(std::string(sequenceID));
    }
    return *sequence;
}

// What makes two markers the same: frame, name and comment. Id, colour and out frame are left out,
// so markers differing only in those count as duplicates.
struct MarkerKey {
    std::int32_t frameIn;
    std::string name;
    std::string comment;

    friend bool operator==(const MarkerKey&, const MarkerKey&) = default;
};

// Hashes the same three fields that equality compares; a field added to one must be added to the
// other, or equal keys could hash apart.
struct MarkerKeyHash {
    std::size_t operator()(const MarkerKey& key) const noexcept {
        return platform::hashValues(key.frameIn, key.name, key.comment);
    }
};

// Gathers the markers of one track, dropping repeats as they come. Call reserve first if the count
// is known, then add for each marker, and take once at the end, because take moves the markers
// out.
class MarkerCollector {
public:
    explicit MarkerCollector(std::string trackLabel) : trackLabel_(std::move(trackLabel)) {}

    void reserve(std::size_t count) { markers_.reserve(count); }

    void add(const FCPMarker& source, std::int32_t frameIn, const std::optional<std::string>& clipID,
             const char* scope) {
        // A tuple key: a "|" inside a name cannot make two markers collide.
        MarkerKey key{frameIn, detail::canonicalKey(source.name), detail::canonicalKey(source.comment)};
        // The first marker with a key wins. collectMarkers adds sequence markers first, so a clip
        // marker landing on the same frame with the same name and comment is the one dropped.
        if (!seen_.insert(std::move(key)).second) {
            return;
        }
        Marker& marker = markers_.emplace_back();
        marker.id = source.id;
        marker.frameIn = frameIn;
        const std::int32_t span = wrappingSubtract(source.outFrame, source.inFrame);
        // A marker lasts at least one frame: in 10 and out 20 give 10, while an out of -1 or one
        // equal to in gives 1. The difference wraps, so the test for less than 2 also catches a
        // span that came out negative.
        marker.length = (source.outFrame < 0 || span < 2) ? 1 : span;
        marker.name = source.name;
        marker.comment = source.comment;
        marker.color = source.color.value_or("Green");
        marker.kind = MarkerKind::locator;
        // Filled in place: GCC 12 at -O3 takes the moved-from temporary of an
        // optional assignment for uninitialised and fails warnings-as-errors builds.
        MarkerProvenance& provenance = marker.provenance.emplace();
        provenance.trackLabel = trackLabel_;
        provenance.source = "premiere";
        // The provenance keeps the frames as the file had them; marker.frameIn may have been
        // shifted by the clip's start.
        provenance.inFrame = source.inFrame;
        provenance.outFrame = source.outFrame;
        provenance.clipID = clipID;
        provenance.scope = scope;
    }

    // Sorted by frame, ties in the order added. The sort moves small
    // (frame, place) pairs rather than whole markers, each of which carries
    // several strings.
    std::vector<Marker> take() {
        std::vector<std::pair<std::int32_t, std::size_t>> order(markers_.size());
        bool sorted = true;
        for (std::size_t i = 0; i < markers_.size(); ++i) {
            // Pairs each frame with its place while checking whether any sorting is needed at all.
            order[i] = {markers_[i].frameIn, i};
            sorted = sorted && (i == 0 || markers_[i - 1].frameIn <= markers_[i].frameIn);
        }
        if (sorted) {
            // The explicit move is needed: returning a member by name would copy the whole vector.
            return std::move(markers_);
        }
        // Compares frames alone. The pairs start out in the order added, and a stable sort keeps
        // that order among equal frames.
        std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<Marker> result;
        result.reserve(markers_.size());
        for (const auto& [frameIn, place] : order) {
            result.push_back(std::move(markers_[place]));
        }
        return result;
    }

private:
    std::string trackLabel_;
    std::unordered_set<MarkerKey, MarkerKeyHash> seen_;
    std::vector<Marker> markers_;
};

// Adds sequence markers at their own frames, then clip markers shifted to sequence frames. The
// order of the two passes decides which marker survives as the first of its key.
std::vector<Marker> collectMarkers(const FCPSequence& sequence, const FCPTrack& track, const std::string& trackLabel,
                                   const Options& options) {
    MarkerCollector collector(trackLabel);
    // An upper bound, as duplicates are still counted here; it only sizes the storage.
    std::size_t count = options.includeSequenceMarkers ? sequence.markers.size() : 0;
    if (options.includeClipMarkers) {
        for (const FCPClipItem& item : track.clipItems) {
            count += item.markers.size();
        }
    }
    collector.reserve(count);
    if (options.includeSequenceMarkers) {
        for (const FCPMarker& marker : sequence.markers) {
            collector.add(marker, marker.inFrame, std::nullopt, "sequence");
        }
    }
    if (options.includeClipMarkers) {
        // Clip markers sit relative to the clip's start, the one the
        // flattening uses (a transition edge filled in).
        const std::vector<ClipEdges> edges = resolvedEdges(track);
        for (std::size_t i = 0; i < track.clipItems.size(); ++i) {
            const FCPClipItem& item = track.clipItems[i];
            for (const FCPMarker& marker : item.markers) {
                // A marker at 5 in a clip that starts at 100 lands on 105. edges runs parallel to
                // track.clipItems, so i serves for both.
                collector.add(marker, wrappingAdd(edges[i].start, marker.inFrame), item.id, "clip");
            }
        }
    }
    return collector.take();
}

// The longest value, -2147483648, takes 11 characters, so the buffer cannot run out and the error
// code needs no check.
void appendInteger(std::string& out, std::int32_t number) {
    char buffer[16];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, static_cast<std::size_t>(result.ptr - buffer));
}

}  // namespace

// Everything other than a gap reads as "clip".
const char* rawValue(SegmentKind kind) noexcept {
    return kind == SegmentKind::gap ? "gap" : "clip";
}

// The argument is ignored: one word serves for whatever kind is passed.
const char* rawValue(MarkerKind) noexcept {
    return "locator";
}

// Builds one JSON object inside another. The inner one, such as {"in":5,"out":9,"scope":"clip"},
// is finished first and then stored as an escaped string, not as a nested object, so a reader has
// to parse it a second time. Text that cannot be encoded makes the whole result "{}", and what was
// built so far is thrown away.
std::string MarkerProvenance::jsonString() const {
    namespace K = otio::OTIODravisKeys;
    // Written by hand rather than through a JSON writer: an export writes one
    // for every marker, and the shape is fixed. The bytes are the compact
    // writer's, keys in byte order.
    std::string inner;
    inner.reserve(64);
    inner += '{';
    // An absent id leaves the key out altogether, here and in the outer object, instead of writing
    // null.
    if (clipID) {
        inner += "\"clipId\":";
        if (!platform::appendJsonString(inner, *clipID)) return "{}";
        inner += ',';
    }
    inner += "\"in\":";
    appendInteger(inner, inFrame);
    inner += ",\"out\":";
    appendInteger(inner, outFrame);
    inner += ",\"scope\":";
    if (!platform::appendJsonString(inner, scope)) return "{}";
    inner += '}';

    std::string text;
    // Doubling leaves room for the backslashes that quoting the inner text adds.
    text.reserve(inner.size() * 2 + 96);
    text += '{';
    if (clipID) {
        platform::appendJsonString(text, K::provenanceExternalId);
        text += ':';
        // The result needs no check, because the same id was already encoded without failure for
        // the inner object.
        platform::appendJsonString(text, *clipID);
        text += ',';
    }
    platform::appendJsonString(text, K::provenanceSource);
    text += ':';
    // Text that is not UTF-8: the format's fallback is the empty object.
    if (!platform::appendJsonString(text, source)) return "{}";
    text += ',';
    platform::appendJsonString(text, K::provenanceTrackLabel);
    text += ':';
    if (!platform::appendJsonString(text, trackLabel)) return "{}";
    text += ',';
    platform::appendJsonString(text, K::provenanceVendorNamespaces);
    text += ":{";
    platform::appendJsonString(text, K::sourceFormatXMEML);
    text += ':';
    platform::appendJsonString(text, inner);
    text += "}}";
    return text;
}

double sequenceFPS(const FCPSequence& sequence) {
    return sequence.rate.fps();
}

// Returns one entry per clip item, in the track's item order and not by time, so callers can index
// both lists alike. Values from transitions are gathered first and resolveItem then settles each
// clip.
std::vector<ClipEdges> resolvedEdges(const FCPTrack& track) {
    const std::size_t count = track.clipItems.size();
    std::vector<std::optional<std::int32_t>> startFromTransition(count), endFromTransition(count);
    // The clip after takes the transition's start and the clip before its end, so the two overlap
    // for its length. With a transition from 90 to 110 the first clip ends at 110 and the second
    // starts at 90. A neighbour index past the clip list is ignored, and a later transition
    // overwrites an earlier one.
    for (const FCPTransitionItem& transition : track.transitionItems) {
        if (transition.clipAfter && *transition.clipAfter < count) {
            startFromTransition[*transition.clipAfter] = transition.start;
        }
        if (transition.clipBefore && *transition.clipBefore < count) {
            endFromTransition[*transition.clipBefore] = transition.end;
        }
    }
    std::vector<ClipEdges> edges;
    edges.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        edges.push_back(resolveItem(track.clipItems[i], startFromTransition[i], endFromTransition[i]));
    }
    return edges;
}

// The same answer for a single clip, without building lists for the whole track. Its rules must
// stay in step with the overload above. An index past the end gives default edges, not an error.
ClipEdges resolvedEdges(const FCPTrack& track, std::size_t clipIndex) {
    if (clipIndex >= track.clipItems.size()) {
        return {};
    }
    // The last transition that names the item wins, as over the whole track.
    std::optional<std::int32_t> startFromTransition, endFromTransition;
    for (const FCPTransitionItem& transition : track.transitionItems) {
        // An empty optional never equals an index, so a transition without a neighbour on this
        // side is passed over.
        if (transition.clipAfter == clipIndex) {
            startFromTransition = transition.start;
        }
        if (transition.clipBefore == clipIndex) {
            endFromTransition = transition.end;
        }
    }
    return resolveItem(track.clipItems[clipIndex], startFromTransition, endFromTransition);
}

// Lays the clips end to end from frame 0 in order of their start, filling holes with gaps and
// cutting from the head of a clip whatever an earlier one already covers. The edges are resolved
// first because the order depends on them.
std::vector<Segment> buildSegments(const FCPTrack& track, std::int32_t sequenceDuration, double sequenceRate) {
    const std::vector<ClipEdges> edges = resolvedEdges(track);
    // Sorts indexes, not items, so that edges and clipItems stay matched. Clips with equal starts
    // keep the track's order, and the earlier one then holds the shared frames.
    std::vector<std::size_t> order(track.clipItems.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return edges[a].start < edges[b].start; });

    std::vector<Segment> segments;
    // Room for a gap and a clip per item, plus the gap at the end.
    segments.reserve(order.size() * 2 + 1);
    // Always within 0 ... INT32_MAX, so every difference below fits 32 bits.
    std::int64_t position = 0;
    for (const std::size_t i : order) {
        const FCPClipItem& item = track.clipItems[i];
        const std::int64_t start = edges[i].start;
        const std::int64_t end = edges[i].end;
        // Done before the length check, so a clip of no length still moves the position up to its
        // start and leaves a gap there.
        if (start > position) {
            segments.push_back(gapSegment(start - position));
            position = start;
        }
        if (end <= start) {
            continue;
        }
        // With position 110 and a clip from 90 to 200, the trim is 20 and the segment runs 110 to
        // 200, 90 frames long, its source start moved on by 20. A negative start is cut at frame 0
        // in the same way.
        const std::int64_t headTrim = position - start;  // > 0 when it overlaps what came before
        const std::int64_t from = std::max(start, position);
        // A clip lying wholly under earlier ones leaves nothing to show; position stays where it
        // was.
        if (end <= from) {
            continue;
        }
        Segment clip;
        clip.kind = SegmentKind::clip;
        clip.name = item.name;
        clip.durationFrames = static_cast<std::int32_t>(end - from);
        clip.mediaPath = item.mediaPath;
        // Trim and in point are added before any rate conversion, so both are scaled together.
        setSourceStart(clip, item, std::int64_t{item.sourceIn} + std::max<std::int64_t>(0, headTrim), sequenceRate);
        segments.push_back(std::move(clip));
        position = end;
    }
    // Pads the track to the sequence's length. Clips that run past that length are not cut back.
    if (position < sequenceDuration) {
        segments.push_back(gapSegment(sequenceDuration - position));
    }
    return segments;
}

std::vector<CompositionChoice> compositions(const FCPDocument& document) {
    std::vector<CompositionChoice> choices;
    choices.reserve(document.sequences().size());
    for (const FCPSequence& sequence : document.sequences()) {
        choices.push_back({sequence.id, sequence.name});
    }
    return choices;
}

// Flattens each track in full just to count its segments, so the count agrees with what timeline()
// would return for that track, at the cost of doing that work here.
std::vector<TrackChoice> trackList(const FCPDocument& document, std::string_view sequenceID) {
    const FCPSequence& sequence = lookUp(document, sequenceID);
    const double fps = sequenceFPS(sequence);
    const std::size_t count = sequence.videoTracks.size() + sequence.audioTracks.size();
    std::vector<TrackChoice> choices;
    choices.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        // The optional can be used unchecked because i stays below the combined track count.
        TrackChoice choice = *choiceAt(sequence, i);
        choice.segmentCount = static_cast<int>(buildSegments(trackOf(sequence, choice), sequence.duration, fps).size());
        choices.push_back(std::move(choice));
    }
    return choices;
}

// The document is read and not changed; the result holds its own segments and markers, built with
// the same sequence rate that is stored in it.
Timeline timeline(const FCPDocument& document, std::string_view sequenceID, const Options& options) {
    const FCPSequence& sequence = lookUp(document, sequenceID);
    // Negative indexes are caught before the cast, which would turn them into huge unsigned
    // values. They end in the same exception as an index past the last track.
    const std::optional<TrackChoice> chosen =
        options.selectedTrackIndex < 0 ? std::nullopt
                                       : choiceAt(sequence, static_cast<std::size_t>(options.selectedTrackIndex));
    if (!chosen) {
        throw FCPError::trackIndexOutOfRange(options.selectedTrackIndex);
    }
    const TrackChoice& choice = *chosen;
    const FCPTrack* source = &trackOf(sequence, choice);

    Timeline result;
    result.sequenceID = sequence.id;
    result.name = sequence.name;
    result.fps = sequenceFPS(sequence);
    result.startTimecode = sequence.startTimecode;
    result.isDropFrame = sequence.isDropFrame;
    result.startFrames = sequence.startFrames;
    result.track.sourceTrackIndex = choice.index;
    result.track.name = choice.name;
    result.track.kind = choice.kind;
    result.track.trackOffsetFrames = 0;
    result.track.segments = buildSegments(*source, sequence.duration, result.fps);
    // The name passed on, such as "V1", becomes the trackLabel in each marker's provenance.
    result.track.markers = collectMarkers(sequence, *source, choice.name, options);
    return result;
}

}  // namespace tovrin::xmeml::FCPDravis
