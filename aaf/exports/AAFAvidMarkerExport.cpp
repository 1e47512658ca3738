#include "aaf/exports/AAFAvidMarkerExport.hpp"

#include <algorithm>
#include <cmath>

#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"

namespace tovrin::aaf::AAFAvidMarkerExport {

namespace {

// The timeline's rate as a whole number of frames per second: rounded half
// away from zero, 1 below 2 (and for a rate that is not a number).
std::int64_t integerFPS(double fps) {
    if (!std::isfinite(fps)) return 1;
    const auto rounded = static_cast<std::int64_t>(std::round(std::clamp(fps, -1e9, 1e9)));
    return rounded < 2 ? 1 : rounded;
}

std::optional<std::string> recorded(const std::optional<AAFDravis::MarkerProvenance>& provenance,
                                    std::optional<std::string> AAFDravis::MarkerProvenance::*field) {
    if (!provenance) return std::nullopt;
    return (*provenance).*field;
}

}  // namespace

Context makeContext(const Ostrel& document, std::string_view compositionPath, std::int64_t trackIndex,
                    bool preferVideo) {
    std::vector<mobgraph::TrackChoice> tracks;
    {
        AAFMobGraph graph(document);
        tracks = graph.listTracks(compositionPath);
    }
    const std::int64_t index = pickVideoTrack(trackIndex, preferVideo, tracks);
    const AAFDravis::Timeline timeline = AAFDravis::flattenTrack(document, compositionPath, index, true, false);

    Context context;
    context.fps = integerFPS(timeline.fps);
    context.startFrames = timeline.startFrames;
    context.drop = timeline.isDropFrame;
    context.compositionName = timeline.name;
    for (const AAFDravis::Marker& marker : timeline.track.markers) {
        if (marker.kind != AAFDravis::MarkerKind::locator) continue;
        AAFCompositionMarker out;
        out.frameIn = marker.frameIn;
        out.length = std::max(marker.length, 1);
        out.name = !marker.name.empty() ? marker.name : !marker.comment.empty() ? marker.comment : "Marker";
        out.comment = marker.comment;
        out.colorExtended = marker.color.empty() ? "Blue" : marker.color;
        out.id = marker.id;
        // The list names the marker's maker as the file records it; without
        // a record the renderers fall back to the default user and the
        // export date.
        out.user = recorded(marker.provenance, &AAFDravis::MarkerProvenance::user);
        out.date = recorded(marker.provenance, &AAFDravis::MarkerProvenance::date);
        out.time = recorded(marker.provenance, &AAFDravis::MarkerProvenance::time);
        out.trackLabel = timeline.track.name;
        context.markers.push_back(std::move(out));
    }
    return context;
}

std::int64_t pickVideoTrack(std::int64_t trackIndex, bool preferVideo,
                            const std::vector<mobgraph::TrackChoice>& tracks) {
    if (!preferVideo) return trackIndex;
    for (const mobgraph::TrackChoice& track : tracks) {
        if (track.kind == "Video") return track.index;
    }
    return tracks.empty() ? 0 : tracks.front().index;
}

}  // namespace tovrin::aaf::AAFAvidMarkerExport
