/*
 * Flattens one video track of the document into the hub's timeline. buildTimeline settles the
 * track and the frame rate first, because every duration and marker position is then counted at
 * that rate. It walks the track's children in order, turning each into a segment while a running
 * start frame records where it begins. Clip markers are only noted during that walk; a
 * MarkerGathering afterwards converts the markers of the enabled sources, shifts those placed
 * relative to a clip and keeps the first of each id.
 */
#include <algorithm>
#include <unordered_set>

#include "import_hub/Dravis/OTIOMarkerSourceFlags.hpp"
#include "import_hub/otio/OTIODocument.hpp"
#include "import_hub/otio/OTIOReaderSupport.hpp"
#include "otio/OTIODravisKeys.hpp"
#include "otio/OTIOSchema.hpp"
#include "platform/Unicode.hpp"

namespace tovrin::hub {

using namespace otioReader;
namespace Keys = otio::OTIODravisKeys;

namespace {

// Ids are equal when canonically equivalent; most are ASCII and need no
// normalising.
std::string idKey(const std::string& id) {
    // The cast matters where char is signed: bytes of 0x80 and above would be negative there and
    // pass as ASCII. With NFC, an "é" written as one character or as "e" plus a combining accent
    // gives the same key.
    const bool ascii = std::all_of(id.begin(), id.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return ascii ? id : platform::toNFC(id);
}

// Markers offered source by source; the first of each id is kept.
class MarkerGathering {
public:
    MarkerGathering(double fps, const platform::TimeZone& zone) : fps_(fps), zone_(zone) {}

    // A clip marker without AAF metadata was placed relative to its clip and
    // is moved by the clip's start; its id stays as it was.
    void offer(const Json& marker, std::optional<std::int64_t> clipStart = std::nullopt) {
        DravisModel::Marker converted = OTIODocument::convertMarkers(marker, fps_, zone_);
        // A marker at frame 10 of a clip that starts at 48 lands on 58. Markers from the sequence
        // or a track come without a clipStart and are not moved.
        if (clipStart && !OTIODocument::hasAAFMetadata(marker)) {
            converted.frameIn = saturatedFrames(saturatedSum(converted.frameIn, *clipStart));
        }
        // The id is compared after conversion, so ids built from name and frame take part too. The
        // key is computed before the marker is moved away.
        if (seen_.insert(idKey(converted.id)).second) markers_.push_back(std::move(converted));
    }

    // Empties the gathering of its markers but not of the ids seen, so it belongs after the last
    // offer.
    std::vector<DravisModel::Marker> take() { return std::move(markers_); }

private:
    double fps_;
    // Held by reference, so the zone must outlive this object; buildTimeline passes the one in its
    // caller's environment.
    const platform::TimeZone& zone_;
    std::unordered_set<std::string> seen_;
    std::vector<DravisModel::Marker> markers_;
};

}  // namespace

// Goes child by child, trying the duration's rate before the start's. If the first child has no
// range and the second has rates 0 and 24, the result is 24.
std::optional<double> OTIODocument::firstChildRate(const Json& track) {
    for (const Json* child : objectList(member(&track, "children"))) {
        const Json* source = member(child, "source_range");
        if (source == nullptr || !source->is_object()) continue;
        if (auto rate = positive(rationalRate(member(source, "duration")))) return rate;
        if (auto rate = positive(rationalRate(member(source, "start_time")))) return rate;
    }
    return std::nullopt;
}

DravisModel::Timeline OTIODocument::buildTimeline(const OTIODocument& document, std::string_view compositionID,
                                                  const Dravis::Options& options, const OTIOEnvironment& environment) {
    requireComposition(compositionID);
    const Json& root = document.root();
    // The lists hold pointers into the document's JSON, which must stay alive until the timeline
    // is built.
    const ObjectList tracks = stackList(root, "children");
    const std::vector<std::size_t> videos = videoTrackIndices(tracks);
    // Also guards the clamp below, where size() - 1 would wrap around on an empty list.
    if (videos.empty()) throw Dravis::Error::trackListFailed("No video track in OTIO timeline");

    // Clamped, never an error.
    const std::size_t index = options.selectedTrackIndex < 0
                                  ? 0
                                  : std::min(static_cast<std::size_t>(options.selectedTrackIndex), videos.size() - 1);
    // index counts video tracks, selected counts all tracks. With an audio track followed by two
    // video tracks, a requested index of 5 is clamped to 1, which is position 2 in tracks.
    const std::size_t selected = videos[index];
    const Json& track = *tracks[selected];
    const Json* trackCompanion = dravisMetadata(member(&track, "metadata"));
    const Json* rootCompanion = dravisMetadata(member(&root, "metadata"));

    // The first rate above 0: a rate of 0 or below would make every duration 0.
    double fps = 25;
    if (auto rate = positive(doubleValue(member(rootCompanion, Keys::referenceFPS)))) {
        fps = *rate;
    } else if (auto rate = positive(doubleValue(member(trackCompanion, Keys::frameRate)))) {
        fps = *rate;
    } else if (auto rate = positive(rationalRate(member(&root, "global_start_time")))) {
        fps = *rate;
    } else if (auto rate = firstChildRate(track)) {
        fps = *rate;
    }

    DravisModel::Timeline timeline;
    timeline.format = Dravis::Format::otio;
    timeline.compositionID = std::string(kCompositionID);
    timeline.name = nonEmptyText(member(&root, "name")).value_or("Timeline");
    timeline.fps = fps;
    timeline.startTimecode = stringValue(member(trackCompanion, Keys::startTimecode));
    timeline.isDropFrame = boolValue(member(trackCompanion, Keys::isDropFrame)).value_or(false);
    // Segments and markers count from 0; global_start_time serves only as a source for the rate.
    timeline.startFrames = 0;
    timeline.track.index = static_cast<int>(index);
    timeline.track.name = nonEmptyText(member(&track, "name")).value_or("Track");
    timeline.track.kind = nonEmptyText(member(&track, "kind")).value_or(std::string(otio::OTIOSchema::videoKind));

    const Dravis::OTIOMarkerSourceFlags sources(options);
    struct ClipMarker {
        const Json* marker;
        std::int64_t clipStart;
    };
    // Noted now and offered last, so that a sequence or track marker with the same id takes
    // precedence over a clip's.
    std::vector<ClipMarker> clipMarkers;

    const ObjectList children = objectList(member(&track, "children"));
    timeline.track.segments.reserve(children.size());
    std::int64_t start = 0;
    for (const Json* child : children) {
        const Json* schemaValue = member(child, otio::OTIOSchema::schemaKey);
        const std::string schema =
            schemaValue != nullptr && schemaValue->is_string() ? schemaValue->get<std::string>() : std::string();
        const Json* source = member(child, "source_range");
        std::int32_t duration = 0;
        // A negative duration is raised to 0, so start never moves backwards. Children of 48
        // frames, no range and 24 frames start at 0, 48 and 48.
        if (source != nullptr && source->is_object())
            duration = std::max(rationalFrames(member(source, "duration"), fps), 0);

        // Markers on gaps and other children count too.
        if (sources.selectedTrackClips) {
            // start is still this child's own first frame here; its duration is added only at the
            // end of the loop.
            for (const Json* marker : objectList(member(child, "markers"))) clipMarkers.push_back({marker, start});
        }

        DravisModel::Segment segment;
        segment.durationFrames = duration;
        // Matching the prefix with its dot accepts any schema version, such as "Gap.1".
        if (schema.starts_with("Gap.")) {
            segment.kind = DravisModel::SegmentKind::gap;
            segment.name = stringValue(member(child, "name")).value_or("Gap");
        } else if (schema.starts_with("Clip.")) {
            segment.kind = DravisModel::SegmentKind::clip;
            segment.name = stringValue(member(child, "name")).value_or("Clip");
            segment.sourceStartFrames = sourceStartFrames(*child, fps);
            // With 0 as the fallback, the timeline's rate is not offered as a substitute for the
            // media's own.
            segment.sourceFps = clipMediaRate(*child, 0);
            segment.mediaPath = clipMediaPath(*child);
        } else {
            // Transitions and anything else hold their place as gaps.
            segment.kind = DravisModel::SegmentKind::gap;
            // Empty when the child has no schema text.
            segment.name = schema;
        }
        timeline.track.segments.push_back(std::move(segment));
        start = saturatedSum(start, duration);
    }

    MarkerGathering gathering(fps, environment.timeZone);
    if (sources.sequence) {
        for (const Json* marker : stackList(root, "markers")) gathering.offer(*marker);
    }
    if (sources.selectedTrack) {
        for (const Json* marker : objectList(member(&track, "markers"))) gathering.offer(*marker);
    }
    if (sources.otherTracks) {
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            // Compared by position among all tracks, so audio tracks are included and the selected
            // track's markers enter only through their own source.
            if (i == selected) continue;
            for (const Json* marker : objectList(member(tracks[i], "markers"))) gathering.offer(*marker);
        }
    }
    for (const auto& noted : clipMarkers) gathering.offer(*noted.marker, noted.clipStart);
    timeline.track.markers = gathering.take();
    return timeline;
}

}  // namespace tovrin::hub
