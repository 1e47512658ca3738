/*
 * Turns the markers of one composition track into the context that the shared Avid marker writers
 * take, and renders that context as marker text or XML. makeContext chooses a track, flattens it
 * to a timeline and copies its locators, with positions rescaled to timecode frames. The render
 * functions forward to otio::AvidMarkerFiles and add this toolkit's default user and, where
 * identifiers may be needed, a UUID generator. No state is kept here between calls.
 */
#include "aaf/exports/AAFAvidMarkerExport.hpp"

#include <algorithm>
#include <cmath>

#include "aaf/exports/AAFDravis/Timeline.hpp"
#include "aaf/mobgraph/AAFFrames.hpp"
#include "aaf/mobgraph/AAFMobGraph.hpp"
#include "otio/MarkerColor.hpp"

namespace tovrin::aaf::AAFAvidMarkerExport {

namespace {

// The timeline's rate as a whole number of frames per second: rounded half
// away from zero, 1 below 2 (and for a rate that is not a number).
int integerFPS(double fps) {
    // Tested before the clamp because a NaN passes through std::clamp unchanged and has no defined
    // conversion to int.
    if (!std::isfinite(fps)) return 1;
    // The clamp keeps the cast inside the range of a 32-bit int. 29.97 gives 30, 23.976 gives 24,
    // and 1.4 gives 1.
    const auto rounded = static_cast<int>(std::round(std::clamp(fps, -1e9, 1e9)));
    return rounded < 2 ? 1 : rounded;
}

// The member pointer picks the field, so user, date and time share one check for a marker without
// provenance.
std::optional<std::string> recorded(const std::optional<AAFDravis::MarkerProvenance>& provenance,
                                    std::optional<std::string> AAFDravis::MarkerProvenance::*field) {
    if (!provenance) return std::nullopt;
    return (*provenance).*field;
}

// The callable holds the random source by reference, so the source must outlive every use of it.
// Each call draws a new UUID.
otio::AvidMarkerFiles::MarkerIdMaker uuidMaker(const platform::RandomSource& random) {
    return [&random] { return platform::Uuid::random(random).text(); };
}

}  // namespace

Context makeContext(const Ostrel& document, std::string_view compositionPath, std::int64_t trackIndex,
                    bool preferVideo) {
    std::vector<mobgraph::TrackChoice> tracks;
    {
        // The graph serves only to list the tracks; the flattening below works from the document
        // itself.
        AAFMobGraph graph(document);
        tracks = graph.listTracks(compositionPath);
    }
    const std::int64_t index = pickVideoTrack(trackIndex, preferVideo, tracks);
    const AAFDravis::Timeline timeline = AAFDravis::flattenTrack(document, compositionPath, index, true, false);

    // The lists count in timecode frames: positions counted at another edit
    // rate (a sound track's sample rate) are converted to the composition's
    // frame rate.
    const auto inTimecodeFrames = [&](std::int32_t frames) {
        // The target rate comes first and the source rate second: 96000 samples at 48000 per
        // second become 48 frames at 24.
        return convertedFrames(frames, timeline.timecodeFps, timeline.fps);
    };
    Context context;
    context.fps = integerFPS(timeline.timecodeFps);
    context.startFrames = timeline.startFrames;
    context.drop = timeline.isDropFrame;
    context.compositionName = timeline.name;
    for (const AAFDravis::Marker& marker : timeline.track.markers) {
        if (marker.kind != AAFDravis::MarkerKind::locator) continue;
        AAFCompositionMarker out;
        out.frameIn = inTimecodeFrames(marker.frameIn);
        // Scaling from a sample rate can bring a short length down to 0, so it is raised to one
        // frame after the conversion.
        out.length = std::max(inTimecodeFrames(marker.length), 1);
        out.name = !marker.name.empty() ? marker.name : !marker.comment.empty() ? marker.comment : "Marker";
        out.comment = marker.comment;
        // The default is filled in before the basic colour is derived, so both colour fields start
        // from the same name.
        out.colorExtended = marker.color.empty() ? "Blue" : marker.color;
        out.colorBasic = otio::MarkerColor::normalizeColorName(out.colorExtended);
        out.id = marker.id;
        // The lists name the marker's maker as the file records it; without
        // a record the renderers fall back to the default user and the
        // export date.
        out.user = recorded(marker.provenance, &AAFDravis::MarkerProvenance::user);
        out.date = recorded(marker.provenance, &AAFDravis::MarkerProvenance::date);
        out.time = recorded(marker.provenance, &AAFDravis::MarkerProvenance::time);
        // The track the file says the marker belongs to, else the one
        // exported.
        const bool fileSaysTrack = marker.provenance && (marker.provenance->crm.contains("_ATN_CRM_TRK") ||
                                                         marker.provenance->describedTrackLabel);
        // collectEventMarkers sets trackLabel to "V1" when the file names no track, so the label
        // alone cannot show whether it was recorded; that is why the attribute and the described
        // label are tested instead.
        out.trackLabel = fileSaysTrack ? marker.provenance->trackLabel : timeline.track.name;
        context.markers.push_back(std::move(out));
    }
    return context;
}

std::int64_t pickVideoTrack(std::int64_t trackIndex, bool preferVideo,
                            const std::vector<mobgraph::TrackChoice>& tracks) {
    if (!preferVideo) return trackIndex;
    // The result is the track's own index, not its place in the list: a sound track with index 2
    // followed by a video track with index 5 gives 5.
    for (const mobgraph::TrackChoice& track : tracks) {
        if (track.kind == "Video") return track.index;
    }
    return tracks.empty() ? 0 : tracks.front().index;
}

std::string renderAvidText(const Context& context) {
    return otio::AvidMarkerFiles::renderAvidText(context, defaultUser);
}

// The rate, start and drop flag must be those of the context the marker came from, since its
// positions are counted in that rate.
std::string renderTextLine(const AAFCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop) {
    return otio::AvidMarkerFiles::renderTextLine(marker, fps, startFrames, drop, defaultUser);
}

std::string renderStreamItemsXML(const Context& context, const platform::Clock& clock, const platform::TimeZone& zone,
                                 const platform::RandomSource& random) {
    // The clock is read once, so all markers of one file that fall back to the export date share
    // the same one.
    return otio::AvidMarkerFiles::renderStreamItemsXML(context, {clock(), zone}, defaultUser, uuidMaker(random));
}

std::string renderAvClass(const AAFCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop,
                          const otio::AvidMarkerFiles::ExportDate& date, const platform::RandomSource& random) {
    return otio::AvidMarkerFiles::renderAvClass(marker, fps, startFrames, drop, date, defaultUser, uuidMaker(random));
}

std::vector<Prop> makeProps(const AAFCompositionMarker& marker, int fps, std::int32_t startFrames, bool drop,
                            const otio::AvidMarkerFiles::ExportDate& date, const platform::RandomSource& random) {
    // Nothing remembers the identifiers handed out, so a marker with a blank one is given a newly
    // drawn one each time it is rendered.
    return otio::AvidMarkerFiles::makeProps(marker, fps, startFrames, drop, date, defaultUser, uuidMaker(random));
}

std::string renderListElem(const Prop& prop) {
    return otio::AvidMarkerFiles::renderListElem(prop);
}

std::string formatExportDate(const otio::AvidMarkerFiles::ExportDate& date) {
    return otio::AvidMarkerFiles::formatExportDate(date);
}

std::string formatExportTime(const otio::AvidMarkerFiles::ExportDate& date) {
    return otio::AvidMarkerFiles::formatExportTime(date);
}

}  // namespace tovrin::aaf::AAFAvidMarkerExport
