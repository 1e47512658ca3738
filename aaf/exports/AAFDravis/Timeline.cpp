/*
 * Flattens one track of a composition into a list of gaps and clips, with its markers and start
 * timecode. flattenTrack drives the work: it lists the tracks, picks one, flattens its segment,
 * pads it to the longest track, collects markers and settles the frame rate last. Listing and
 * flattening share one mob-graph resolver, while the start timecode is read through a resolver of
 * its own. Two rates run side by side: the track's edit rate, which counts segments and event
 * markers, and the composition's frame rate, which counts the start timecode. Cancellation is
 * tested up to the end of the flattening, not while markers are collected.
 */
#include "aaf/exports/AAFDravis/Timeline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "aaf/AAFClassIDs.hpp"
#include "aaf/AAFError.hpp"
#include "aaf/Ostrel.hpp"
#include "aaf/exports/AAFDravis/EventMarkers.hpp"
#include "aaf/exports/AAFSubCap.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "aaf/mobgraph/AAFObjectReaders.hpp"
#include "aaf/mobgraph/AAFRecordHash.hpp"
#include "otio/Timecode.hpp"
#include "platform/Hash.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::aaf::AAFDravis {

namespace {

// The total for flattenTrack's own stages, which report 0, 2, 3 and 4. The listing stands in for
// step 1 but counts tracks instead.
constexpr int kStages = 4;
// Rates up to 119.88 fps count frames; above, samples.
constexpr double kMaxFrameRate = 120.0;
constexpr double kDefaultFrameRate = 25.0;
// Timecode.FPS: the nominal frames per second, a 16-bit number.
constexpr std::uint16_t kTimecodeFPS = 0x1502;

void report(const ProgressCallback& progress, std::string_view stage, int completed, int total) {
    if (progress) progress(stage, completed, total);
}

// Leaves by exception, so a caller between two tests needs no cleanup beyond its destructors.
void checkCancelled(const CancelTest& cancel) {
    if (cancel && cancel()) throw AAFError::cancelled();
}

// Capped before the cast, since the progress callback counts in int.
int countForProgress(std::size_t count) {
    return static_cast<int>(std::min<std::size_t>(count, std::numeric_limits<int>::max()));
}

// Media Composer ends every track of a sequence where the sequence ends, with
// a Filler after its last clip; other writers stop a track at its last clip.
// A mob has no length of its own, so the longest picture or sound track
// stands for the composition's: a shorter track is padded to it, as the
// editor's timeline shows it and as a bin holds it. The frames each track
// lacks, at its own rate.
std::vector<std::int32_t> paddings(const Ostrel& document, const std::vector<AAFMobGraph::TrackChoice>& tracks) {
    // Tracks may count at different rates, so lengths are compared in seconds. A missing slot or
    // an unusable rate is stored as 0, which keeps that track out of the maximum and keeps the two
    // lists in step by index.
    std::vector<double> rates;
    rates.reserve(tracks.size());
    double longestSeconds = 0;
    for (const AAFMobGraph::TrackChoice& track : tracks) {
        const AAFObject* slot = document.findObject(track.slotPath);
        const double rate = slot ? editRate(*slot) : 0;
        rates.push_back(rate > 0 && std::isfinite(rate) ? rate : 0);
        if (rates.back() > 0) longestSeconds = std::max(longestSeconds, track.lengthFrames / rates.back());
    }
    std::vector<std::int32_t> result(tracks.size(), 0);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Back from seconds to the track's own units. With a 250-frame picture track at 25 the
        // longest is 10 s; a sound track of 384000 samples at 48000 lasts 8 s and lacks 480000 -
        // 384000 = 96000. A rate of 0 makes the product 0, so no padding follows.
        const double missing = std::round(longestSeconds * rates[i]) - tracks[i].lengthFrames;
        // The limit is applied while the number is still a double, because casting one beyond the
        // 32-bit range is undefined.
        if (missing >= 1)
            result[i] = static_cast<std::int32_t>(std::min(missing, double{std::numeric_limits<std::int32_t>::max()}));
    }
    return result;
}

// The choices of a composition's tracks, and the Filler each needs.
struct Listing {
    std::vector<TrackChoice> choices;
    std::vector<std::int32_t> paddings;
};

// Both result lists follow the resolver's track order, so one index serves a choice and its
// padding. flattenTrack relies on this.
Listing listing(AAFMobGraph& graph, std::string_view compositionPath, const ProgressCallback& progress,
                const CancelTest& cancel) {
    checkCancelled(cancel);
    const std::vector<AAFMobGraph::TrackChoice> listed = graph.listTracks(compositionPath);
    const int count = countForProgress(listed.size());
    report(progress, "Listing tracks", count, count);
    checkCancelled(cancel);
    Listing result;
    result.paddings = paddings(graph.doc(), listed);
    result.choices.reserve(listed.size());
    for (std::size_t i = 0; i < listed.size(); ++i) {
        const AAFMobGraph::TrackChoice& choice = listed[i];
        // The Filler that flattenTrack appends is counted here already: 12 segments on a track
        // that falls short are listed as 13.
        result.choices.push_back({choice.index, choice.slotPath, choice.segmentPath, choice.name, choice.kind,
                                  choice.segmentCount + (result.paddings[i] > 0 ? 1 : 0)});
    }
    return result;
}

// Takes the caller's resolver and drops the paddings; the public overload below creates a resolver
// for it.
std::vector<TrackChoice> listTracks(AAFMobGraph& graph, std::string_view compositionPath,
                                    const ProgressCallback& progress, const CancelTest& cancel) {
    return listing(graph, compositionPath, progress, cancel).choices;
}

// Consumes the resolver's segment: its texts are moved out, so the source must not be read
// afterwards. Of several notes only the first is kept.
Segment fromFlattened(AAFMobGraph::Segment&& flattened) {
    std::optional<std::string> note;
    if (!flattened.notes.empty()) note = std::move(flattened.notes.front());
    // The two kinds meet through their raw texts: their cases are declared
    // in opposite orders.
    const SegmentKind kind = segmentKindFromRaw(mobgraph::rawValue(flattened.kind)).value_or(SegmentKind::gap);
    // A kind whose text is not recognised ends up here as well. A gap takes over just the name,
    // length and note; media, source start, muting and effect are left at their defaults.
    if (kind == SegmentKind::gap) {
        return Segment::makeGap(std::move(flattened.name), flattened.lengthFrames, std::move(note));
    }
    Segment clip = Segment::makeClip(std::move(flattened.name), flattened.lengthFrames, flattened.sourceStartFrames,
                                     flattened.sourceFps, std::move(flattened.mediaPath), std::move(flattened.fileUMID),
                                     std::move(flattened.materialUMID), flattened.mediaDurationFrames, std::move(note));
    // makeClip has no parameters for these two, so they are set afterwards; otherwise a muted clip
    // would come out enabled.
    clip.enabled = flattened.enabled;
    clip.effectName = std::move(flattened.effectName);
    return clip;
}

Marker captionMarker(AAFSubCap::Caption&& caption) {
    Marker marker;
    // Must come before the text is moved into the comment below. A caption "Hello" at frame 100
    // lasting 48 gets "subcap:100:48:Hello"; captions equal in all three parts share an id.
    marker.id = "subcap:" + std::to_string(caption.frameIn) + ":" + std::to_string(caption.length) + ":" + caption.text;
    marker.frameIn = caption.frameIn;
    marker.length = caption.length;
    marker.comment = std::move(caption.text);
    marker.color = "cyan";
    marker.kind = MarkerKind::subCap;
    return marker;
}

}  // namespace

std::string TrackChoice::displayLabel() const {
    return name + " · " + kind + " · " + std::to_string(segmentCount) + " segs";
}

std::string_view rawValue(SegmentKind kind) noexcept {
    return kind == SegmentKind::clip ? "clip" : "gap";
}

std::optional<SegmentKind> segmentKindFromRaw(std::string_view text) noexcept {
    if (text == "gap") return SegmentKind::gap;
    if (text == "clip") return SegmentKind::clip;
    return std::nullopt;
}

// Sets four fields and leaves the others at the struct's defaults, so a field added to Segment
// needs a default that suits a gap.
Segment Segment::makeGap(std::string name, std::int32_t durationFrames, std::optional<std::string> note) {
    Segment gap;
    gap.kind = SegmentKind::gap;
    gap.name = std::move(name);
    gap.durationFrames = durationFrames;
    gap.note = std::move(note);
    return gap;
}

// Muting and the effect name are not parameters: a new clip is enabled and has no effect until the
// caller says otherwise.
Segment Segment::makeClip(std::string name, std::int32_t durationFrames, std::int32_t sourceStartFrames,
                          std::optional<double> sourceFps, std::optional<std::string> mediaPath,
                          std::optional<std::string> mediaFileUUID, std::optional<std::string> mediaGroupUUID,
                          std::optional<std::int32_t> mediaDurationFrames, std::optional<std::string> note) {
    Segment clip;
    clip.kind = SegmentKind::clip;
    clip.name = std::move(name);
    clip.durationFrames = durationFrames;
    clip.sourceStartFrames = sourceStartFrames;
    clip.sourceFps = sourceFps;
    clip.mediaPath = std::move(mediaPath);
    clip.mediaFileUUID = std::move(mediaFileUUID);
    clip.mediaGroupUUID = std::move(mediaGroupUUID);
    clip.mediaDurationFrames = mediaDurationFrames;
    clip.note = std::move(note);
    return clip;
}

std::vector<CompositionChoice> listCompositions(const Ostrel& document) {
    std::vector<CompositionChoice> choices;
    for (const auto& [path, object] : document.objects()) {
        // Both tests must hold: a CompositionMob that is not marked as top level is passed over.
        if (!AAFClassIDs::matches(object, AAFClassIDs::compositionMob) || !isTopLevelComposition(object)) continue;
        choices.push_back({path, mobOrDisplayName(object)});
    }
    std::stable_sort(choices.begin(), choices.end(), [](const CompositionChoice& a, const CompositionChoice& b) {
        const int order = platform::localizedCaseInsensitiveCompare(a.name, b.name);
        // Names that differ only in case compare as equal, so the path decides and the order does
        // not depend on how the document stores its objects.
        if (order != 0) return order < 0;
        return a.path < b.path;
    });
    return choices;
}

// The resolver lives for this one call, so nothing it has remembered carries over to the next.
std::vector<TrackChoice> listTracks(const Ostrel& document, std::string_view compositionPath,
                                    const ProgressCallback& progress, const CancelTest& cancel) {
    AAFMobGraph graph(document);
    return listTracks(graph, compositionPath, progress, cancel);
}

Timeline flattenTrack(const Ostrel& document, std::string_view compositionPath, std::int64_t selectedTrackIndex,
                      bool includeEventMarkers, bool includeSubCapAsMarkers, const ProgressCallback& progress,
                      const CancelTest& cancel) {
    checkCancelled(cancel);
    report(progress, "Resolving composition", 0, kStages);
    const AAFObject* composition = document.findObject(compositionPath);
    // A path to an object of another class is reported just like a path to nothing.
    if (!composition || !AAFClassIDs::matches(*composition, AAFClassIDs::compositionMob)) {
        throw AAFError::objectNotFound(std::string(compositionPath));
    }

    // One resolver serves the listing and the flattening: what it remembers
    // of the first keeps the second linear, and the answers are the same.
    AAFMobGraph graph(document);
    const Listing listed = listing(graph, compositionPath, progress, cancel);
    const std::vector<TrackChoice>& tracks = listed.choices;
    // Has to precede the clamp: with no tracks the upper bound would be -1, below the lower bound,
    // which std::clamp does not allow.
    if (tracks.empty()) throw AAFError::noTracks();
    const auto last = static_cast<std::int64_t>(tracks.size()) - 1;
    // With three tracks an index of -1 picks the first and 9 the last, so an outdated selection
    // still gives a track.
    const auto chosen = static_cast<std::size_t>(std::clamp<std::int64_t>(selectedTrackIndex, 0, last));
    const TrackChoice& choice = tracks[chosen];
    const AAFObject* slot = document.findObject(choice.slotPath);
    if (!slot) throw AAFError::objectNotFound(choice.slotPath);

    checkCancelled(cancel);
    report(progress, "Flattening track", 2, kStages);
    const double fps = editRate(*slot);
    const std::int32_t trackOffset = slotOrigin(*slot);
    // A separate variable for the flattening to work with; trackOffset keeps the slot's origin for
    // the finished track.
    std::int32_t position = trackOffset;
    std::vector<AAFMobGraph::Segment> flattened = graph.flattenSegment(choice.segmentPath, position, true, 0, fps);
    checkCancelled(cancel);

    std::vector<Segment> segments;
    // One place more for the Filler that may follow.
    segments.reserve(flattened.size() + 1);
    for (AAFMobGraph::Segment& segment : flattened) segments.push_back(fromFlattened(std::move(segment)));
    // The padding is already in this track's units, so it can stand beside the other segments
    // without conversion.
    if (const std::int32_t padding = listed.paddings[chosen]; padding > 0)
        segments.push_back(Segment::makeGap("Filler", padding, std::nullopt));

    report(progress, "Collecting markers", 3, kStages);
    std::vector<Marker> markers;
    // Passing the track's rate makes markers from slots at other rates count in the same units as
    // the segments.
    if (includeEventMarkers) markers = collectEventMarkers(document, compositionPath, fps);
    if (includeSubCapAsMarkers) {
        for (AAFSubCap::Caption& caption : AAFSubCap::extractCaptions(document, compositionPath)) {
            markers.push_back(captionMarker(std::move(caption)));
        }
        // Captions were appended behind the event markers, so the list is out of order only when
        // they were asked for. The stable sort keeps an event marker ahead of a caption on the
        // same frame.
        std::stable_sort(markers.begin(), markers.end(),
                         [](const Marker& a, const Marker& b) { return a.frameIn < b.frameIn; });
    }

    // Without a timecode of its own the composition runs at its picture
    // rate, else at the track's when that counts frames, else at 25.
    double frameRate = isFrameRate(fps) ? fps : kDefaultFrameRate;
    // Later answers replace earlier ones. For a sound track at 48000 the first choice is 25; a
    // picture track at 24 turns that into 24, and a timecode at 30 would turn it into 30.
    const auto picture =
        std::find_if(tracks.begin(), tracks.end(), [](const TrackChoice& track) { return track.kind == "Video"; });
    const AAFObject* pictureSlot = picture == tracks.end() ? nullptr : document.findObject(picture->slotPath);
    if (pictureSlot && isFrameRate(editRate(*pictureSlot))) frameRate = editRate(*pictureSlot);
    const std::optional<StartTimecode> start = readStartTimecode(document, compositionPath, frameRate);
    // The rate found so far was only the fallback for reading the timecode. Taking over the rate
    // that came back keeps startFrames and timecodeFps in the same frames.
    if (start) frameRate = start->fps;
    report(progress, "Ready", kStages, kStages);

    Timeline timeline;
    timeline.compositionPath = std::string(compositionPath);
    timeline.name = mobOrDisplayName(*composition);
    timeline.fps = fps;
    // Without a timecode the text stays absent and the start stays at 0, not drop frame.
    if (start) {
        timeline.startTimecode = start->text;
        timeline.isDropFrame = start->drop;
        timeline.startFrames = start->startFrames;
    }
    // Filled by position, so the values must follow the field order of Track. The two lists are
    // moved and empty for any later use.
    timeline.track =
        Track{choice.index, choice.name, choice.kind, trackOffset, std::move(segments), std::move(markers)};
    timeline.timecodeFps = frameRate;
    return timeline;
}

Timeline buildTimeline(const Ostrel& document, std::string_view compositionPath, const Options& options,
                       const ProgressCallback& progress, const CancelTest& cancel) {
    return flattenTrack(document, compositionPath, options.selectedTrackIndex, options.includeEventMarkers,
                        options.includeSubCapAsMarkers, progress, cancel);
}

std::optional<StartTimecode> readStartTimecode(const Ostrel& document, std::string_view compositionPath, double fps) {
    AAFMobGraph graph(document);
    const auto timing = graph.compositionTiming(compositionPath);
    if (!timing) return std::nullopt;
    double rate = timing->fps;
    std::int32_t start = timing->startFrames;
    // A timecode slot at a frame rate is taken as it stands; only another rate, such as a sample
    // rate, needs a frame rate to count in.
    if (!isFrameRate(rate)) {
        const AAFObject* timecode = document.findObject(timing->timecodePath);
        const AAFProperty* nominal = timecode ? property(*timecode, kTimecodeFPS) : nullptr;
        // Two bytes, low byte first: 25 and 0 read as 25. A missing or shorter property gives 0,
        // which leads to the caller's rate.
        const std::uint32_t frames = nominal && nominal->data.size() >= 2
                                         ? static_cast<std::uint32_t>(nominal->data[0] | nominal->data[1] << 8)
                                         : 0;
        const double target = frames > 0 ? static_cast<double>(frames) : fps;
        // The conversion needs the slot's own rate, so it must run before that rate is replaced
        // below. A start of 172800000 at 48000 is 3600 s, or 90000 frames at 25.
        if (rate > 0 && isFrameRate(target)) start = convertedFrames(start, target, rate);
        rate = target;
    }
    return StartTimecode{formatTimecode(start, timing->dropFrame, rate), timing->dropFrame, start, rate};
}

// A rate that is not a number fails both comparisons and so is no frame rate; nor are 0 and 48000.
bool isFrameRate(double rate) noexcept {
    return rate > 0 && rate <= kMaxFrameRate;
}

std::string formatTimecode(std::int32_t frames, bool drop, double fps) {
    std::int64_t rate = 1;
    if (std::isfinite(fps)) {
        // Far past any real rate; bounding it keeps the conversion defined.
        rate = static_cast<std::int64_t>(std::round(std::clamp(fps, -1e9, 1e9)));
    }
    // The text counts in whole frames per second: 23.976 becomes 24 and 29.97 becomes 30. A rate
    // of 0.4 rounds to 0 and is raised to 1, so the rate passed on is never zero or negative.
    return otio::timecodeText(frames, rate < 2 ? 1 : rate, drop);
}

}  // namespace tovrin::aaf::AAFDravis

namespace {
namespace ns = tovrin::aaf::AAFDravis;
using tovrin::aaf::recordhash::hashOf;

// The size goes in first, then the markers in list order, so the same markers in another order are
// fed differently.
std::int64_t markerListHash(const std::vector<ns::Marker>& markers) {
    tovrin::platform::Hasher h;
    h.feedInteger(static_cast<std::uint64_t>(markers.size()));
    for (const ns::Marker& marker : markers) h.feedInteger(std::hash<ns::Marker>{}(marker));
    return static_cast<std::int64_t>(h.result());
}

std::int64_t segmentListHash(const std::vector<ns::Segment>& segments) {
    tovrin::platform::Hasher h;
    h.feedInteger(static_cast<std::uint64_t>(segments.size()));
    for (const ns::Segment& segment : segments) {
        h.feedInteger(static_cast<std::uint64_t>(std::hash<ns::Segment>{}(segment)));
    }
    return static_cast<std::int64_t>(h.result());
}
}  // namespace

std::size_t std::hash<ns::CompositionChoice>::operator()(const ns::CompositionChoice& c) const noexcept {
    return hashOf(c.path, c.name);
}

std::size_t std::hash<ns::TrackChoice>::operator()(const ns::TrackChoice& c) const noexcept {
    return hashOf(c.index, c.slotPath, c.segmentPath, c.name, c.kind, c.segmentCount);
}

// Takes the kind by its raw text, so reordering the enum's cases leaves this input unchanged.
std::size_t std::hash<ns::Segment>::operator()(const ns::Segment& s) const noexcept {
    return hashOf(ns::rawValue(s.kind), s.name, s.durationFrames, s.sourceStartFrames, s.sourceFps, s.mediaPath,
                  s.mediaFileUUID, s.mediaGroupUUID, s.mediaDurationFrames, s.note, s.enabled, s.effectName);
}

// Each list is reduced to one number first. A field added to Track has to be added here too if it
// should influence the hash.
std::size_t std::hash<ns::Track>::operator()(const ns::Track& t) const noexcept {
    return hashOf(t.sourceTrackIndex, t.name, t.kind, t.trackOffsetFrames, segmentListHash(t.segments),
                  markerListHash(t.markers));
}

// The track enters through its own hash, so a changed segment reaches the timeline's hash by way
// of the track.
std::size_t std::hash<ns::Timeline>::operator()(const ns::Timeline& t) const noexcept {
    return hashOf(t.compositionPath, t.name, t.fps, t.startTimecode, t.isDropFrame, t.startFrames,
                  static_cast<std::int64_t>(std::hash<ns::Track>{}(t.track)), t.timecodeFps);
}
