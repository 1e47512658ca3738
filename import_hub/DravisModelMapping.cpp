/*
 * Turns each toolkit's timeline into the hub's single model. AVB and AAF share one template, while
 * xmeml and EDL have their own field copies. The model's segments carry no start, so order and
 * durations alone fix their positions; the EDL mapping therefore has to turn holes between record
 * positions into gap segments. Fields a source does not supply keep the model's defaults.
 */
#include "import_hub/DravisModelMapping.hpp"

#include <algorithm>
#include <limits>

#include "import_hub/Dravis/TwinMapping.hpp"

namespace tovrin::hub::DravisModel {

namespace {

// The media UUIDs and media duration are not set here and stay absent. An unknown kind becomes a
// clip.
Segment segmentFromFCP(const xmeml::FCPDravis::Segment& twin) {
    Segment segment;
    segment.kind = segmentKindFromRawValue(xmeml::FCPDravis::rawValue(twin.kind)).value_or(SegmentKind::clip);
    segment.name = twin.name;
    segment.durationFrames = twin.durationFrames;
    segment.sourceStartFrames = twin.sourceStartFrames;
    segment.sourceFps = twin.sourceFps;
    segment.mediaPath = twin.mediaPath;
    segment.note = twin.note;
    return segment;
}

Marker markerFromFCP(const xmeml::FCPDravis::Marker& twin) {
    Marker marker;
    marker.id = twin.id;
    marker.frameIn = twin.frameIn;
    marker.length = twin.length;
    marker.name = twin.name;
    marker.comment = twin.comment;
    marker.color = twin.color;
    marker.kind = MarkerKind::locator;
    // The JSON text is stored as it is; countTrackLabels later reads the label back from it.
    if (twin.provenance) marker.provenanceJSON = twin.provenance->jsonString();
    return marker;
}

}  // namespace

Timeline initFromAVB(const avb::AVBDravis::Timeline& timeline) {
    // The index becomes decimal text, the form readAVBCompositionID parses back into a number.
    return Dravis::support::mapAvidTwin(timeline, Dravis::Format::avb, std::to_string(timeline.compositionIndex));
}

Timeline initFromAAF(const aaf::AAFDravis::Timeline& timeline) {
    return Dravis::support::mapAvidTwin(timeline, Dravis::Format::aaf, timeline.compositionPath);
}

Timeline initFromFCP(const xmeml::FCPDravis::Timeline& timeline) {
    Timeline mapped;
    mapped.format = Dravis::Format::fcpxml;
    mapped.compositionID = timeline.sequenceID;
    mapped.name = timeline.name;
    mapped.fps = timeline.fps;
    mapped.startTimecode = timeline.startTimecode;
    mapped.isDropFrame = timeline.isDropFrame;
    mapped.startFrames = timeline.startFrames;
    mapped.track.index = timeline.track.sourceTrackIndex;
    mapped.track.name = timeline.track.name;
    mapped.track.kind = timeline.track.kind;
    mapped.track.segments.reserve(timeline.track.segments.size());
    // Segments are copied one for one with no gap filling, so any gap must already be a segment in
    // the toolkit's track.
    for (const auto& segment : timeline.track.segments) mapped.track.segments.push_back(segmentFromFCP(segment));
    mapped.track.markers.reserve(timeline.track.markers.size());
    for (const auto& marker : timeline.track.markers) mapped.track.markers.push_back(markerFromFCP(marker));
    return mapped;
}

// EDL segments carry a record start, which the model lacks. With one segment at 0 lasting 10
// frames and the next at 25 lasting 5, the result is a clip of 10, a gap of 15 and a clip of 5,
// and end finishes at 30.
Timeline initFromEDL(const edl::EDLDravis::Timeline& timeline) {
    Timeline mapped;
    mapped.format = Dravis::Format::edl;
    mapped.compositionID = timeline.compositionID;
    mapped.name = timeline.name;
    mapped.fps = timeline.fps;
    mapped.startTimecode = timeline.startTimecode;
    mapped.isDropFrame = timeline.isDropFrame;
    mapped.startFrames = timeline.startFrames;
    mapped.track.index = timeline.track.index;
    mapped.track.name = timeline.track.name;
    mapped.track.kind = timeline.track.kind;

    // Where the segments so far end, in 64 bits: durations add up past the
    // 32-bit range on hostile lists.
    std::int64_t end = 0;
    for (const auto& twin : timeline.track.segments) {
        // A segment that starts at or before end gets no gap and simply follows the previous one.
        if (twin.recordStartFrames > end) {
            const std::int64_t hole = twin.recordStartFrames - end;
            // The reference holds only until the next emplace_back, which may move the vector's
            // storage, so the gap is filled in completely before the clip is added.
            Segment& gap = mapped.track.segments.emplace_back();
            gap.kind = SegmentKind::gap;
            gap.name = "Filler";
            gap.durationFrames =
                static_cast<std::int32_t>(std::min<std::int64_t>(hole, std::numeric_limits<std::int32_t>::max()));
            // Moves end to the clip's record start, so adding the clip's duration below gives the
            // clip's own end.
            end = twin.recordStartFrames;
        }
        Segment& segment = mapped.track.segments.emplace_back();
        segment.kind = SegmentKind::clip;
        segment.name = twin.name;
        segment.durationFrames = twin.durationFrames;
        segment.sourceStartFrames = twin.sourceStartFrames;
        // Source rate, media path and media UUIDs are not set for an EDL and stay absent.
        segment.note = twin.note.toOptional();
        end += twin.durationFrames;
    }
    mapped.track.markers.reserve(timeline.track.markers.size());
    for (const auto& twin : timeline.track.markers) {
        Marker marker;
        marker.id = twin.id;
        marker.frameIn = twin.frameIn;
        marker.length = twin.length;
        marker.name = twin.name;
        marker.comment = twin.comment;
        marker.color = twin.color;
        // Each EDL marker becomes a locator without provenance, so countTrackLabels would count it
        // as unlabeled.
        marker.kind = MarkerKind::locator;
        mapped.track.markers.push_back(std::move(marker));
    }
    return mapped;
}

}  // namespace tovrin::hub::DravisModel
