/*
 * Copies a toolkit's timeline into the hub's model field by field, keeping segments and markers in
 * their order and dropping none. Being a template, it needs only matching field names, so a field
 * renamed in one twin fails to compile for that twin. Kinds cross over as text, and provenance as
 * encoded JSON.
 */
#pragma once

// The AVB and AAF twins of the shared timeline have the same fields; one
// mapping serves both. Private to the hub.

#include <string>

#include "import_hub/DravisModel.hpp"

namespace tovrin::hub::Dravis::support {

// The format and composition id come from the caller, because the two twins identify a composition
// differently: AVB by an index, AAF by a path.
template <class TwinTimeline>
DravisModel::Timeline mapAvidTwin(const TwinTimeline& twin, Format format, std::string compositionID) {
    using namespace DravisModel;
    Timeline mapped;
    mapped.format = format;
    mapped.compositionID = std::move(compositionID);
    mapped.name = twin.name;
    mapped.fps = twin.fps;
    mapped.startTimecode = twin.startTimecode;
    mapped.isDropFrame = twin.isDropFrame;
    mapped.startFrames = twin.startFrames;
    mapped.track.index = static_cast<int>(twin.track.sourceTrackIndex);
    mapped.track.name = twin.track.name;
    mapped.track.kind = twin.track.kind;
    mapped.track.segments.reserve(twin.track.segments.size());
    for (const auto& from : twin.track.segments) {
        // A kind whose text the hub does not know becomes a clip, so the segment keeps its place
        // and duration and later segments do not shift.
        Segment segment;
        // By raw text, never by the enumerations' order.
        segment.kind = segmentKindFromRawValue(rawValue(from.kind)).value_or(SegmentKind::clip);
        segment.name = from.name;
        segment.durationFrames = from.durationFrames;
        segment.sourceStartFrames = from.sourceStartFrames;
        segment.sourceFps = from.sourceFps;
        segment.mediaPath = from.mediaPath;
        segment.mediaFileUUID = from.mediaFileUUID;
        segment.mediaGroupUUID = from.mediaGroupUUID;
        segment.mediaDurationFrames = from.mediaDurationFrames;
        segment.note = from.note;
        mapped.track.segments.push_back(std::move(segment));
    }
    mapped.track.markers.reserve(twin.track.markers.size());
    for (const auto& from : twin.track.markers) {
        Marker marker;
        marker.id = from.id;
        marker.frameIn = from.frameIn;
        marker.length = from.length;
        marker.name = from.name;
        marker.comment = from.comment;
        marker.color = from.color;
        // Unknown text falls back to locator, so the marker is kept.
        marker.kind = markerKindFromRawValue(rawValue(from.kind)).value_or(MarkerKind::locator);
        // Without provenance the field stays absent, and countTrackLabels counts the marker as
        // unlabeled.
        if (from.provenance) marker.provenanceJSON = from.provenance->encodeJSON();
        mapped.track.markers.push_back(std::move(marker));
    }
    return mapped;
}

}  // namespace tovrin::hub::Dravis::support
